// platform/win32/text.cpp: MessageBox, the real one: it blocks until the user (or a test that
// finds the box and presses OK) closes it. A carriage return in the text starts a new line.
#include "platform/win32/windows_api.h"

#include "platform/win32/state.h"
#include "platform/windows.h"

namespace platform {

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  BackendState& state = Backend();
  if (state.boxObserver != nullptr) state.boxObserver(text, caption, style, state.boxObserverData);
  return ::MessageBoxA(RealWindow(owner), text, caption, style);
}

void SetMessageBoxObserver(MessageBoxObserver observer, void* userData) {
  Backend().boxObserver = observer;
  Backend().boxObserverData = userData;
}

}  // namespace platform
