// platform/machine_thread.h: the machine belongs to one thread. Its services (the DOS layer
// first of all: handles, searches, the current drive, the last error) share state that is not
// reentrant, so a second thread that strays onto them would race the first one silently. In
// debug and sanitizer builds every reach for the backend's state checks that it comes from the
// thread that started the machine (or, before any start, the first thread that used it), and
// stops the program with a message on stderr otherwise. An abort, rather than an error code:
// a stray worker usually swallows an error as an ordinary failed file, while an abort stops at
// the stray call, with the caller on the stack. Release builds do no check.
#pragma once

namespace platform {

#ifdef NDEBUG
inline void RequireMachineThread() {}
inline void ForgetMachineThread() {}
#else
// Claims the machine for this thread when no thread has it; aborts when another thread has it.
void RequireMachineThread();
// A reset machine belongs to no thread until one uses it again.
void ForgetMachineThread();
#endif

}  // namespace platform
