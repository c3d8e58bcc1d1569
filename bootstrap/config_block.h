// bootstrap/config_block.h: the ConfigBlock, 148 bytes of initialised data in the program's own
// file that the package builder (pack/package.h) finds by its marker and fills in: where the
// block lies, where the archive starts, and two figures about the finished file. The program
// reads blockPosition and archiveOffset and changes nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace bootstrap {

// Layout, little-endian, no padding:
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
static_assert(offsetof(ConfigBlock, blockPosition) == 4 && offsetof(ConfigBlock, fileSize) == 16 &&
              offsetof(ConfigBlock, reserved) == 20);
static_assert(std::endian::native == std::endian::little, "the block's bytes are its fields");

inline constexpr std::uint16_t ConfigMarkerWord = 0x7E53;
inline constexpr std::size_t ConfigBlockSize = sizeof(ConfigBlock);

// The two fields the run reads, taken from the block in the program image. The block is volatile
// so that every read goes to the bytes the builder wrote, never to a value the compiler folded.
struct ConfigValues {
  std::uint32_t blockPosition;
  std::uint32_t archiveOffset;
};
[[nodiscard]] ConfigValues ReadConfigBlock();

}  // namespace bootstrap
