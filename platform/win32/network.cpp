// platform/win32/network.cpp: WNetAddConnection and WNetCancelConnection by their Windows calls
// (mpr), with Windows' answers turned into the WN_ codes of the 3.x services.
#include "platform/win32/windows_api.h"

#include "platform/dos_names.h"
#include "platform/network.h"
#include "platform/win32/network_codes.h"
#include "platform/win32/state.h"

namespace platform {

// Several Windows codes share one answer, and a code not listed becomes WN_NET_ERROR: 1222, for
// one, ends there.
UINT WNetCodeOf(std::uint32_t windowsCode) {
  switch (windowsCode) {
    case NO_ERROR: return WN_SUCCESS;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PROVIDER: return WN_BAD_NETNAME;
    case ERROR_BAD_DEVICE:
    case ERROR_INVALID_DRIVE: return WN_BAD_LOCALNAME;
    case ERROR_ALREADY_ASSIGNED:
    case ERROR_DEVICE_ALREADY_REMEMBERED: return WN_ALREADY_CONNECTED;
    case ERROR_NOT_CONNECTED: return WN_NOT_CONNECTED;
    case ERROR_INVALID_ADDRESS:
    case ERROR_INVALID_PARAMETER: return WN_BAD_POINTER;
    default: return WN_NET_ERROR;  // no network, a refused password, files open, ...
  }
}

// The path and the local name are checked before Windows is asked; the password is passed on as it
// is, null included.
UINT WNetAddConnection(const char* netPath, const char* password, const char* localName) {
  if (netPath == nullptr || localName == nullptr) return WN_BAD_POINTER;
  const int drive = DriveOfLocalName(localName);
  if (drive < 0) return WN_BAD_LOCALNAME;
  const UINT answer = WNetCodeOf(::WNetAddConnectionA(netPath, password, localName));
  // The drive is marked only after a success, so a refused connection leaves its mark as it was.
  if (answer == WN_SUCCESS) Backend().connected[static_cast<std::size_t>(drive)] = true;
  return answer;
}

// A name that is no drive is answered here, without a call to Windows.
UINT WNetCancelConnection(const char* name, BOOL force) {
  const int drive = DriveOfLocalName(name);
  if (drive < 0) return WN_NOT_CONNECTED;
  const UINT answer = WNetCodeOf(::WNetCancelConnectionA(name, force != 0 ? TRUE : FALSE));
  // A cancel that Windows refuses, for instance because files are open, keeps the drive marked as
  // connected.
  if (answer == WN_SUCCESS) Backend().connected[static_cast<std::size_t>(drive)] = false;
  return answer;
}

}  // namespace platform
