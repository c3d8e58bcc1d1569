// arcv/shared/host_machine.h: the backend's host services arcv calls (letters mapped to host
// folders, create-new, full-disk writes), from the backend it is built on.
#pragma once

#ifdef _WIN32
#include "platform/win32/host.h"
#else
#include "platform/posix/host.h"
#endif
