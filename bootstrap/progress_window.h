// bootstrap/progress_window.h: the progress window: a modeless dialog from resource 100, centred
// on the screen, painted once in the button-face colour, showing "Starting setup, please wait.".
// Owns ProgressBrush, made at WM_INITDIALOG and deleted at WM_DESTROY; one window at a time.
#pragma once

#include "platform/wintypes.h"

namespace bootstrap {

// The dialog procedure: WM_INITDIALOG centres the window and makes the brush, WM_CTLCOLOR sets
// a transparent text background and answers the brush (for the dialog and every control alike),
// WM_ERASEBKGND fills the client area in the button-face colour, WM_DESTROY deletes the brush.
// Every other message: 0.
platform::BOOL ProgressDialogProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                  platform::LPARAM lParam);
// CreateDialog of resource 100 with ProgressDialogProc, then UpdateWindow; 0 when there is no
// window (the run goes on without one).
[[nodiscard]] platform::HWND CreateProgressWindow(platform::HINSTANCE instance);
// The brush of the window while it exists, else 0.
[[nodiscard]] platform::HBRUSH ProgressBrush();

}  // namespace bootstrap
