// archive/package_format.h: the format of a setup package, the program (the stub) with its
// archives appended behind its image: the configuration block that the program carries and the
// builder fills in (its layout, its marker, the one record of its fields), the scan that finds
// the block in a file, where a sound archive starts in a file, and the kinds of program a stub
// is. Bytes in, records out: a file is read through the ByteReader its caller gives.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace archive {

// The ConfigBlock, 148 bytes of initialised data in the program's own file. Layout,
// little-endian, no padding:
//   +0   marker               two words 0x7E53: the bytes "S~S~" that the builder looks for
//   +4   blockPosition        the file offset of the block itself; handed on after " /S:"
//   +8   archiveOffset        file offset of the archive in the program's file; 0 = none,
//                             read SETUPMN.ARV beside the program from its offset 0
//   +12  secondArchiveOffset  where a second archive begins behind the first; not read
//   +16  fileSize             the size of the whole finished file; not read
//   +20  reserved             128 bytes, each 0xAA; not read
struct ConfigBlock {
  std::uint16_t marker[2];
  std::uint32_t blockPosition;
  std::uint32_t archiveOffset;
  std::uint32_t secondArchiveOffset;
  std::uint32_t fileSize;
  std::uint8_t reserved[128];
};
static_assert(sizeof(ConfigBlock) == 148);
static_assert(std::endian::native == std::endian::little, "the block's bytes are its fields");

inline constexpr std::size_t ConfigBlockSize = sizeof(ConfigBlock);
inline constexpr std::uint16_t ConfigMarkerWord = 0x7E53;
inline constexpr std::array<std::uint8_t, 4> ConfigMarker{0x53, 0x7E, 0x53, 0x7E};
inline constexpr std::size_t ConfigBlockPositionAt = offsetof(ConfigBlock, blockPosition);
inline constexpr std::size_t ConfigArchiveOffsetAt = offsetof(ConfigBlock, archiveOffset);
inline constexpr std::size_t ConfigSecondArchiveAt = offsetof(ConfigBlock, secondArchiveOffset);
inline constexpr std::size_t ConfigFileSizeAt = offsetof(ConfigBlock, fileSize);
inline constexpr std::size_t ConfigReservedAt = offsetof(ConfigBlock, reserved);
inline constexpr std::uint8_t ConfigReservedByte = 0xAA;
static_assert(ConfigBlockPositionAt == 4 && ConfigFileSizeAt == 16 && ConfigReservedAt == 20);

// The fields of a configuration block: what the program reads, what the builder fills in and
// what a reader of a finished file reports.
struct ConfigFields {
  std::uint32_t blockPosition = 0;        // file offset of the block itself
  std::uint32_t archiveOffset = 0;        // where the first archive starts; 0: SETUPMN.ARV beside it
  std::uint32_t secondArchiveOffset = 0;  // where the second archive starts; 0 when there is none
  std::uint32_t fileSize = 0;             // the size of the whole file
  bool reservedIntact = true;             // as read: the 128 reserved bytes are all 0xAA
};

enum class PackageStatus : std::uint8_t {
  Ok = 0,
  MarkerMissing = 1,   // no "S~S~" (or none with a whole 148-byte block behind it)
  MarkerRepeated = 2,  // the marker stands more than once: which block is meant is unknown
  TooLarge = 3,        // the finished file would pass 4 GiB - 1, the block's offsets cannot say it
};
[[nodiscard]] const char* PackageStatusText(PackageStatus status);

// Reads the bytes at `offset` of a file into `into`, whole; false when it cannot.
using ByteReader = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;
// A ByteReader over bytes in memory (which must outlive it).
[[nodiscard]] ByteReader MemoryReader(std::span<const std::uint8_t> bytes);

// Calls found(offset) for every occurrence of the four bytes `pattern` in the file of fileSize
// bytes from `from` on, in order, until found answers false. Reads the file piece by piece (a
// pattern across two pieces is found once). False when a read fails.
bool ScanForPattern(std::uint64_t fileSize, const ByteReader& read, std::span<const std::uint8_t, 4> pattern,
                    std::uint64_t from, const std::function<bool(std::uint64_t offset)>& found);

// The fields of the 148 bytes of a block, as stored, reserved bytes checked.
[[nodiscard]] ConfigFields DecodeConfigBlock(std::span<const std::uint8_t, ConfigBlockSize> block);
// Writes the four offsets of `fields` into the block's bytes; marker and reserved bytes stay.
void EncodeConfigFields(std::span<std::uint8_t, ConfigBlockSize> block, const ConfigFields& fields);

// The configuration block of a finished file: the one occurrence of the marker, with a whole
// block behind it, whose blockPosition names its own offset (so the marker's bytes that the
// appended archives may hold by chance are not taken for it). MarkerMissing when there is none,
// MarkerRepeated when more than one names its place.
[[nodiscard]] PackageStatus FindConfigBlock(std::uint64_t fileSize, const ByteReader& read, ConfigFields& fields);
// The same over a file held in memory.
[[nodiscard]] inline PackageStatus FindConfigBlock(std::span<const std::uint8_t> file, ConfigFields& fields) {
  return FindConfigBlock(file.size(), MemoryReader(file), fields);
}

// Where the block of a stub lies, before it is filled in: the marker must stand exactly once in
// the stub and have a whole block behind it; every occurrence counts, also one too near the end.
[[nodiscard]] PackageStatus FindStubBlock(std::span<const std::uint8_t> stub, std::size_t& blockPosition);

// True when the bytes at `offset` are a sound ArchiveHeader (IsSoundArchiveHeader) followed by
// a block, another archive or the file's end.
[[nodiscard]] bool IsSoundArchiveAt(std::uint64_t fileSize, const ByteReader& read, std::uint64_t offset);

// The kind of program a stub (or a finished package) is, from its first bytes: a 32-bit or 64-bit
// Windows program (MZ with a PE header), a 16-bit Windows program (MZ with an NE header), a
// DOS program (MZ alone), or an ELF program (the host's own SETUP).
enum class StubKind : std::uint8_t { Unknown = 0, Elf = 1, Dos = 2, Windows16 = 3, Windows32 = 4, Windows64 = 5 };
[[nodiscard]] StubKind StubKindOf(std::span<const std::uint8_t> file);
[[nodiscard]] const char* StubKindText(StubKind kind);

}  // namespace archive
