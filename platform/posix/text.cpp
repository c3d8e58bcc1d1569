// platform/posix/text.cpp: MessageBox, which writes the box to stderr and answers OK at once (the
// host has no one to click it). wvsprintf is common to the backends (platform/format.cpp).
#include <cstdio>

#include "platform/posix/state.h"
#include "platform/windows.h"

namespace platform {

// ---- MessageBox -----------------------------------------------------------------------------------------
int MessageBox(HWND, const char* text, const char* caption, UINT style) {
  std::fprintf(stderr, "%s\n", caption == nullptr ? "" : caption);
  for (const char* p = text == nullptr ? "" : text; *p != '\0'; ++p) {
    if (*p == '\r') {
      std::fputc('\n', stderr);
      if (p[1] == '\n') ++p;
    } else {
      std::fputc(*p, stderr);
    }
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
  const BackendState& state = Backend();
  if (state.boxObserver != nullptr) state.boxObserver(text, caption, style, state.boxObserverData);
  return IDOK;
}

void SetMessageBoxObserver(MessageBoxObserver observer, void* userData) {
  Backend().boxObserver = observer;
  Backend().boxObserverData = userData;
}

}  // namespace platform
