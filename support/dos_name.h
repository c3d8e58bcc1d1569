// support/dos_name.h: the form in which the file layer and the directory services hand a path to
// DOS: a copy cut to its first 79 characters, converted to the OEM character set. Used only
// inside support/.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/kernel.h"

namespace support {

inline constexpr std::size_t DosNameLimit = 79;
using DosName = std::array<char, DosNameLimit + 1>;

inline void ToDosName(DosName& name, const char* path) {
  const std::size_t length = strnlen(path, DosNameLimit);
  std::memcpy(name.data(), path, length);
  name[length] = '\0';
  platform::AnsiToOem(name.data(), name.data());
}

}  // namespace support
