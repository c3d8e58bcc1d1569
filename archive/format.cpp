// archive/format.cpp: decoding and checking the archive's on-disk records (no I/O).
#include "archive/format.h"

#include <algorithm>

namespace archive {

namespace {

constexpr std::array<char, 4> ArchiveMagic{'A', 'R', 'C', 'V'};
constexpr std::array<char, 4> BlockMagic{'B', 'L', 'C', 'K'};

// Both on-disk records start with their magic, so the first four bytes are taken; the caller's
// span must hold at least that many.
void CopyMagic(std::span<const std::uint8_t> bytes, std::array<char, 4>& magic) {
  for (std::size_t i = 0; i < magic.size(); ++i) magic[i] = static_cast<char>(bytes[i]);
}

}  // namespace

bool IsArchiveMagic(const std::array<char, 4>& magic) { return magic == ArchiveMagic; }
bool IsBlockMagic(const std::array<char, 4>& magic) { return magic == BlockMagic; }

// The span's fixed extent of 14 keeps every load in bounds. The loads are little-endian: bytes 00
// 02 at offset 4 give version 0x0200.
ArchiveHeader DecodeArchiveHeader(std::span<const std::uint8_t, ArchiveHeaderSize> bytes) {
  ArchiveHeader header;
  CopyMagic(bytes, header.magic);
  header.version = Load16(bytes, ArchiveVersionAt);
  header.headerSize = Load16(bytes, ArchiveHeaderSizeAt);
  header.flags = Load32(bytes, ArchiveFlagsAt);
  header.volumeNumber = Load16(bytes, ArchiveVolumeAt);
  return header;
}

void DecodeBlockFixed(std::span<const std::uint8_t, BlockFixedSize> bytes, BlockHeader& record) {
  CopyMagic(bytes, record.magic);
  record.version = Load16(bytes, BlockVersionAt);
  record.headerSize = Load16(bytes, BlockHeaderSizeAt);
  record.flags = Load32(bytes, BlockFlagsAt);
  record.packedSize = Load32(bytes, BlockPackedSizeAt);
}

void DecodeBlockName(std::span<const std::uint8_t> nameBytes, BlockHeader& record) {
  // One slot stays free for the terminator: 255 bytes fill indexes 0 to 254 and the zero lands at
  // 255, while a longer span would be cut there.
  const std::size_t length = std::min(nameBytes.size(), NameCapacity - 1);
  for (std::size_t i = 0; i < length; ++i) record.name[i] = static_cast<char>(nameBytes[i]);
  record.name[length] = '\0';
}

void DecodeBlockTail(std::span<const std::uint8_t, BlockTailSize> bytes, BlockHeader& record) {
  record.unpackedSize = Load32(bytes, TailUnpackedSizeAt);
  record.secondSize = Load32(bytes, TailSecondSizeAt);
  record.attributes = Load32(bytes, TailAttributesAt);
  record.timeStamp = Load32(bytes, TailTimeStampAt);
  // The high half comes first on disk, at tail offsets 16 to 19, with the low half at 20 to 23;
  // each half is itself little-endian.
  record.fileVersionHigh = Load32(bytes, TailFileVersionAt);
  record.fileVersionLow = Load32(bytes, TailFileVersionAt + 4);
  record.crc = Load32(bytes, TailCrcAt);
}

Status CheckArchiveHeader(const ArchiveHeader& header) {
  // Magic is tested first, so a file of another kind is reported as no archive and not as a wrong
  // version.
  if (!IsArchiveMagic(header.magic)) return ErrNotAnArchive;
  if (header.version != FormatVersion) return ErrArchiveVersion;
  if (header.flags == CorruptFlags) return ErrCorrupted;
  return 0;
}

Status CheckBlockHeader(const BlockHeader& record) {
  // ReadBlockAt depends on this status: on ErrBlockHeader it looks at the magic again to tell an
  // archive header from damage.
  if (!IsBlockMagic(record.magic)) return ErrBlockHeader;
  if (record.version != FormatVersion) return ErrArchiveVersion;
  if (record.flags == CorruptFlags) return ErrCorrupted;
  return 0;
}

}  // namespace archive
