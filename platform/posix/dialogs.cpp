// platform/posix/dialogs.cpp: the window table and the dialog manager: windows built from Windows
// 3.x dialog templates (read by platform/dialog_template.cpp), dialog units turned into pixels,
// the dialog procedure run as Windows runs it, and a shown dialog's static texts written to
// stderr as one line.
// Approximations: there is no caption bar, menu or font metrics; base units are fixed at 8 x 16
// pixels and every framed window has a frame of 3 pixels on each side.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dialog_template.h"
#include "platform/posix/host.h"
#include "platform/posix/services_internal.h"
#include "platform/posix/state.h"
#include "platform/windows.h"

namespace platform {
namespace {

inline constexpr int BaseUnitX = 8;   // pixels per 4 horizontal dialog units
inline constexpr int BaseUnitY = 16;  // pixels per 8 vertical dialog units
inline constexpr int FramePixels = 3;
inline constexpr std::uint8_t StaticClass = 0x82;  // the predefined class codes 0x80..0x85
inline constexpr HWND LastWindowHandle = 0x7FFF;

WindowEntry* FindWindow(HWND handle) {
  if (handle == 0) return nullptr;
  for (WindowEntry& window : Backend().windows) {
    if (window.handle == handle) return &window;
  }
  return nullptr;
}

std::size_t FreeSlots() {
  std::size_t count = 0;
  for (const WindowEntry& window : Backend().windows) count += window.handle == 0 ? 1 : 0;
  return count;
}

// The next handle of the counter that no window holds: after the counter wraps, a handle still
// in use is skipped, so that a handle never names two windows.
HWND TakeWindowHandle() {
  for (;;) {
    HWND& next = Backend().nextWindowHandle;
    const HWND handle = next;
    next = next == LastWindowHandle ? FirstWindowHandle : static_cast<HWND>(next + 1);
    if (FindWindow(handle) == nullptr) return handle;
  }
}

WindowEntry* NewWindow() {
  for (WindowEntry& window : Backend().windows) {
    if (window.handle != 0) continue;
    window = WindowEntry{};
    window.handle = TakeWindowHandle();
    return &window;
  }
  return nullptr;
}

BOOL SendToDialog(const WindowEntry& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return dialog.dialogProc == nullptr ? 0 : dialog.dialogProc(dialog.handle, message, wParam, lParam);
}

int UnitsToPixelsX(std::int16_t units) { return units * BaseUnitX / 4; }
int UnitsToPixelsY(std::int16_t units) { return units * BaseUnitY / 8; }

std::int16_t Pixels(int value) { return static_cast<std::int16_t>(value); }

// An icon group of the program: the size of its first image, or false when there is none.
bool IconGroupSize(ResourceId id, int& width, int& height) {
  const std::span<const std::uint8_t> group = FindResource(RT_GROUP_ICON, id);
  // 6-byte header (reserved 0, type 1, count), then 14-byte entries: width, height, colours,
  // reserved, planes, bit count, bytes in resource, and the number of the RT_ICON resource.
  if (group.size() < 6 + 14 || group[2] != 1 || group[3] != 0 || (group[4] | group[5]) == 0) return false;
  const ResourceId imageId = static_cast<ResourceId>(group[6 + 12] | (group[6 + 13] << 8));
  if (FindResource(RT_ICON, imageId).empty()) return false;
  width = group[6] == 0 ? 256 : group[6];
  height = group[7] == 0 ? 256 : group[7];
  return true;
}

// Makes the control of one template item below `dialog`.
bool MakeControl(const DialogItem& item, const WindowEntry& dialog) {
  WindowEntry* control = NewWindow();
  if (control == nullptr) return false;
  control->parent = dialog.handle;  // from here on, freeing the dialog frees the control
  control->id = item.id;
  control->style = item.style;
  // Registered classes do not exist on the host; a control of a class by name is kept as a
  // plain static.
  control->controlClass = item.classCode == 0 ? StaticClass : item.classCode;
  if (item.textIsOrdinal) {
    control->iconId = item.ordinal;
    control->text[0] = '\0';
  } else {
    control->text = item.text;
  }
  int width = UnitsToPixelsX(item.cx);
  int height = UnitsToPixelsY(item.cy);
  const bool isIcon = control->controlClass == StaticClass && (item.style & 0x0Fu) == SS_ICON;
  if (isIcon && !IconGroupSize(control->iconId, width, height)) control->iconId = 0;
  if (isIcon) control->text[0] = '\0';
  const int left = dialog.rect.left + FramePixels + UnitsToPixelsX(item.x);
  const int top = dialog.rect.top + FramePixels + UnitsToPixelsY(item.y);
  control->rect = RECT{Pixels(left), Pixels(top), Pixels(left + width), Pixels(top + height)};
  control->clientWidth = Pixels(width);
  control->clientHeight = Pixels(height);
  return true;
}

// Makes the dialog window of a template; the controls follow.
WindowEntry* MakeDialog(const DialogTemplate& layout) {
  if (FreeSlots() < std::size_t{layout.itemCount} + 1) return nullptr;
  WindowEntry* dialog = NewWindow();
  dialog->style = layout.style;
  dialog->text = layout.caption;
  const int frame = (layout.style & (WS_BORDER | WS_THICKFRAME | DS_MODALFRAME)) != 0 ? FramePixels : 0;
  const int width = UnitsToPixelsX(layout.cx) + 2 * frame;
  const int height = UnitsToPixelsY(layout.cy) + 2 * frame;
  const int left = UnitsToPixelsX(layout.x);
  const int top = UnitsToPixelsY(layout.y);
  dialog->rect = RECT{Pixels(left), Pixels(top), Pixels(left + width), Pixels(top + height)};
  dialog->clientWidth = Pixels(UnitsToPixelsX(layout.cx));
  dialog->clientHeight = Pixels(UnitsToPixelsY(layout.cy));
  return dialog;
}

void FreeWindowAndControls(WindowEntry& dialog) {
  for (WindowEntry& window : Backend().windows) {
    if (window.handle != 0 && window.parent == dialog.handle) window = WindowEntry{};
  }
  dialog = WindowEntry{};
}

// ---- Painting ---------------------------------------------------------------------------------------
std::uint16_t CtlColorType(const WindowEntry& control) {
  switch (control.controlClass) {
    case 0x80: return 3;  // CTLCOLOR_BTN
    case 0x81: return 1;  // CTLCOLOR_EDIT
    case 0x83: return 2;  // CTLCOLOR_LISTBOX
    case 0x84: return 5;  // CTLCOLOR_SCROLLBAR
    default: return CTLCOLOR_STATIC;
  }
}

// The shown dialog on stderr: its static texts, in template order, as one line.
void WriteDialogLine(WindowEntry& dialog) {
  std::array<char, 512> line{};
  std::size_t length = 0;
  for (const WindowEntry& control : Backend().windows) {
    if (control.handle == 0 || control.parent != dialog.handle || control.text[0] == '\0') continue;
    const int written =
        std::snprintf(line.data() + length, line.size() - length, "%s%s", length == 0 ? "" : "  ", control.text.data());
    if (written < 0) break;
    length = std::min(line.size() - 1, length + static_cast<std::size_t>(written));
  }
  if (length == 0) return;
  // On a terminal the line stays open so that destroying the window can erase it.
  dialog.lineOnTerminal = isatty(STDERR_FILENO) == 1;
  std::fprintf(stderr, dialog.lineOnTerminal ? "[%s]" : "[%s]\n", line.data());
  std::fflush(stderr);
}

void PaintDialog(WindowEntry& dialog) {
  const HWND handle = dialog.handle;
  const HDC dc = GetDC(handle);
  (void)SendToDialog(dialog, WM_CTLCOLOR, dc, MakeLong(handle, CTLCOLOR_DLG));
  (void)SendToDialog(dialog, WM_ERASEBKGND, dc, 0);
  for (const WindowEntry& control : Backend().windows) {
    if (FindWindow(handle) == nullptr) break;  // the procedure destroyed its window
    if (control.handle == 0 || control.parent != handle) continue;
    (void)SendToDialog(dialog, WM_CTLCOLOR, dc, MakeLong(control.handle, CtlColorType(control)));
  }
  (void)ReleaseDC(handle, dc);
  if (FindWindow(handle) != nullptr) WriteDialogLine(dialog);
}

}  // namespace

// ---- Resources and the screen ---------------------------------------------------------------------------
void SetResourceTable(std::span<const Resource> resources) { Backend().resources = resources; }

std::span<const std::uint8_t> FindResource(std::uint16_t type, ResourceId id) {
  for (const Resource& resource : Backend().resources) {
    if (resource.type == type && resource.id == id) return resource.bytes;
  }
  return {};
}

int GetSystemMetrics(int index) {
  const ScreenSize screen = HostScreenSize();
  switch (index) {
    case SM_CXSCREEN: return screen.width;
    case SM_CYSCREEN: return screen.height;
    default: return 0;
  }
}

// ---- CreateDialog -------------------------------------------------------------------------------------
HWND CreateDialogIndirect(HINSTANCE, std::span<const std::uint8_t> dialogTemplate, HWND, DLGPROC dialogProc) {
  static DialogTemplate layout;  // large for a stack; the dialog manager is not reentrant
  if (!ReadDialogTemplate(dialogTemplate, layout)) return 0;
  WindowEntry* dialog = MakeDialog(layout);
  if (dialog == nullptr) return 0;
  dialog->dialogProc = dialogProc;
  for (std::uint8_t item = 0; item < layout.itemCount; ++item) {
    if (!MakeControl(layout.items[item], *dialog)) {
      FreeWindowAndControls(*dialog);
      return 0;
    }
  }
  const HWND handle = dialog->handle;
  const HWND firstControl = GetDialogControl(handle, 0);
  (void)SendToDialog(*dialog, WM_INITDIALOG, firstControl, 0);
  dialog = FindWindow(handle);
  if (dialog != nullptr && (dialog->style & WS_VISIBLE) != 0) PaintDialog(*dialog);
  return FindWindow(handle) == nullptr ? 0 : handle;
}

HWND CreateDialog(HINSTANCE instance, ResourceId templateId, HWND owner, DLGPROC dialogProc) {
  const std::span<const std::uint8_t> bytes = FindResource(RT_DIALOG, templateId);
  if (bytes.empty()) return 0;
  return CreateDialogIndirect(instance, bytes, owner, dialogProc);
}

BOOL UpdateWindow(HWND window) { return FindWindow(window) == nullptr ? 0 : 1; }

BOOL DestroyWindow(HWND window) {
  WindowEntry* found = FindWindow(window);
  if (found == nullptr) return 0;
  if (found->parent != 0) {
    *found = WindowEntry{};
    return 1;
  }
  if (found->destroying) return 0;  // a procedure that destroys its window on WM_DESTROY
  found->destroying = true;
  (void)SendToDialog(*found, WM_DESTROY, 0, 0);
  found = FindWindow(window);
  if (found == nullptr) return 1;
  if (found->lineOnTerminal) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }
  FreeWindowAndControls(*found);
  return 1;
}

