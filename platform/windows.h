// platform/windows.h: the Windows 3.x USER and GDI services of the program: resources,
// the dialog manager (windows built from dialog templates, their dialog procedures run as
// Windows runs them), window rectangles, the screen, solid brushes and device contexts, the
// cursor, the message queue, wvsprintf and MessageBox.
// Process-wide state behind these calls: the window table, the GDI object table, the message
// queue with its quit flag, and the resource table of the running program. Nothing here is
// reentrant, and nothing reads the keyboard or the mouse. Where a window and a box appear, and
// which requests to quit reach the queue: platform/posix/README.md, platform/win32/README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/wintypes.h"

namespace platform {

// ---- Messages, styles and other constants -------------------------------------------------------
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_CTLCOLOR = 0x0019;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_USER = 0x0400;

// The control type of WM_CTLCOLOR (high word of its long parameter).
inline constexpr std::uint16_t CTLCOLOR_DLG = 4;
inline constexpr std::uint16_t CTLCOLOR_STATIC = 6;

inline constexpr std::uint32_t WS_POPUP = 0x80000000u;
inline constexpr std::uint32_t WS_CHILD = 0x40000000u;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr std::uint32_t WS_BORDER = 0x00800000u;
inline constexpr std::uint32_t WS_GROUP = 0x00020000u;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000u;
inline constexpr std::uint32_t DS_SETFONT = 0x40u;
inline constexpr std::uint32_t DS_MODALFRAME = 0x80u;
inline constexpr std::uint32_t SS_LEFT = 0x0u;
inline constexpr std::uint32_t SS_ICON = 0x3u;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int COLOR_BTNFACE = 15;

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT ETO_OPAQUE = 0x0002;

inline constexpr ResourceId IDC_ARROW = 32512;
inline constexpr ResourceId IDC_WAIT = 32514;

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr int IDOK = 1;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// ---- Resources ----------------------------------------------------------------------------------
// The resources of the running program, as its executable would carry them: raw bytes by type
// and number. The program hands its table over at start-up (StartTask); it must outlive the run.
inline constexpr std::uint16_t RT_ICON = 3;
inline constexpr std::uint16_t RT_DIALOG = 5;
inline constexpr std::uint16_t RT_GROUP_ICON = 14;
struct Resource {
  std::uint16_t type;
  ResourceId id;
  std::span<const std::uint8_t> bytes;
};
void SetResourceTable(std::span<const Resource> resources);
// The bytes of a resource, or an empty span when there is none.
[[nodiscard]] std::span<const std::uint8_t> FindResource(std::uint16_t type, ResourceId id);

// ---- Dialogs and windows ------------------------------------------------------------------------
// CreateDialog: builds a modeless dialog from the program's dialog resource, sends
// WM_INITDIALOG, and when the template is WS_VISIBLE shows and paints it (WM_CTLCOLOR for the
// dialog, WM_ERASEBKGND, WM_CTLCOLOR for each control). 0 when the template is missing or
// malformed, or the window table is full. CreateDialogIndirect takes the template bytes.
[[nodiscard]] HWND CreateDialog(HINSTANCE instance, ResourceId templateId, HWND owner, DLGPROC dialogProc);
[[nodiscard]] HWND CreateDialogIndirect(HINSTANCE instance, std::span<const std::uint8_t> dialogTemplate, HWND owner,
                                        DLGPROC dialogProc);
// Paints a window whose painting is pending; the dialog manager paints at showing, so this
// finds nothing to do after CreateDialog. False for a handle that is no window.
BOOL UpdateWindow(HWND window);
// Sends WM_DESTROY to the dialog procedure and destroys the window with its controls.
BOOL DestroyWindow(HWND window);
[[nodiscard]] BOOL IsWindow(HWND window);
void GetWindowRect(HWND window, RECT* rect);  // outer rectangle, screen pixels
void GetClientRect(HWND window, RECT* rect);  // 0, 0, client width, client height
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// The control of a dialog by its position in the template (0 = first), for tests and tools;
// 0 when there is none. Windows reaches them by id, which the progress window's controls share.
[[nodiscard]] HWND GetDialogControl(HWND dialog, int index);
// The text of a window (nullptr for no window). A control of SS_ICON shows no text.
[[nodiscard]] const char* WindowText(HWND window);

// ---- Screen, colours, cursor --------------------------------------------------------------------
[[nodiscard]] int GetSystemMetrics(int index);  // SM_CXSCREEN, SM_CYSCREEN: the screen in pixels
[[nodiscard]] COLORREF GetSysColor(int index);
[[nodiscard]] HCURSOR LoadCursor(HINSTANCE instance, ResourceId cursor);  // system cursors only
HCURSOR SetCursor(HCURSOR cursor);                                        // the previous one
[[nodiscard]] HCURSOR GetCursor();

// ---- GDI ----------------------------------------------------------------------------------------
[[nodiscard]] HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HGDIOBJ object);  // false for a handle that is no brush
[[nodiscard]] HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int SetBkMode(HDC dc, int mode);              // the previous mode, 0 for no device context
COLORREF SetBkColor(HDC dc, COLORREF color);  // the previous colour
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT length,
                const int* spacing);
// Brushes and device contexts in existence, so that a test can see that none was left behind.
[[nodiscard]] std::size_t GdiObjectCount();
// The brush that a GDI handle names: its colour, or false when it is no brush.
[[nodiscard]] bool BrushColor(HBRUSH brush, COLORREF* color);
[[nodiscard]] int BkModeOf(HDC dc);  // 0 for no device context

// ---- Message queue ------------------------------------------------------------------------------
// PeekMessage takes the oldest posted message, else WM_QUIT once a quit was posted or a request
// to quit reached the process (InstallQuitSignals). With an empty queue it waits a few
// milliseconds for a message, such a request or a started program's end before it answers
// false, so a polling loop costs next to no processor time.
BOOL PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT flags);
BOOL TranslateMessage(const MSG* message);  // no keyboard: nothing to translate
std::int32_t DispatchMessage(const MSG* message);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);  // false when full
void PostQuitMessage(int exitCode);
// Makes the system's requests to end the program (signals, console events: the backend's
// README says which) arrive as WM_QUIT instead of ending it at once (done by StartTask).
void InstallQuitSignals();

// ---- Text ---------------------------------------------------------------------------------------
// One argument of wvsprintf: %s takes `text`, the numeric conversions `number`.
struct FormatArgument {
  const char* text;
  std::int32_t number;
};
// Formats %s, %c, %d, %i, %u, %x, %X (with an l prefix for 32-bit values; '-', '0' and a width),
// and %%, into `output`, which is always terminated and never overrun. Answers the count of
// characters written, or -1 when the output was cut to fit.
int wvsprintf(std::span<char> output, const char* format, std::span<const FormatArgument> arguments);
// Shows a box of the caption and the text, each CR or CR LF starting a new line, and answers
// IDOK once it is done with (at once where no one can press OK).
int MessageBox(HWND owner, const char* text, const char* caption, UINT style);

// ---- Test seams ---------------------------------------------------------------------------------
// Called when a message box is shown, before MessageBox answers (nullptr: none).
using MessageBoxObserver = void (*)(const char* text, const char* caption, UINT style, void* userData);
void SetMessageBoxObserver(MessageBoxObserver observer, void* userData);

}  // namespace platform
