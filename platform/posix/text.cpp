// platform/posix/text.cpp: MessageBox, which writes the box to stderr and answers OK at once (the
// host has no one to click it). wvsprintf is common to the backends (platform/format.cpp).
#include <cstdio>

#include "platform/windows.h"

namespace platform {
namespace {

MessageBoxObserver boxObserver = nullptr;
void* boxObserverData = nullptr;

}  // namespace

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
  if (boxObserver != nullptr) boxObserver(text, caption, style, boxObserverData);
  return IDOK;
}

void SetMessageBoxObserver(MessageBoxObserver observer, void* userData) {
  boxObserver = observer;
  boxObserverData = userData;
}

}  // namespace platform