BOOL IsWindow(HWND window) { return FindWindow(window) == nullptr ? 0 : 1; }

void GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return;
  const WindowEntry* found = FindWindow(window);
  *rect = found == nullptr ? RECT{0, 0, 0, 0} : found->rect;
}

void GetClientRect(HWND window, RECT* rect) {
  if (rect == nullptr) return;
  const WindowEntry* found = FindWindow(window);
  *rect = found == nullptr ? RECT{0, 0, 0, 0} : RECT{0, 0, found->clientWidth, found->clientHeight};
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  WindowEntry* found = FindWindow(window);
  if (found == nullptr) return 0;
  if ((flags & SWP_NOSIZE) == 0) {
    found->clientWidth = Pixels(found->clientWidth + width - (found->rect.right - found->rect.left));
    found->clientHeight = Pixels(found->clientHeight + height - (found->rect.bottom - found->rect.top));
    found->rect.right = Pixels(found->rect.left + width);
    found->rect.bottom = Pixels(found->rect.top + height);
  }
  if ((flags & SWP_NOMOVE) == 0) {
    const int dx = x - found->rect.left;
    const int dy = y - found->rect.top;
    for (WindowEntry& moved : Backend().windows) {
      if (moved.handle == 0 || (moved.handle != window && moved.parent != window)) continue;
      moved.rect = RECT{Pixels(moved.rect.left + dx), Pixels(moved.rect.top + dy), Pixels(moved.rect.right + dx),
                        Pixels(moved.rect.bottom + dy)};
    }
  }
  return 1;
}

