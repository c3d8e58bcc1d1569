// platform/posix/machine.cpp: the one owner of the emulated machine's state, its start (the host
// settings, then the task), and the one reset of every service's state to a fresh process.
#include "platform/machine.h"
#include "platform/machine_thread.h"

#include "platform/posix/host.h"
#include "platform/posix/services_internal.h"
#include "platform/posix/state.h"
#include "platform/programs.h"

namespace platform {

BackendState& Backend() {
  RequireMachineThread();
  static BackendState state;
  return state;
}

bool StartMachine(int argc, char** argv, std::span<const Resource> resources) {
  return HostStartUp() && StartTask(argc, argv, resources);
}

void ResetMachine() {
  // Programs first: their registry lives under the prefix, which the state still holds.
  LetGoOfPrograms();
  CloseAllFiles();
  ForgetPendingSignal();
  Backend() = BackendState{};
  ForgetMachineThread();
}

}  // namespace platform
