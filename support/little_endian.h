// support/little_endian.h: 16- and 32-bit little-endian values loaded from and stored into byte
// buffers, whatever the host's byte order: the one copy for every on-disk record of the tree.
// The caller guarantees that the buffer holds the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace support {

[[nodiscard]] constexpr std::uint16_t LoadLittle16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

[[nodiscard]] constexpr std::uint32_t LoadLittle32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

[[nodiscard]] constexpr std::uint16_t LoadLittle16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return LoadLittle16(bytes.data() + at);
}

[[nodiscard]] constexpr std::uint32_t LoadLittle32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return LoadLittle32(bytes.data() + at);
}

constexpr void StoreLittle16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void StoreLittle32(std::uint8_t* bytes, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void AppendLittle16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void AppendLittle32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace support
