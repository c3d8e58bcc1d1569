// archive/status.h: the archive module's status codes 900..909 (texts in archive/messages.cpp).
#pragma once

#include "support/status.h"

namespace archive {
using Status = support::Status;
inline constexpr Status ErrNotAnArchive = 900;
inline constexpr Status ErrArchiveVersion = 901;
inline constexpr Status ErrBlockHeader = 902;
inline constexpr Status ErrCorrupted = 903;
inline constexpr Status ErrReadOnly = 904;
inline constexpr Status ErrStorageMethod = 905;
inline constexpr Status ErrChecksum = 906;
inline constexpr Status ErrDiskAccess = 907;
// Ends a normal walk as well: ExtractMatching turns it into 0, and IsArchiveEmpty takes it from
// FirstBlock to mean that the archive holds no block.
inline constexpr Status ErrEndOfArchive = 908;
inline constexpr Status ErrSpansDisks = 909;
}  // namespace archive
