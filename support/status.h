// support/status.h: the 16-bit status every operation of the system answers with.
#pragma once

#include <cstdint>

namespace support {
// 0 = success; 1..255 DOS error codes; 500..999 codes with registered texts (archive 900..909).
using Status = std::uint16_t;
inline constexpr Status Success = 0;
}  // namespace support
