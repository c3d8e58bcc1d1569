// archive/package_format.cpp: the configuration block's fields, the scans for it and for a sound
// archive, and the kinds of stub program.
#include "archive/package_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/format.h"
#include "support/little_endian.h"

namespace archive {
namespace {

// A file is scanned in pieces of 1 MiB; each piece after the first repeats the last three bytes
// of the one before, so a pattern across the seam lies whole in the later piece (and in the
// earlier one only its first bytes, which do not count there).
constexpr std::size_t ScanPiece = std::size_t{1} << 20;
// This is one less than the four bytes of a pattern. A smaller overlap would lose a match that
// lies across the seam, and a larger one would report a match in the overlap twice.
constexpr std::size_t ScanOverlap = 3;

}  // namespace

// The switch has no default, so a new status needs its own case here; a value outside the
// enumeration falls through to "unknown".
const char* PackageStatusText(PackageStatus status) {
  switch (status) {
    case PackageStatus::Ok: return "ok";
    case PackageStatus::MarkerMissing: return "no configuration block (marker S~S~ not found)";
    case PackageStatus::MarkerRepeated: return "the marker S~S~ stands more than once";
    case PackageStatus::TooLarge: return "the package would be larger than 4 GiB - 1";
  }
  return "unknown";
}

ByteReader MemoryReader(std::span<const std::uint8_t> bytes) {
  // The lambda holds the span, not a copy of the bytes. The offset is compared first, so the
  // subtraction behind it cannot wrap; a range that passes the end is refused whole and nothing is
  // copied.
  return [bytes](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > bytes.size() || into.size() > bytes.size() - offset) return false;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
  };
}

bool ScanForPattern(std::uint64_t fileSize, const ByteReader& read, std::span<const std::uint8_t, 4> pattern,
                    std::uint64_t from, const std::function<bool(std::uint64_t offset)>& found) {
  std::vector<std::uint8_t> piece;
  // With `from` at or past the end, which includes an empty file, the loop does not run and the
  // scan succeeds without a call.
  for (std::uint64_t start = from; start < fileSize;) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(ScanPiece, fileSize - start));
    piece.resize(size);
    if (!read(start, piece)) return false;
    const std::uint8_t* const begin = piece.data();
    const std::uint8_t* const last = begin + size;
    for (const std::uint8_t* at = begin; last - at >= 4;) {
      // Taking 3 off the length keeps memchr to places with four whole bytes behind them, so the
      // memcmp below stays inside the piece.
      const void* first = std::memchr(at, pattern[0], static_cast<std::size_t>(last - at) - 3);
      if (first == nullptr) break;
      at = static_cast<const std::uint8_t*>(first);
      // When found answers false the scan ends early but still returns true, because false is kept
      // for a failed read.
      if (std::memcmp(at, pattern.data(), 4) == 0 && !found(start + static_cast<std::uint64_t>(at - begin))) {
        return true;
      }
      // The scan moves on by one byte, not four, so overlapping matches count: "S~S~S~" gives
      // offsets 0 and 2.
      ++at;
    }
    // Without this stop the loop would reach a rest of three bytes at the file's end and then
    // advance by 3 - 3 = 0 for ever.
    if (start + size >= fileSize) break;
    // In a file of 1048586 bytes the second piece starts at 1048573. A pattern at 1048574 has two
    // bytes in the first piece and is found at index 1 of the second.
    start += size - ScanOverlap;
  }
  return true;
}

// The marker is not looked at here; the caller has to pass bytes that begin at one.
ConfigFields DecodeConfigBlock(std::span<const std::uint8_t, ConfigBlockSize> block) {
  ConfigFields fields;
  fields.blockPosition = support::LoadLittle32(block, ConfigBlockPositionAt);
  fields.archiveOffset = support::LoadLittle32(block, ConfigArchiveOffsetAt);
  fields.secondArchiveOffset = support::LoadLittle32(block, ConfigSecondArchiveAt);
  fields.fileSize = support::LoadLittle32(block, ConfigFileSizeAt);
  fields.reservedIntact = std::all_of(block.begin() + ConfigReservedAt, block.end(),
                                      [](std::uint8_t byte) { return byte == ConfigReservedByte; });
  return fields;
}

