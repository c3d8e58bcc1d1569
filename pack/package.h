// pack/package.h: runnable setup packages: the SETUP program's bytes (the stub, holding exactly
// one ConfigBlock with the marker "S~S~") with the archives appended behind its image, and the
// block filled in to describe the finished file. Also reads the block of a finished file.
// Works on bytes in memory; writing the file is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pack {

enum class PackageStatus : std::uint8_t {
  Ok = 0,
  MarkerMissing = 1,   // no "S~S~" (or none with a whole 148-byte block behind it)
  MarkerRepeated = 2,  // the marker stands more than once: which block is meant is unknown
  TooLarge = 3,        // the finished file would pass 4 GiB - 1, the block's offsets cannot say it
};
[[nodiscard]] const char* PackageStatusText(PackageStatus status);

// The ConfigBlock fields that describe a finished file.
struct ConfigFields {
  std::uint32_t blockPosition;        // file offset of the block itself
  std::uint32_t archiveOffset;        // where the first archive starts; 0: SETUPMN.ARV beside it
  std::uint32_t secondArchiveOffset;  // where the second archive starts; 0 when there is none
  std::uint32_t fileSize;             // the size of the whole file
};

// Where the one ConfigBlock of a file starts; MarkerMissing or MarkerRepeated otherwise.
[[nodiscard]] PackageStatus FindConfigBlock(std::span<const std::uint8_t> file, std::size_t& blockPosition);
// The fields of a file's ConfigBlock (as stored, not checked against the file). In a finished
// package whose archives hold the marker's bytes by chance, the block is the one occurrence
// that names its own offset.
[[nodiscard]] PackageStatus ReadConfigFields(std::span<const std::uint8_t> file, ConfigFields& fields);

// The same for a file too large to hold, read piece by piece: read fills `into` with the bytes
// at `offset` of the file of fileSize bytes, and answers false when it cannot.
[[nodiscard]] PackageStatus ReadConfigFieldsFrom(
    std::uint64_t fileSize, const std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>& read,
    ConfigFields& fields);

// The block fields of stub + archives of the given sizes, as BuildPackage fills them in.
[[nodiscard]] PackageStatus PlanPackage(std::span<const std::uint8_t> stub, std::span<const std::uint64_t> archiveSizes,
                                        ConfigFields& fields);
// Writes the fields into the block at fields.blockPosition of bytes (a copy of the stub).
void StoreConfigFields(std::span<std::uint8_t> bytes, const ConfigFields& fields);

// Builds stub + archives[0] + archives[1] + ... and fills in the copy's ConfigBlock: the block's
// own offset, archiveOffset = the stub's size (0 when `archives` is empty: the archive then goes
// beside the program as SETUPMN.ARV), secondArchiveOffset = where archives[1] starts (0 with one
// archive), fileSize. The marker and the reserved bytes stay as the stub has them.
[[nodiscard]] PackageStatus BuildPackage(std::span<const std::uint8_t> stub,
                                         std::span<const std::vector<std::uint8_t>> archives,
                                         std::vector<std::uint8_t>& package, ConfigFields* fields = nullptr);

// The kind of program a stub (or a finished package) is, from its first bytes: a 32-bit or 64-bit
// Windows program (MZ with a PE header), a 16-bit Windows program (MZ with an NE header), a
// DOS program (MZ alone), or an ELF program (the host's own SETUP).
enum class StubKind : std::uint8_t { Unknown = 0, Elf = 1, Dos = 2, Windows16 = 3, Windows32 = 4, Windows64 = 5 };
[[nodiscard]] StubKind StubKindOf(std::span<const std::uint8_t> file);
[[nodiscard]] const char* StubKindText(StubKind kind);

}  // namespace pack
