// platform/win32/queue.cpp: the message queue of the program's thread, through Windows' own.
// PeekMessage answers at once when a message waits; on an empty queue it first blocks up to
// 10 ms in MsgWaitForMultipleObjects on the queue and the started programs' processes, so a
// polling loop (the installer wait) costs next to no processor time and still notices a
// program's end at once. Windows has no signals: a console control event (Ctrl+C, Ctrl+Break,
// the console closed, log-off, shut-down) posts WM_QUIT to the program's thread.
#include "platform/win32/windows_api.h"

#include <array>

#include "platform/win32/state.h"
#include "platform/windows.h"

namespace platform {
namespace {

constexpr ::DWORD EmptyQueueWaitMilliseconds = 10;

// The thread whose queue is the task's, set by InstallQuitSignals. It stands apart from the
// machine's record because the console handler reaches it from a thread of its own, and only the
// machine's thread may reach the record.
::DWORD mainThread = 0;

::BOOL WINAPI OnConsoleControl(::DWORD event) {
  // Runs on a thread of its own: the quit goes to the program's thread as a message.
  ::PostThreadMessageW(mainThread, 0x0012, 0, 0);  // WM_QUIT
  // After the console closed, a log-off or a shut-down, Windows ends the process as soon as the
  // handler returns: it returns never, so that the program's thread can still wait for the
  // installer it started and remove the installer's files before it ends the process itself.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

MSG SmallMessage(const ::MSG& real) {
  MSG message{};
  message.hwnd = real.hwnd == nullptr ? 0 : [&] {
    const WindowEntry* entry = FindRealWindow(real.hwnd);
    return entry == nullptr ? HWND{0} : entry->handle;
  }();
  message.message = static_cast<UINT>(real.message);
  message.wParam = static_cast<WPARAM>(real.wParam);
  message.lParam = static_cast<LPARAM>(real.lParam);
  message.time = real.time;
  message.pt = POINT{static_cast<std::int16_t>(real.pt.x), static_cast<std::int16_t>(real.pt.y)};
  return message;
}

bool TakeMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT flags) {
  ::MSG real{};
  if (!::PeekMessageW(&real, RealWindow(window), filterMin, filterMax, flags)) return false;
  Backend().lastMessage = real;
  Backend().lastMessageValid = true;
  if (message != nullptr) *message = SmallMessage(real);
  return true;
}

// The last message PeekMessage took, when `message` is its 16-bit form.
const ::MSG* RealOf(const MSG* message) {
  const BackendState& state = Backend();
  if (message == nullptr || !state.lastMessageValid || state.lastMessage.message != message->message) return nullptr;
  return &state.lastMessage;
}

}  // namespace

BOOL PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT flags) {
  if (TakeMessage(message, window, filterMin, filterMax, flags)) return 1;
  std::array<::HANDLE, MAXIMUM_WAIT_OBJECTS - 1> processes{};
  const std::size_t count = RunningProcesses(processes);
  (void)::MsgWaitForMultipleObjects(static_cast<::DWORD>(count), processes.data(), FALSE, EmptyQueueWaitMilliseconds,
                                    QS_ALLINPUT);
  return TakeMessage(message, window, filterMin, filterMax, flags) ? 1 : 0;
}

BOOL TranslateMessage(const MSG* message) {
  const ::MSG* real = RealOf(message);
  return real != nullptr && ::TranslateMessage(real) ? 1 : 0;
}

std::int32_t DispatchMessage(const MSG* message) {
  const ::MSG* real = RealOf(message);
  return real == nullptr ? 0 : static_cast<std::int32_t>(::DispatchMessageW(real));
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == 0) return ::PostThreadMessageW(::GetCurrentThreadId(), message, wParam, lParam) ? 1 : 0;
  const ::HWND real = RealWindow(window);
  return real != nullptr && ::PostMessageW(real, message, wParam, lParam) ? 1 : 0;
}

void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

void InstallQuitSignals() {
  mainThread = ::GetCurrentThreadId();
  ::MSG none{};
  (void)::PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue now
  (void)::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace platform
