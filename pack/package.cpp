// pack/package.cpp: BuildPackage and the ConfigBlock reader.
#include "pack/package.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "bootstrap/config_block.h"

namespace pack {
namespace {

constexpr std::array<std::uint8_t, 4> Marker{0x53, 0x7E, 0x53, 0x7E};  // two words 0x7E53: "S~S~"
constexpr std::size_t BlockPositionField = offsetof(bootstrap::ConfigBlock, blockPosition);
constexpr std::size_t ArchiveOffsetField = offsetof(bootstrap::ConfigBlock, archiveOffset);
constexpr std::size_t SecondArchiveField = offsetof(bootstrap::ConfigBlock, secondArchiveOffset);
constexpr std::size_t FileSizeField = offsetof(bootstrap::ConfigBlock, fileSize);

std::uint32_t LoadLittle32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void StoreLittle32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

const char* PackageStatusText(PackageStatus status) {
  switch (status) {
    case PackageStatus::Ok: return "ok";
    case PackageStatus::MarkerMissing: return "no configuration block (marker S~S~ not found)";
    case PackageStatus::MarkerRepeated: return "the marker S~S~ stands more than once";
    case PackageStatus::TooLarge: return "the package would be larger than 4 GiB - 1";
  }
  return "unknown";
}

PackageStatus FindConfigBlock(std::span<const std::uint8_t> file, std::size_t& blockPosition) {
  std::size_t found = 0;
  std::size_t count = 0;
  // Every occurrence counts, also one too near the end to hold a whole block.
  for (auto at = file.begin(); (at = std::search(at, file.end(), Marker.begin(), Marker.end())) != file.end(); ++at) {
    found = static_cast<std::size_t>(at - file.begin());
    ++count;
  }
  if (count > 1) return PackageStatus::MarkerRepeated;
  if (count == 0 || found + bootstrap::ConfigBlockSize > file.size()) return PackageStatus::MarkerMissing;
  blockPosition = found;
  return PackageStatus::Ok;
}

PackageStatus ReadConfigFields(std::span<const std::uint8_t> file, ConfigFields& fields) {
  const auto read = [file](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > file.size() || into.size() > file.size() - offset) return false;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
  };
  return ReadConfigFieldsFrom(file.size(), read, fields);
}

PackageStatus ReadConfigFieldsFrom(std::uint64_t fileSize,
                                   const std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>& read,
                                   ConfigFields& fields) {
  // Every occurrence of the marker, searched piece by piece; a piece repeats the last three
  // bytes of the one before, so that a marker across the seam is found once.
  constexpr std::size_t Piece = std::size_t{1} << 20;
  constexpr std::size_t Overlap = Marker.size() - 1;
  std::vector<std::uint64_t> markers;
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t start = 0; start < fileSize;) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(Piece, fileSize - start));
    bytes.resize(size);
    if (!read(start, bytes)) return PackageStatus::MarkerMissing;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), Marker.begin(), Marker.end())) != bytes.end();
         ++at) {
      const std::uint64_t offset = start + static_cast<std::uint64_t>(at - bytes.begin());
      if (markers.empty() || offset > markers.back()) markers.push_back(offset);
    }
    if (start + size >= fileSize) break;
    start += size - Overlap;
  }
  std::array<std::uint8_t, bootstrap::ConfigBlockSize> block{};
  const auto whole = [&](std::uint64_t offset) { return offset + bootstrap::ConfigBlockSize <= fileSize; };
  std::uint64_t at = 0;
  std::size_t found = 0;
  if (markers.size() == 1) {
    if (!whole(markers[0])) return PackageStatus::MarkerMissing;
    at = markers[0];
    found = 1;
  } else if (markers.empty()) {
    return PackageStatus::MarkerMissing;
  } else {
    // The appended archives may hold the marker's bytes by chance; a filled-in block names
    // its own offset, which tells it from them.
    for (const std::uint64_t offset : markers) {
      if (!whole(offset) || !read(offset, block) || LoadLittle32(block, BlockPositionField) != offset) continue;
      at = offset;
      ++found;
    }
    if (found != 1) return PackageStatus::MarkerRepeated;
  }
  if (!read(at, block)) return PackageStatus::MarkerMissing;
  fields = ConfigFields{LoadLittle32(block, BlockPositionField), LoadLittle32(block, ArchiveOffsetField),
                        LoadLittle32(block, SecondArchiveField), LoadLittle32(block, FileSizeField)};
  return PackageStatus::Ok;
}

