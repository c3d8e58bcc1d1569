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

// The tables of slicing by 16: row k maps a byte to its checksum step followed by k zero bytes,
// so that 16 bytes are taken in with 16 independent lookups. Row 0 is CrcTable.
inline constexpr int CrcSlices = 16;
[[nodiscard]] constexpr std::array<std::array<std::uint32_t, 256>, CrcSlices> MakeCrcSliceTables() {
  std::array<std::array<std::uint32_t, 256>, CrcSlices> tables{};
  tables[0] = MakeCrcTable();
  for (int row = 1; row < CrcSlices; ++row) {
    for (unsigned index = 0; index < 256; ++index) {
      const std::uint32_t previous = tables[static_cast<unsigned>(row - 1)][index];
      tables[static_cast<unsigned>(row)][index] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

inline constexpr std::array<std::array<std::uint32_t, 256>, CrcSlices> CrcSliceTables = MakeCrcSliceTables();

// Runs the checksum over count bytes: the same value as crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]
// per byte, 16 bytes at a time. A count of 0 leaves crc unchanged.
void UpdateCrc32(std::uint32_t& crc, const void* buffer, std::uint16_t count);

}  // namespace archive
