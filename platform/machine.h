// platform/machine.h: the start and the reset of the whole machine, the same two calls on every
// backend. The machine's state (files, searches, drives, windows, GDI objects, the message queue,
// started programs, network connections) has one owner per backend; these calls reach all of it.
// The machine belongs to the thread that starts it (checked in debug builds, machine_thread.h).
#pragma once

#include <span>

#include "platform/windows.h"

namespace platform {

// Brings the machine up for the program and starts its task: the backend's own configuration,
// the task's command-line text (what followed the program's name), its resources and its quit
// handling. False, with the reason on stderr, when the task cannot start.
[[nodiscard]] bool StartMachine(int argc, char** argv, std::span<const Resource> resources);

// Returns every piece of the machine's state to that of a fresh process before StartMachine:
// open files and searches closed, windows destroyed, GDI objects deleted, the queue emptied,
// started instances and connections forgotten (their programs are left alone). Between tests.
void ResetMachine();

}  // namespace platform
