// bootstrap/progress_window.cpp: ProgressDialogProc and the creation of the progress window.
#include "bootstrap/progress_window.h"

#include <cstdint>

#include "bootstrap/resources.h"
#include "platform/windows.h"

namespace bootstrap {
namespace {

using namespace platform;

// Made at WM_INITDIALOG and deleted at WM_DESTROY; 0 while no window exists.
HBRUSH progressBrush = 0;

BOOL CentreWindow(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  // Signed 16-bit arithmetic; the division rounds toward zero, so a window taller than the
  // screen gets a negative position.
  const auto width = static_cast<std::int16_t>(outer.right - outer.left);
  const auto height = static_cast<std::int16_t>(outer.bottom - outer.top);
  const auto x = static_cast<std::int16_t>((GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const auto y = static_cast<std::int16_t>((GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  (void)SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  progressBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  return 0;  // the dialog manager sets no focus
}

BOOL EraseBackground(HWND window, HDC dc) {
  RECT client{};
  GetClientRect(window, &client);
  (void)SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  (void)ExtTextOut(dc, client.left, client.top, ETO_OPAQUE, &client, nullptr, 0, nullptr);
  return 1;
}

}  // namespace

BOOL ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return CentreWindow(window);
    case WM_CTLCOLOR: (void)SetBkMode(wParam, TRANSPARENT); return static_cast<BOOL>(progressBrush);
    case WM_ERASEBKGND: return EraseBackground(window, wParam);
    case WM_DESTROY:
      (void)DeleteObject(progressBrush);
      progressBrush = 0;
      return 0;
    default: return 0;
  }
}

HWND CreateProgressWindow(HINSTANCE instance) {
  const HWND window = CreateDialog(instance, ProgressDialogId, 0, ProgressDialogProc);
  (void)UpdateWindow(window);
  return window;
}

HBRUSH ProgressBrush() { return progressBrush; }

}  // namespace bootstrap
