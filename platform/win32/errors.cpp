// platform/win32/errors.cpp: the Windows error codes of the file and directory calls turned into
// the DOS answers of the host contract. Windows' codes 1 to 32 are DOS's own; the others that
// the services meet are mapped here, and an unknown one answers 5 (access denied).
#include "platform/win32/windows_api.h"

#include "platform/win32/state.h"

namespace platform {

DosError DosErrorOf(::DWORD windowsError) {
  switch (windowsError) {
    case ERROR_SUCCESS: return DosOk;
    case ERROR_ALREADY_EXISTS:  // 183: make directory or rename onto a name that exists
    case ERROR_FILE_EXISTS:     // 80
    case ERROR_DIR_NOT_EMPTY:   // 145
      return DosAccessDenied;
    case ERROR_INVALID_NAME:  // 123: the last component is no valid name
      return DosFileNotFound;
    case ERROR_BAD_PATHNAME:          // 161
    case ERROR_FILENAME_EXCED_RANGE:  // 206
    case ERROR_BAD_NETPATH:           // 53
    case ERROR_BAD_NET_NAME:          // 67
    case ERROR_DIRECTORY:             // 267: a file where a directory is needed
      return DosPathNotFound;
    case ERROR_DISK_FULL:         // 112: only a write turns it into a short count
    case ERROR_HANDLE_DISK_FULL:  // 39
      return DosAccessDenied;
    case ERROR_NEGATIVE_SEEK:  // 131
      return DosSeekError;
    default: return windowsError >= 1 && windowsError <= 32 ? static_cast<DosError>(windowsError) : DosAccessDenied;
  }
}

DosError LastWindowsError() { return DosErrorOf(::GetLastError()); }

}  // namespace platform
