// platform/posix/network.cpp: WNetAddConnection and WNetCancelConnection over the host's share table:
// a connection maps the letter to the share's root folder in the drive table.
#include <sys/stat.h>

#include <array>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/network.h"
#include "platform/posix/host.h"
#include "platform/posix/state.h"

namespace platform {
namespace {

bool IsHostDirectory(const char* hostPath) {
  struct stat status {};
  return stat(hostPath, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// ---- WNetAddConnection -------------------------------------------------------------------------------
UINT WNetAddConnection(const char* netPath, const char* password, const char* localName) {
  if (netPath == nullptr || password == nullptr || localName == nullptr) return WN_BAD_POINTER;
  const int drive = DriveOfLocalName(localName);
  if (drive < 0) return WN_BAD_LOCALNAME;
  const char letter = static_cast<char>('A' + drive);
  if (Backend().connected[static_cast<std::size_t>(drive)] || HostDriveFolder(letter) != nullptr) {
    return WN_ALREADY_CONNECTED;
  }
  if (netPath[0] != '\\' || netPath[1] != '\\') return WN_BAD_NETNAME;
  const char* shareFolder = HostShareFolder(netPath);
  if (shareFolder == nullptr) return WN_BAD_NETNAME;

  // The directory below the share must exist; a trailing backslash does not count.
  std::array<char, 256> directory{};
  const std::size_t length = std::strlen(netPath);
  if (length >= directory.size()) return WN_BAD_NETNAME;
  std::memcpy(directory.data(), netPath, length + 1);
  if (length > 2 && directory[length - 1] == '\\') directory[length - 1] = '\0';
  HostPath hostDirectory{};
  bool exists = false;
  if (HostResolvePath(directory.data(), hostDirectory, &exists) != DosOk || !exists ||
      !IsHostDirectory(hostDirectory.data())) {
    return WN_BAD_NETNAME;
  }
  if (!HostMapDrive(letter, shareFolder)) return WN_NET_ERROR;
  Backend().connected[static_cast<std::size_t>(drive)] = true;
  return WN_SUCCESS;
}

// ---- WNetCancelConnection ----------------------------------------------------------------------------
UINT WNetCancelConnection(const char* name, BOOL) {
  const int drive = DriveOfLocalName(name);
  if (drive < 0 || !Backend().connected[static_cast<std::size_t>(drive)]) return WN_NOT_CONNECTED;
  // Open files stay usable through their handles, so the force flag changes nothing here.
  HostUnmapDrive(static_cast<char>('A' + drive));
  Backend().connected[static_cast<std::size_t>(drive)] = false;
  return WN_SUCCESS;
}

}  // namespace platform
