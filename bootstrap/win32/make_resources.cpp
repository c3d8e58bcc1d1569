// bootstrap/win32/make_resources.cpp: writes the program's resource table as a Win32 resource
// file (.res), so that SETUP.EXE carries dialog 100 and icon 100 as real Windows resources made
// from the very bytes the host build hands its dialog manager. The dialog is turned from its
// 3.x form into the Win32 form; the icon group and the icon image are the same in both. It adds
// what only Windows reads: the version resource of the given version, whose settable texts
// `arcv pack` rewrites, and the application manifest.
// Runs on the build machine during the Windows build; usage: make_resources OUT.res VERSION, and
// once SETUP.EXE is linked, make_resources --finish SETUP.EXE VERSION, which gives the version
// resource's settable texts the fixed-size form that pack rewrites (resource compilers take
// only texts without padding, so the build writes them padded with blanks).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/pe_image.h"
#include "bootstrap/resources.h"
#include "pack/version_info.h"
#include "platform/dialog_template.h"
#include "platform/win32/dialog_convert.h"
#include "support/little_endian.h"

namespace {

using support::AppendLittle16;
using support::AppendLittle32;

// One entry of a .res file: a header naming type and name by number, then the data, padded to
// four bytes. 0x1030 is moveable, pure and discardable, as a resource compiler marks them.
void Entry(std::vector<std::uint8_t>& out, std::uint16_t type, std::uint16_t name,
           const std::vector<std::uint8_t>& data) {
  AppendLittle32(out, static_cast<std::uint32_t>(data.size()));
  AppendLittle32(out, 32);  // header size
  AppendLittle16(out, 0xFFFF);
  AppendLittle16(out, type);
  AppendLittle16(out, 0xFFFF);
  AppendLittle16(out, name);
  AppendLittle32(out, 0);  // data version
  AppendLittle16(out, data.size() == 0 ? 0 : 0x1030);
  AppendLittle16(out, 0);  // language: neutral
  AppendLittle32(out, 0);  // version
  AppendLittle32(out, 0);  // characteristics
  out.insert(out.end(), data.begin(), data.end());
  while (out.size() % 4 != 0) out.push_back(0);
}

bool Finish(const char* path, const std::string& version) {
  std::FILE* file = std::fopen(path, "r+b");
  if (file == nullptr) return false;
  std::vector<std::uint8_t> image;
  std::uint8_t piece[65536];
  for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;)
    image.insert(image.end(), piece, piece + got);
  const archive::ByteReader read = [&image](std::uint64_t at, std::span<std::uint8_t> into) {
    if (at > image.size() || into.size() > image.size() - at) return false;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
    return true;
  };
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool ok = archive::FindPeResource(read, pack::VersionResourceType, pack::VersionResourceId, offset, size) &&
            pack::FinishVersionResource(std::span(image).subspan(offset, size), version) &&
            std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
            std::fwrite(image.data() + offset, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--finish") {
    if (Finish(argv[2], argv[3])) return 0;
    std::fprintf(stderr, "make_resources: cannot finish the version resource of %s\n", argv[2]);
    return 1;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_resources OUT.res VERSION\n");
    return 2;
  }
  std::vector<std::uint8_t> file;
  Entry(file, 0, 0, {});  // a .res file opens with an empty entry
  for (const platform::Resource& resource : bootstrap::ProgramResources()) {
    std::vector<std::uint8_t> data(resource.bytes.begin(), resource.bytes.end());
    if (resource.type == platform::RT_DIALOG) {
      static platform::DialogTemplate dialog;
      if (!platform::ReadDialogTemplate(resource.bytes, dialog)) {
        std::fprintf(stderr, "make_resources: dialog %u is malformed\n", static_cast<unsigned>(resource.id));
        return 1;
      }
      data = platform::Win32DialogTemplate(dialog);
    }
    Entry(file, resource.type, resource.id, data);
  }
  Entry(file, pack::VersionResourceType, pack::VersionResourceId, pack::BuildVersionResource(argv[2]));
  const std::string manifest = pack::BuildManifest();
  Entry(file, pack::ManifestResourceType, pack::ManifestResourceId, {manifest.begin(), manifest.end()});
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "make_resources: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
