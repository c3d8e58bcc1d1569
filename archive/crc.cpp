// archive/crc.cpp: the checksum step over a buffer.
#include "archive/crc.h"

namespace archive {

void UpdateCrc32(std::uint32_t& crc, const void* buffer, std::uint16_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t value = crc;
  for (std::uint16_t i = 0; i < count; ++i) value = (value >> 8) ^ CrcTable[(value ^ bytes[i]) & 0xFF];
  crc = value;
}

}  // namespace archive
