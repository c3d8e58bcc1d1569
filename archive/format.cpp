// archive/format.cpp: decoding and checking the archive's on-disk records (no I/O).
#include "archive/format.h"

#include <algorithm>
#include <cstring>

#include "support/little_endian.h"

namespace archive {

namespace {

using support::LoadLittle16;
using support::LoadLittle32;

bool SameMagic(const std::array<char, 4>& magic, const std::array<std::uint8_t, 4>& expected) {
  return std::memcmp(magic.data(), expected.data(), magic.size()) == 0;
}

// Copies four bytes without a length check, so bytes must hold at least that many; both callers
// pass fixed-size spans.
void CopyMagic(std::span<const std::uint8_t> bytes, std::array<char, 4>& magic) {
  for (std::size_t i = 0; i < magic.size(); ++i) magic[i] = static_cast<char>(bytes[i]);
}

}  // namespace

bool IsArchiveMagic(const std::array<char, 4>& magic) { return SameMagic(magic, ArchiveMagicBytes); }
bool IsBlockMagic(const std::array<char, 4>& magic) { return SameMagic(magic, BlockMagicBytes); }

ArchiveHeader DecodeArchiveHeader(std::span<const std::uint8_t, ArchiveHeaderSize> bytes) {
  ArchiveHeader header;
  CopyMagic(bytes, header.magic);
  header.version = LoadLittle16(bytes, ArchiveVersionAt);
  header.headerSize = LoadLittle16(bytes, ArchiveHeaderSizeAt);
  header.flags = LoadLittle32(bytes, ArchiveFlagsAt);
  header.volumeNumber = LoadLittle16(bytes, ArchiveVolumeAt);
  return header;
}

// Leaves the name and tail fields alone, so the three block decoders can run in any order.
void DecodeBlockFixed(std::span<const std::uint8_t, BlockFixedSize> bytes, BlockHeader& record) {
  CopyMagic(bytes, record.magic);
  record.version = LoadLittle16(bytes, BlockVersionAt);
  record.headerSize = LoadLittle16(bytes, BlockHeaderSizeAt);
  record.flags = LoadLittle32(bytes, BlockFlagsAt);
  record.packedSize = LoadLittle32(bytes, BlockPackedSizeAt);
}

void DecodeBlockName(std::span<const std::uint8_t> nameBytes, BlockHeader& record) {
  // One place stays reserved for the terminator: 300 bytes would be cut to 255, and an empty span
  // stores just the zero at name[0].
  const std::size_t length = std::min(nameBytes.size(), NameCapacity - 1);
  for (std::size_t i = 0; i < length; ++i) record.name[i] = static_cast<char>(nameBytes[i]);
  record.name[length] = '\0';
}

// Offsets count from the tail's start, so the name length is not needed here. With an 8-byte name
// the tail begins at header offset 25 and its crc lies at 49.
void DecodeBlockTail(std::span<const std::uint8_t, BlockTailSize> bytes, BlockHeader& record) {
  record.unpackedSize = LoadLittle32(bytes, TailUnpackedSizeAt);
  record.secondSize = LoadLittle32(bytes, TailSecondSizeAt);
  record.attributes = LoadLittle32(bytes, TailAttributesAt);
  record.timeStamp = LoadLittle32(bytes, TailTimeStampAt);
  // The high half comes first, although each half is itself little-endian.
  record.fileVersionHigh = LoadLittle32(bytes, TailFileVersionAt);
  record.fileVersionLow = LoadLittle32(bytes, TailFileVersionAt + 4);
  record.crc = LoadLittle32(bytes, TailCrcAt);
}

Status CheckArchiveHeader(const ArchiveHeader& header) {
  // Magic goes first so that a foreign or empty file is reported as no archive, not as a wrong
  // version.
  if (!IsArchiveMagic(header.magic)) return ErrNotAnArchive;
  if (header.version != FormatVersion) return ErrArchiveVersion;
  // Without this test, all bits set would pass EndsHere as a last volume.
  if (header.flags == CorruptFlags) return ErrCorrupted;
  return 0;
}

bool IsSoundArchiveHeader(const ArchiveHeader& header) {
  // A header size below 14 would put the first block inside the archive header itself.
  return CheckArchiveHeader(header) == 0 && header.headerSize >= ArchiveHeaderSize;
}

Status CheckBlockHeader(const BlockHeader& record) {
  // ReadBlockAt relies on this status coming first: when the magic is that of an archive header,
  // it turns ErrBlockHeader into ErrEndOfArchive.
  if (!IsBlockMagic(record.magic)) return ErrBlockHeader;
  if (record.version != FormatVersion) return ErrArchiveVersion;
  // Otherwise these flags would read as a compressed block that ends its member.
  if (record.flags == CorruptFlags) return ErrCorrupted;
  return 0;
}

}  // namespace archive
