// platform/dos_limits.h: the sizes of the DOS machine that both backends keep to: its drives, its
// handle table and the length of a current directory.
#pragma once

#include <cstddef>

#include "platform/dos.h"

namespace platform {

inline constexpr std::size_t DriveCount = 26;  // A..Z
// DOS handles FirstFileHandle..HandleLimit - 1 name files; 0..4 are the devices a task inherits
// (stdin, stdout, stderr, aux, prn), never given to a file.
inline constexpr std::size_t HandleLimit = 64;
inline constexpr DosHandle FirstFileHandle = 5;
// DOS keeps a drive's current directory in 64 bytes (below the root, without drive and
// backslash): a longer directory cannot become current.
inline constexpr std::size_t CurrentDirectoryLimit = 64;

}  // namespace platform
