// platform/posix/queue.cpp: the message queue of the program's one task: posted messages in a small
// ring, the quit flag, and the quit signals. SIGINT, SIGTERM and SIGHUP become WM_QUIT and are
// passed on to the started programs, unless the program was started with that signal ignored;
// SIGCHLD only wakes a waiting PeekMessage, so that the end of a started program is noticed at
// once rather than at the end of a wait. SIGPIPE is ignored, so that a window line or message
// box written to a stderr nobody reads fails instead of ending the run; started programs get it
// back as the program found it.
#include <poll.h>
#include <signal.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <iterator>

#include "platform/kernel.h"
#include "platform/posix/services_internal.h"
#include "platform/posix/state.h"
#include "platform/windows.h"

namespace platform {
namespace {

// How long PeekMessage waits on an empty queue: short enough that a polling caller answers
// quickly, long enough that its loop costs next to no processor time.
inline constexpr long EmptyQueueWaitNanoseconds = 10'000'000;

// The one thing a signal handler sets: a handler may store only into a lock-free object of its
// own, never into the machine's record, which the interrupted code may be changing.
volatile std::sig_atomic_t pendingSignal = 0;

// The quit signals, and how the program found them at its first InstallQuitSignals: one that was
// ignored then (as nohup or a background start leaves SIGHUP or SIGINT) stays ignored, for the
// program and, through exec, for the programs it starts. These stay apart from the machine's
// record too: they describe the process as it was started, which a reset of the machine does
// not undo (read again after the first install, they would answer this layer's own handlers),
// and a forked child reads them before exec, where only async-signal-safe work is allowed.
constexpr int QuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
bool signalsFound = false;
bool quitSignalIgnored[std::size(QuitSignals)] = {};
struct sigaction foundPipeAction {};

void OnQuitSignal(int signal) { pendingSignal = signal; }

void OnChildSignal(int) {}

bool InFilter(const MSG& message, HWND window, UINT filterMin, UINT filterMax) {
  if (window != 0 && message.hwnd != window) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return message.message >= filterMin && message.message <= filterMax;
}

// A signal that arrived becomes the quit request, once, and goes on to the started programs.
void TakeSignal() {
  const int signal = pendingSignal;
  if (signal == 0) return;
  pendingSignal = 0;
  PassSignalToPrograms(signal);
  Backend().quitPosted = true;
  Backend().quitCode = 128 + signal;
}

bool TakePosted(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT flags) {
  BackendState& state = Backend();
  for (std::size_t i = 0; i < state.queueCount; ++i) {
    const std::size_t slot = (state.queueHead + i) % QueueCapacity;
    if (!InFilter(state.queue[slot], window, filterMin, filterMax)) continue;
    *message = state.queue[slot];
    if ((flags & PM_REMOVE) == 0) return true;
    // Close the gap so the ring keeps the order of what is left.
    for (std::size_t j = i; j + 1 < state.queueCount; ++j) {
      state.queue[(state.queueHead + j) % QueueCapacity] = state.queue[(state.queueHead + j + 1) % QueueCapacity];
    }
    --state.queueCount;
    return true;
  }
  return false;
}

bool TakeQuit(MSG* message, UINT filterMin, UINT filterMax, UINT flags) {
  TakeSignal();
  BackendState& state = Backend();
  if (!state.quitPosted) return false;
  const MSG quit{0, WM_QUIT, static_cast<WPARAM>(state.quitCode), 0, GetCurrentTime(), POINT{0, 0}};
  if (!InFilter(quit, 0, filterMin, filterMax)) return false;
  *message = quit;
  if ((flags & PM_REMOVE) != 0) state.quitPosted = false;
  return true;
}

void WaitBriefly() {
  if (pendingSignal != 0) return;
  const timespec wait{0, EmptyQueueWaitNanoseconds};
  // A signal (a quit request, or SIGCHLD at a started program's end) ends the wait early.
  (void)ppoll(nullptr, 0, &wait, nullptr);
}

}  // namespace

// ---- PeekMessage ------------------------------------------------------------------------------------------
BOOL PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT flags) {
  GiveUpRegistryTurn();  // a yield: other tasks may look at the loaded modules now
  if (message == nullptr) return 0;
  if (TakePosted(message, window, filterMin, filterMax, flags)) return 1;
  if (TakeQuit(message, filterMin, filterMax, flags)) return 1;
  WaitBriefly();
  return TakeQuit(message, filterMin, filterMax, flags) ? 1 : 0;
}

BOOL TranslateMessage(const MSG*) { return 0; }

std::int32_t DispatchMessage(const MSG* message) {
  if (message == nullptr || message->hwnd == 0) return 0;
  return DeliverMessage(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  BackendState& state = Backend();
  if (state.queueCount == QueueCapacity) return 0;
  state.queue[(state.queueHead + state.queueCount) % QueueCapacity] =
      MSG{window, message, wParam, lParam, GetCurrentTime(), POINT{0, 0}};
  ++state.queueCount;
  return 1;
}

void PostQuitMessage(int exitCode) {
  Backend().quitPosted = true;
  Backend().quitCode = exitCode;
}

void InstallQuitSignals() {
  if (!signalsFound) {
    for (std::size_t i = 0; i < std::size(QuitSignals); ++i) {
      struct sigaction found {};
      quitSignalIgnored[i] = sigaction(QuitSignals[i], nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
    }
    (void)sigaction(SIGPIPE, nullptr, &foundPipeAction);
    signalsFound = true;
  }
  struct sigaction quit {};
  quit.sa_handler = OnQuitSignal;
  sigemptyset(&quit.sa_mask);
  quit.sa_flags = SA_RESTART;  // file services go on; only the wait is cut short
  for (std::size_t i = 0; i < std::size(QuitSignals); ++i) {
    if (!quitSignalIgnored[i]) (void)sigaction(QuitSignals[i], &quit, nullptr);
  }
  struct sigaction child {};
  child.sa_handler = OnChildSignal;
  sigemptyset(&child.sa_mask);
  child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  (void)sigaction(SIGCHLD, &child, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)sigaction(SIGPIPE, &ignore, nullptr);
}

void RestoreSignalsForProgram() {
  // Caught signals fall back to their defaults at exec by themselves; an ignored one would not.
  if (signalsFound) (void)sigaction(SIGPIPE, &foundPipeAction, nullptr);
}

void ForgetPendingSignal() { pendingSignal = 0; }

}  // namespace platform
