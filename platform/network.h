// platform/network.h: the Windows 3.x network services: connecting a drive letter to a network
// share of SETUP16_SHARES and cancelling the connection. A connected letter is a drive of the
// drive table (platform/posix/host.h) that stands for the share's root folder.
// Process-wide state: the set of letters this process connected.
// Where this says how the host behaves, it describes the POSIX backend (platform/posix/); the
// Windows backend's own behaviour is in platform/win32/README.md.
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
// case-blind, with or without a trailing backslash) names, when the directory below the share
// exists. Refuses a letter that is already a drive or connected, an unknown share and a missing
// directory. The password is not looked at.
[[nodiscard]] UINT WNetAddConnection(const char* netPath, const char* password, const char* localName);
// Removes a letter that this process connected; WN_NOT_CONNECTED for any other name.
UINT WNetCancelConnection(const char* name, BOOL force);

}  // namespace platform
