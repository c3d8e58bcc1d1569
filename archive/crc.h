// archive/crc.h: the member checksum. The table is the standard reflected CRC-32 table
// (polynomial 0xEDB88320), built at compile time; the running value starts at 0xFFFFFFFF and is
// never inverted at the end, so a result is the complement of the usual CRC-32 of the same bytes.
#pragma once

#include <array>
#include <cstdint>

namespace archive {

inline constexpr std::uint32_t CrcPolynomial = 0xEDB88320;
inline constexpr std::uint32_t CrcStart = 0xFFFFFFFF;  // also the checksum of an empty member

[[nodiscard]] constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t index = 0; index < 256; ++index) {
    std::uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? (value >> 1) ^ CrcPolynomial : value >> 1;
    table[index] = value;
  }
  return table;
}

inline constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

// Runs the checksum over count bytes: crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF] per byte.
// A count of 0 leaves crc unchanged.
void UpdateCrc32(std::uint32_t& crc, const void* buffer, std::uint16_t count);

}  // namespace archive
