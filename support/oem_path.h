// support/oem_path.h: the form in which the file layer and the directory services hand a path to
// DOS: a copy cut to its first 79 characters, converted to the OEM character set. Used only
// inside support/.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/kernel.h"

namespace support {

inline constexpr std::size_t OemPathLimit = 79;
using OemPath = std::array<char, OemPathLimit + 1>;

inline void ToOemPath(OemPath& oemPath, const char* path) {
  const std::size_t length = strnlen(path, OemPathLimit);
  std::memcpy(oemPath.data(), path, length);
  oemPath[length] = '\0';
  platform::AnsiToOem(oemPath.data(), oemPath.data());
}

}  // namespace support
