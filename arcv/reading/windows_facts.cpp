// arcv/reading/windows_facts: reading a PE program's signature, version resource and manifest.
#include "arcv/reading/windows_facts.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace arcv {
namespace {

// Resources larger than this are not read (a version resource is a few hundred bytes, a
// manifest a few KB).
constexpr std::uint32_t ResourceLimit = 1u << 20;

// Looks the resource up by type and id and reads it whole; nullopt stands alike for one not found,
// one over the limit and one whose bytes cannot be read.
std::optional<std::vector<std::uint8_t>> Resource(const archive::ByteReader& read, std::uint16_t type,
                                                  std::uint16_t id) {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  // The size comes from the file, so it is checked before the buffer is allocated; exactly 1 MiB
  // still passes.
  if (!archive::FindPeResource(read, type, id, offset, size) || size > ResourceLimit) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  if (!read(offset, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

WindowsFacts ReadWindowsFacts(const std::string& hostPath) {
  WindowsFacts facts;
  std::FILE* file = std::fopen(hostPath.c_str(), "rb");
  if (file == nullptr) return facts;
  struct stat status = {};
  // When fstat fails the size counts as 0, and the reader below then refuses every read of one
  // byte or more.
  const std::uint64_t fileSize = fstat(fileno(file), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  const archive::ByteReader read = [file, fileSize](std::uint64_t offset, std::span<std::uint8_t> into) {
    // The offset is compared first so that the subtraction cannot wrap: in a file of 100 bytes, 10
    // bytes at offset 90 pass, 11 do not, and offset 101 fails before anything is subtracted. A
    // short read counts as failure.
    return offset <= fileSize && into.size() <= fileSize - offset &&
           fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(into.data(), 1, into.size(), file) == into.size();
  };
  archive::CertificateTable table;
  if (archive::FindCertificateTable(read, fileSize, table)) facts.signature = table;
  if (const auto version = Resource(read, pack::VersionResourceType, pack::VersionResourceId)) {
    facts.version = pack::ReadVersionInfo(*version);
  }
  if (const auto manifest = Resource(read, pack::ManifestResourceType, pack::ManifestResourceId)) {
    facts.manifest =
        pack::ReadManifest(std::string_view(reinterpret_cast<const char*>(manifest->data()), manifest->size()));
  }
  std::fclose(file);
  return facts;
}

std::string VersionNumberText(const std::array<std::uint16_t, 4>& parts) {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

}  // namespace arcv