HWND GetDialogControl(HWND dialog, int index) {
  if (dialog == 0) return 0;
  // A dialog's controls take the first free slots one after the other as the template names
  // them, so the table order is the template order (their handles are not, once the counter
  // has wrapped).
  int position = 0;
  for (const WindowEntry& window : Backend().windows) {
    if (window.handle == 0 || window.parent != dialog) continue;
    if (position++ == index) return window.handle;
  }
  return 0;
}

const char* WindowText(HWND window) {
  const WindowEntry* found = FindWindow(window);
  return found == nullptr ? nullptr : found->text.data();
}

std::int32_t DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const WindowEntry* found = FindWindow(window);
  if (found == nullptr || found->parent != 0) return 0;  // controls have no procedure of ours
  return SendToDialog(*found, message, wParam, lParam);
}

// ---- Cursor -----------------------------------------------------------------------------------------
HCURSOR LoadCursor(HINSTANCE instance, ResourceId cursor) {
  // Only the system cursors exist; their handles are their numbers.
  if (instance != 0 || cursor < IDC_ARROW || cursor > 32516) return 0;
  return cursor;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR previous = Backend().cursor;
  Backend().cursor = cursor;
  return previous;
}

HCURSOR GetCursor() { return Backend().cursor; }

}  // namespace platform