void EncodeConfigFields(std::span<std::uint8_t, ConfigBlockSize> block, const ConfigFields& fields) {
  support::StoreLittle32(block.data() + ConfigBlockPositionAt, fields.blockPosition);
  support::StoreLittle32(block.data() + ConfigArchiveOffsetAt, fields.archiveOffset);
  support::StoreLittle32(block.data() + ConfigSecondArchiveAt, fields.secondArchiveOffset);
  support::StoreLittle32(block.data() + ConfigFileSizeAt, fields.fileSize);
}

PackageStatus FindConfigBlock(std::uint64_t fileSize, const ByteReader& read, ConfigFields& fields) {
  std::size_t named = 0;
  ConfigFields found;
  const auto visit = [&](std::uint64_t at) {
    std::array<std::uint8_t, ConfigBlockSize> block{};
    // The block is read afresh at its own offset, because it may reach past the piece being
    // scanned. A marker with no whole readable block behind it is passed over and the scan goes
    // on.
    if (at + ConfigBlockSize > fileSize || !read(at, block)) return true;
    const ConfigFields candidate = DecodeConfigBlock(block);
    // A block at 0x5000 that stores 0x5000 counts; a copy of it further back still stores 0x5000
    // and is passed over.
    if (candidate.blockPosition != at) return true;
    found = candidate;
    return ++named < 2;
  };
  // A failed scan read also ends as MarkerMissing, even if a block was already found. `fields` is
  // written on success alone.
  if (!ScanForPattern(fileSize, read, ConfigMarker, 0, visit) || named == 0) return PackageStatus::MarkerMissing;
  if (named > 1) return PackageStatus::MarkerRepeated;
  fields = found;
  return PackageStatus::Ok;
}

PackageStatus FindStubBlock(std::span<const std::uint8_t> stub, std::size_t& blockPosition) {
  std::size_t count = 0;
  std::uint64_t found = 0;
  // A stub's blockPosition is not filled in yet, so it cannot confirm a marker as in
  // FindConfigBlock; the bare count decides, and the scan stops at the second one.
  const auto visit = [&](std::uint64_t at) {
    found = at;
    return ++count < 2;
  };
  (void)ScanForPattern(stub.size(), MemoryReader(stub), ConfigMarker, 0, visit);
  if (count > 1) return PackageStatus::MarkerRepeated;
  if (count == 0 || found + ConfigBlockSize > stub.size()) return PackageStatus::MarkerMissing;
  blockPosition = static_cast<std::size_t>(found);
  return PackageStatus::Ok;
}

bool IsSoundArchiveAt(std::uint64_t fileSize, const ByteReader& read, std::uint64_t offset) {
  std::array<std::uint8_t, ArchiveHeaderSize> bytes{};
  // The order matters: once offset is known to lie within the file, the subtraction cannot wrap,
  // and the read is tried last.
  if (offset > fileSize || fileSize - offset < bytes.size() || !read(offset, bytes)) return false;
  if (!IsSoundArchiveHeader(DecodeArchiveHeader(bytes))) return false;
  // The header states its own length, so what follows is looked for there: an archive at 0x9000
  // with a stored length of 40 must have the next magic at 0x9028, or the file must end there.
  const std::uint64_t first = offset + support::LoadLittle16(bytes, ArchiveHeaderSizeAt);
  if (first == fileSize) return true;
  std::array<std::uint8_t, 4> magic{};
  if (first > fileSize || fileSize - first < magic.size() || !read(first, magic)) return false;
  return magic == BlockMagicBytes || magic == ArchiveMagicBytes;
}

StubKind StubKindOf(std::span<const std::uint8_t> file) {
  if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') return StubKind::Elf;
  // The field at 3Ch takes four bytes and so ends at 0x40; a shorter file cannot hold it. This
  // minimum also keeps the subtractions from file.size() below from wrapping.
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return StubKind::Unknown;
  // The offset of the new-style header stands at 3Ch of the DOS header.
  const std::size_t header = support::LoadLittle32(file, 0x3C);
  if (header > file.size() - 2 || header < 0x40) return StubKind::Dos;
  if (file[header] == 'N' && file[header + 1] == 'E') return StubKind::Windows16;
  // A PE file needs six bytes here, four of signature and two of machine type, where the NE test
  // above needed two.
  if (header > file.size() - 6 || file[header] != 'P' || file[header + 1] != 'E' || file[header + 2] != 0 ||
      file[header + 3] != 0) {
    return StubKind::Dos;
  }
  const std::uint16_t machine = support::LoadLittle16(file, header + 4);
  // Any machine value other than 0x8664 is reported as a 32-bit program.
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

}  // namespace archive
