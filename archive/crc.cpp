// archive/crc.cpp: the checksum step over a buffer, sliced by 16 bytes.
#include "archive/crc.h"

#include "support/little_endian.h"

namespace archive {

namespace {

inline std::uint32_t Slice(unsigned row, std::uint32_t word, unsigned byte) {
  return CrcSliceTables[row][(word >> (8 * byte)) & 0xFF];
}

}  // namespace

void UpdateCrc32(std::uint32_t& crc, const void* buffer, std::uint16_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t value = crc;
  unsigned left = count;
  // Each round folds the running value into the first four bytes; byte j of the 16 then lies
  // 15 - j bytes before the round's end, which row 15 - j of the tables accounts for.
  for (; left >= 16; left -= 16, bytes += 16) {
    const std::uint32_t a = support::LoadLittle32(bytes) ^ value;
    const std::uint32_t b = support::LoadLittle32(bytes + 4);
    const std::uint32_t c = support::LoadLittle32(bytes + 8);
    const std::uint32_t d = support::LoadLittle32(bytes + 12);
    value = Slice(15, a, 0) ^ Slice(14, a, 1) ^ Slice(13, a, 2) ^ Slice(12, a, 3) ^ Slice(11, b, 0) ^ Slice(10, b, 1) ^
            Slice(9, b, 2) ^ Slice(8, b, 3) ^ Slice(7, c, 0) ^ Slice(6, c, 1) ^ Slice(5, c, 2) ^ Slice(4, c, 3) ^
            Slice(3, d, 0) ^ Slice(2, d, 1) ^ Slice(1, d, 2) ^ Slice(0, d, 3);
  }
  for (; left > 0; --left) value = (value >> 8) ^ CrcTable[(value ^ *bytes++) & 0xFF];
  crc = value;
}

}  // namespace archive
