// platform/win32/machine.cpp: the one owner of the Win32 backend's state, the start of the task,
// and the one reset that gives back every Windows object the machine holds.
#include "platform/win32/windows_api.h"

#include "platform/machine.h"
#include "platform/machine_thread.h"
#include "platform/programs.h"
#include "platform/win32/state.h"

namespace platform {

BackendState& Backend() {
  RequireMachineThread();
  static BackendState state;
  return state;
}

bool StartMachine(int argc, char** argv, std::span<const Resource> resources) {
  return StartTask(argc, argv, resources);
}

void ResetMachine() {
  DestroyAllWindows();
  DeleteAllGdiObjects();
  ForgetInstances();
  CloseAllFiles();
  Backend() = BackendState{};
  ForgetMachineThread();
}

}  // namespace platform
