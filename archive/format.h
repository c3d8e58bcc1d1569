// archive/format.h: the on-disk records of an archive (ArchiveHeader, BlockHeader), their fixed
// in-memory forms, the position codes and storage methods, and the checks a reader makes on them.
// Record decoding only: bytes in, records out. No file is touched here (see archive/handle.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "archive/status.h"

namespace archive {

// ArchiveHeader on disk, 14 bytes, at the archive's start offset and at offset 0 of every
// further volume. All integers little-endian.
//
//   0       4         6             8            12            14
//   +-------+---------+-------------+------------+-------------+
//   | ARCV  | version | header size | flags      | volume no.  |
//   +-------+---------+-------------+------------+-------------+
//
//   version       0x0200
//   header size   the first block starts this many bytes after the header's first byte
//   flags         bits 0..3 the volume's position code; other bits carry nothing
//   volume no.    1 for the first volume, one more for each following volume
inline constexpr std::size_t ArchiveHeaderSize = 14;
inline constexpr std::size_t ArchiveMagicAt = 0;
inline constexpr std::size_t ArchiveVersionAt = 4;
inline constexpr std::size_t ArchiveHeaderSizeAt = 6;
inline constexpr std::size_t ArchiveFlagsAt = 8;
inline constexpr std::size_t ArchiveVolumeAt = 12;

// BlockHeader on disk, 45 + n bytes where n is the name length; the block's packed data follow
// directly behind the crc field.
//
//   0       4         6             8        12            16    17         17+n
//   +-------+---------+-------------+--------+-------------+-----+----------+
//   | BLCK  | version | header size | flags  | packed size |  n  | name (n) |   fixed part, n, name
//   +-------+---------+-------------+--------+-------------+-----+----------+
//
//   17+n          21+n          25+n         29+n         33+n               41+n    45+n
//   +-------------+-------------+------------+------------+------------------+-------+
//   | unpacked sz | second size | attributes | time stamp | file version (8) |  crc  |  tail
//   +-------------+-------------+------------+------------+------------------+-------+
//
//   header size    45 + n as written; the next block starts header size + packed size bytes
//                  after this block's first byte (the data themselves start at 45 + n)
//   flags          bits 0..3 position code within the member, 0x10 stored (MethodStoredBit),
//                  0x20 compressed (MethodCompressedBit, wins when both are set)
//   packed size    data bytes behind the header
//   name           no terminator; may hold a relative directory part with backslashes
//   unpacked size  the member's size after unpacking (the last block's value is checked)
//   second size    carried, never read
//   attributes     low byte: the member's DOS attribute byte; the rest is never read
//   time stamp     DOS time in the low 16 bits, DOS date in the high 16 bits
//   file version   most significant 32 bits first, then the least significant; never read
//   crc            checksum of the member's packed bytes (archive/crc.h), last block's value counts
inline constexpr std::size_t BlockFixedSize = 16;                                       // magic .. packed size
inline constexpr std::size_t BlockTailSize = 28;                                        // unpacked size .. crc
inline constexpr std::size_t BlockHeaderBaseSize = BlockFixedSize + 1 + BlockTailSize;  // 45
inline constexpr std::size_t BlockMagicAt = 0;
inline constexpr std::size_t BlockVersionAt = 4;
inline constexpr std::size_t BlockHeaderSizeAt = 6;
inline constexpr std::size_t BlockFlagsAt = 8;
inline constexpr std::size_t BlockPackedSizeAt = 12;
inline constexpr std::size_t BlockNameLengthAt = 16;
inline constexpr std::size_t BlockNameAt = 17;
// Offsets inside the 28-byte tail (add 17 + n for the offset inside the header).
inline constexpr std::size_t TailUnpackedSizeAt = 0;
inline constexpr std::size_t TailSecondSizeAt = 4;
inline constexpr std::size_t TailAttributesAt = 8;
inline constexpr std::size_t TailTimeStampAt = 12;
inline constexpr std::size_t TailFileVersionAt = 16;
inline constexpr std::size_t TailCrcAt = 24;

// The magic bytes that open an ArchiveHeader and a BlockHeader.
inline constexpr std::array<std::uint8_t, 4> ArchiveMagicBytes{'A', 'R', 'C', 'V'};
inline constexpr std::array<std::uint8_t, 4> BlockMagicBytes{'B', 'L', 'C', 'K'};
inline constexpr std::uint16_t FormatVersion = 0x0200;
inline constexpr std::uint32_t CorruptFlags = 0xFFFFFFFF;  // all flag bits set: a damaged header
inline constexpr std::size_t NameCapacity = 256;           // 255 characters and the terminator

// Position codes (bits 0..3 of both flags fields). The reader tests single bits: bit 0 or bit 3
// set means nothing follows; any other value, 0 included, means more follows.
enum class Position : std::uint32_t { PartWhole = 1, PartFirst = 2, PartMiddle = 4, PartLast = 8 };
inline constexpr std::uint32_t PositionMask = 0x0F;
inline constexpr std::uint32_t MethodStoredBit = 0x10;
inline constexpr std::uint32_t MethodCompressedBit = 0x20;

[[nodiscard]] constexpr std::uint32_t Bits(Position code) { return static_cast<std::uint32_t>(code); }

// True when a header with these flags is the last of its member (block) or archive (volume).
[[nodiscard]] constexpr bool EndsHere(std::uint32_t flags) {
  return (flags & (Bits(Position::PartWhole) | Bits(Position::PartLast))) != 0;
}

// A block's storage method, decoded from its flags by testing the bits (compressed wins).
enum class StorageMethod : std::uint8_t { None = 0, Stored = 1, Compressed = 2 };

[[nodiscard]] constexpr StorageMethod MethodOf(std::uint32_t flags) {
  if ((flags & MethodCompressedBit) != 0) return StorageMethod::Compressed;
  if ((flags & MethodStoredBit) != 0) return StorageMethod::Stored;
  return StorageMethod::None;
}

// The ArchiveHeader as held in memory: the same 14 bytes' fields, decoded.
struct ArchiveHeader {
  std::array<char, 4> magic{};     // "ARCV"
  std::uint16_t version = 0;       // FormatVersion
  std::uint16_t headerSize = 0;    // bytes from the header's start to the first block
  std::uint32_t flags = 0;         // bits 0..3: the volume's position code
  std::uint16_t volumeNumber = 0;  // 1, 2, ... ; checked on a volume change
};

// The fixed in-memory record of one block header; this is what a ProgressCallback receives.
// A reader zeroes it whole before filling it, so a short name leaves zeros behind its terminator.
struct BlockHeader {
  std::array<char, 4> magic{};            // "BLCK"
  std::uint16_t version = 0;              // FormatVersion
  std::uint16_t headerSize = 0;           // as written; leads to the next block
  std::uint32_t flags = 0;                // position code and storage method bits
  std::uint32_t packedSize = 0;           // data bytes behind the header
  std::array<char, NameCapacity> name{};  // zero-terminated, at most 255 bytes; length not kept
  std::uint32_t unpackedSize = 0;         // the member's whole size after unpacking
  std::uint32_t secondSize = 0;           // carried, never read
  std::uint32_t attributes = 0;           // low byte: DOS attribute byte
  std::uint32_t timeStamp = 0;            // DOS date high 16 bits, DOS time low 16 bits
  std::uint32_t fileVersionHigh = 0;      // carried, never read
  std::uint32_t fileVersionLow = 0;       // carried, never read
  std::uint32_t crc = 0;                  // checksum of the member's packed bytes
};

// True when the four bytes are "ARCV" / "BLCK".
[[nodiscard]] bool IsArchiveMagic(const std::array<char, 4>& magic);
[[nodiscard]] bool IsBlockMagic(const std::array<char, 4>& magic);

// Fills a header from its 14 bytes. Makes no check.
[[nodiscard]] ArchiveHeader DecodeArchiveHeader(std::span<const std::uint8_t, ArchiveHeaderSize> bytes);

// Fill the parts of a block record from the fixed 16 bytes, the name bytes (at most 255, a zero
// is stored behind them) and the 28-byte tail. None of them clears the record or checks it.
void DecodeBlockFixed(std::span<const std::uint8_t, BlockFixedSize> bytes, BlockHeader& record);
void DecodeBlockName(std::span<const std::uint8_t> nameBytes, BlockHeader& record);
void DecodeBlockTail(std::span<const std::uint8_t, BlockTailSize> bytes, BlockHeader& record);

// The checks after a successful read, in their order: magic (900), version (901), flags all
// set (903); 0 when the header is sound. Header size and volume number are not looked at.
[[nodiscard]] Status CheckArchiveHeader(const ArchiveHeader& header);
// True when a reader may take the header for an archive's start: it passes CheckArchiveHeader
// and its header size reaches at least past its own 14 bytes.
[[nodiscard]] bool IsSoundArchiveHeader(const ArchiveHeader& header);
// Magic (902), version (901), flags all set (903); 0 when sound. Header size is not compared
// with 45 + n.
[[nodiscard]] Status CheckBlockHeader(const BlockHeader& record);

}  // namespace archive
