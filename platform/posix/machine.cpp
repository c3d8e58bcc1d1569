// platform/posix/machine.cpp: the start and the one reset of the emulated machine: the host
// settings and the task at start, and every service's state back to a fresh process.
#include "platform/machine.h"

#include "platform/posix/host.h"
#include "platform/posix/host_state.h"
#include "platform/posix/services_internal.h"
#include "platform/programs.h"

namespace platform {

bool StartMachine(int argc, char** argv, std::span<const Resource> resources) {
  return HostStartUp() && StartTask(argc, argv, resources);
}

void ResetMachine() {
  // Programs first: their registry lives under the prefix, which the host state still holds.
  ResetPrograms();
  ResetWindows();
  ResetMessageQueue();
  ResetNetwork();
  CloseAllFiles();
  Host() = HostState{};
}

}  // namespace platform