PackageStatus PlanPackage(std::span<const std::uint8_t> stub, std::span<const std::uint64_t> archiveSizes,
                          ConfigFields& fields) {
  std::size_t at = 0;
  if (const PackageStatus status = FindConfigBlock(stub, at); status != PackageStatus::Ok) return status;
  std::uint64_t total = stub.size();
  for (const std::uint64_t size : archiveSizes) total += size;
  if (total > std::numeric_limits<std::uint32_t>::max()) return PackageStatus::TooLarge;
  fields =
      ConfigFields{static_cast<std::uint32_t>(at), archiveSizes.empty() ? 0u : static_cast<std::uint32_t>(stub.size()),
                   archiveSizes.size() < 2 ? 0u : static_cast<std::uint32_t>(stub.size() + archiveSizes[0]),
                   static_cast<std::uint32_t>(total)};
  return PackageStatus::Ok;
}

void StoreConfigFields(std::span<std::uint8_t> bytes, const ConfigFields& fields) {
  const std::size_t at = fields.blockPosition;
  StoreLittle32(bytes, at + BlockPositionField, fields.blockPosition);
  StoreLittle32(bytes, at + ArchiveOffsetField, fields.archiveOffset);
  StoreLittle32(bytes, at + SecondArchiveField, fields.secondArchiveOffset);
  StoreLittle32(bytes, at + FileSizeField, fields.fileSize);
}

PackageStatus BuildPackage(std::span<const std::uint8_t> stub, std::span<const std::vector<std::uint8_t>> archives,
                           std::vector<std::uint8_t>& package, ConfigFields* fields) {
  std::vector<std::uint64_t> sizes;
  for (const std::vector<std::uint8_t>& archive : archives) sizes.push_back(archive.size());
  ConfigFields filled{};
  if (const PackageStatus status = PlanPackage(stub, sizes, filled); status != PackageStatus::Ok) return status;
  package.assign(stub.begin(), stub.end());
  package.reserve(filled.fileSize);
  for (const std::vector<std::uint8_t>& archive : archives)
    package.insert(package.end(), archive.begin(), archive.end());
  StoreConfigFields(package, filled);
  if (fields != nullptr) *fields = filled;
  return PackageStatus::Ok;
}

StubKind StubKindOf(std::span<const std::uint8_t> file) {
  if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') return StubKind::Elf;
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return StubKind::Unknown;
  // The offset of the new-style header stands at 3Ch of the DOS header.
  const std::size_t header = LoadLittle32(file, 0x3C);
  if (header > file.size() - 2 || header < 0x40) return StubKind::Dos;
  if (file[header] == 'N' && file[header + 1] == 'E') return StubKind::Windows16;
  if (header > file.size() - 6 || file[header] != 'P' || file[header + 1] != 'E' || file[header + 2] != 0 ||
      file[header + 3] != 0) {
    return StubKind::Dos;
  }
  const auto machine = static_cast<std::uint16_t>(file[header + 4] | file[header + 5] << 8);
  return machine == 0x8664 ? StubKind::Windows64 : StubKind::Windows32;
}

const char* StubKindText(StubKind kind) {
  switch (kind) {
    case StubKind::Elf: return "ELF program";
    case StubKind::Dos: return "DOS program";
    case StubKind::Windows16: return "16-bit Windows program";
    case StubKind::Windows32: return "32-bit Windows program";
    case StubKind::Windows64: return "64-bit Windows program";
    case StubKind::Unknown: break;
  }
  return "unknown kind of program";
}

}  // namespace pack
