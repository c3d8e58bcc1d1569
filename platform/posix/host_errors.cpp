// platform/posix/host_errors.cpp: the one mapping of a host errno to a DOS error code, the faults a
// test arms on the host calls, and the record of a service's success.
#include <cerrno>

#include "platform/posix/state.h"

namespace platform {

DosError DosErrorFromErrno(int error, HostCall call) {
  Backend().lastErrno = error;
  switch (error) {
    case ENOENT: return call == HostCall::MakeDir || call == HostCall::RemoveDir ? DosPathNotFound : DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosPathNotFound;
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    case EBADF: return DosInvalidHandle;
    case EXDEV: return DosNotSameDevice;
    case EROFS: return DosWriteProtected;
    case EINVAL: return call == HostCall::Seek ? DosSeekError : DosAccessDenied;
    case EIO: return call == HostCall::Read || call == HostCall::ReadDir ? DosReadFault : DosWriteFault;
    case ENOSPC:
    case EDQUOT: return call == HostCall::Write ? DosWriteFault : DosAccessDenied;
    default: return DosAccessDenied;  // EACCES, EPERM, EEXIST, ENOTEMPTY, EISDIR, EBUSY, ...
  }
}

bool Faulted(HostCall call) {
  Fault& fault = Backend().faults[static_cast<std::size_t>(call)];
  if (fault.countdown == 0 || --fault.countdown != 0) return false;
  errno = fault.error;
  return true;
}

DosError Succeed() {
  Backend().lastErrno = 0;
  return DosOk;
}

}  // namespace platform
