// platform/machine_thread.cpp: the check that the machine's services run on the machine's thread.
#include "platform/machine_thread.h"

#ifndef NDEBUG

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {
namespace {

// Read by any thread that calls a service, stray ones included, so it is atomic and stands
// apart from the backend's record (which is what the check keeps those threads away from).
std::atomic<std::thread::id> machineThread{};

}  // namespace

void RequireMachineThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id owner{};
  if (machineThread.compare_exchange_strong(owner, self) || owner == self) return;
  std::fputs(
      "setup16: a service of the machine (the DOS layer) was called from a thread other than the one "
      "that started the machine; its state is not reentrant, so only that thread may call it\n",
      stderr);
  std::abort();
}

void ForgetMachineThread() { machineThread.store(std::thread::id{}); }

}  // namespace platform

#endif
