// bootstrap/win32/make_resources.cpp: writes the program's resource table as a Win32 resource
// file (.res), so that SETUP.EXE carries dialog 100 and icon 100 as real Windows resources made
// from the very bytes the host build hands its dialog manager. The dialog is turned from its
// 3.x form into the Win32 form; the icon group and the icon image are the same in both.
// Runs on the build machine during the Windows build; usage: make_resources OUT.res
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bootstrap/resources.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_resources OUT.res\n");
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
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
    std::fprintf(stderr, "make_resources: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
