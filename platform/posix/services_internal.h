// platform/posix/services_internal.h: the calls between the files of platform/'s Windows services
// (dialogs, GDI, queue, programs, exec) that are no part of the services themselves.
#pragma once

#include <sys/types.h>

#include "platform/wintypes.h"

namespace platform {

// The parts of ResetMachine (machine.cpp) that reach beyond the state record, which it then
// returns to that of a fresh process:
// programs.cpp: gives up the module registry's turn and reaps the started programs that ended
// (the running ones are left alone).
void LetGoOfPrograms();
// queue.cpp: forgets a quit signal not yet taken.
void ForgetPendingSignal();
// dialogs.cpp: hands a dispatched message to the window's procedure; 0 for no window.
std::int32_t DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// queue.cpp: in a forked child before exec: the signals as the program found them at start
// (only async-signal-safe calls).
void RestoreSignalsForProgram();
// programs.cpp: sends a signal to every started program that is still running.
void PassSignalToPrograms(int signal);
// programs.cpp: records a program that exec.cpp started (registering it by module name) and
// answers its instance handle, 0 when the instance table is full.
HINSTANCE RecordStartedProgram(pid_t pid, const char* dosPath);
// programs.cpp: whether another instance can be recorded.
bool InstanceHandlesLeft();
// programs.cpp: a task that yields (PeekMessage) gives up its turn at the module registry.
void GiveUpRegistryTurn();

}  // namespace platform
