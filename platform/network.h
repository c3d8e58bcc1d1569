// platform/network.h: the Windows 3.x network services: connecting a drive letter to a network
// share and cancelling the connection. A connected letter is a drive that stands for the
// share's root. Process-wide state: the set of letters this process connected.
// Which shares a machine reaches, and how: platform/posix/README.md, platform/win32/README.md.
#pragma once

#include "platform/wintypes.h"

namespace platform {

inline constexpr UINT WN_SUCCESS = 0x0000;
inline constexpr UINT WN_NET_ERROR = 0x0002;
inline constexpr UINT WN_BAD_POINTER = 0x0004;
inline constexpr UINT WN_NOT_CONNECTED = 0x0030;
inline constexpr UINT WN_BAD_NETNAME = 0x0032;
inline constexpr UINT WN_BAD_LOCALNAME = 0x0033;
inline constexpr UINT WN_ALREADY_CONNECTED = 0x0034;

// Connects `localName` ("X:", either case) to the share that `netPath` (\\SERVER\SHARE[\DIR...],
// case-blind, with or without a trailing backslash) names. WN_SUCCESS, else why not:
// WN_BAD_POINTER without a path or a name, WN_BAD_LOCALNAME for a name that is no drive letter,
// WN_ALREADY_CONNECTED for a letter that is a drive or connected, WN_BAD_NETNAME for a share (or
// a directory below it) the machine does not reach.
[[nodiscard]] UINT WNetAddConnection(const char* netPath, const char* password, const char* localName);
// Removes a connected letter's connection; WN_NOT_CONNECTED for a name that is no connected letter.
UINT WNetCancelConnection(const char* name, BOOL force);

}  // namespace platform
