// platform/win32/text.cpp: MessageBox, the real one: it blocks until the user (or a test that
// finds the box and presses OK) closes it. A carriage return in the text starts a new line.
#include "platform/win32/windows_api.h"

#include "platform/win32/state.h"
#include "platform/windows.h"

namespace platform {

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  Win32State& machine = Machine();
  if (machine.boxObserver != nullptr) machine.boxObserver(text, caption, style, machine.boxObserverData);
  return ::MessageBoxA(RealWindow(owner), text, caption, style);
}

void SetMessageBoxObserver(MessageBoxObserver observer, void* userData) {
  Machine().boxObserver = observer;
  Machine().boxObserverData = userData;
}

}  // namespace platform
