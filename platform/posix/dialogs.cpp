// platform/posix/dialogs.cpp: the window table and the dialog manager: Windows 3.x dialog templates
// parsed from their bytes, dialog units turned into pixels, the dialog procedure run as Windows
// runs it, and a shown dialog's static texts written to stderr as one line.
// Approximations: there is no caption bar, menu or font metrics; base units are fixed at 8 x 16
// pixels and every framed window has a frame of 3 pixels on each side.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/posix/host.h"
#include "platform/posix/services_internal.h"
#include "platform/windows.h"

namespace platform {
namespace {

inline constexpr int BaseUnitX = 8;      // pixels per 4 horizontal dialog units
inline constexpr int BaseUnitY = 16;     // pixels per 8 vertical dialog units
inline constexpr int FramePixels = 3;
inline constexpr std::size_t WindowLimit = 16;
inline constexpr std::size_t WindowTextCapacity = 128;
inline constexpr std::uint8_t StaticClass = 0x82;   // the predefined class codes 0x80..0x85
inline constexpr HWND FirstWindowHandle = 0x1000;
inline constexpr HWND LastWindowHandle = 0x7FFF;

struct Window {
    HWND handle;                 // 0 while the slot is free
    HWND parent;                 // the dialog of a control; 0 for a dialog
    std::int16_t id;
    std::uint32_t style;
    std::uint8_t controlClass;   // 0x80..0x85 for a control, 0 for the dialog itself
    RECT rect;                   // outer rectangle in screen pixels
    std::int16_t clientWidth, clientHeight;
    std::array<char, WindowTextCapacity> text;
    ResourceId iconId;           // SS_ICON controls: the icon group shown, 0 for none
    DLGPROC dialogProc;          // dialogs only
    bool lineOnTerminal;         // the dialog's line stands on a terminal, to be erased
    bool destroying;             // WM_DESTROY is being delivered; a nested DestroyWindow is refused
};

std::array<Window, WindowLimit> windows{};
HWND nextWindowHandle = FirstWindowHandle;
HCURSOR currentCursor = 0;
std::span<const Resource> resourceTable;

Window* FindWindow(HWND handle) {
    if (handle == 0) return nullptr;
    for (Window& window : windows) {
        if (window.handle == handle) return &window;
    }
    return nullptr;
}

std::size_t FreeSlots() {
    std::size_t count = 0;
    for (const Window& window : windows) count += window.handle == 0 ? 1 : 0;
    return count;
}

// The next handle of the counter that no window holds: after the counter wraps, a handle still
// in use is skipped, so that a handle never names two windows.
HWND TakeWindowHandle() {
    for (;;) {
        const HWND handle = nextWindowHandle;
        nextWindowHandle = nextWindowHandle == LastWindowHandle ? FirstWindowHandle
                                                                : static_cast<HWND>(nextWindowHandle + 1);
        if (FindWindow(handle) == nullptr) return handle;
    }
}

Window* NewWindow() {
    for (Window& window : windows) {
        if (window.handle != 0) continue;
        window = Window{};
        window.handle = TakeWindowHandle();
        return &window;
    }
    return nullptr;
}

BOOL SendToDialog(const Window& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialog.dialogProc == nullptr ? 0 : dialog.dialogProc(dialog.handle, message, wParam, lParam);
}

// ---- Template reading -----------------------------------------------------------------------------
// Windows 3.x dialog template (all little-endian, no alignment):
//   +0  DWORD style     +4  BYTE item count   +5  WORD x, y, cx, cy (dialog units)
//   +13 menu: 00 none | FF + WORD ordinal | zero-terminated name
//       class: as menu (00 = the standard dialog class)
//       caption: zero-terminated text
//       when style has DS_SETFONT: WORD point size, zero-terminated face name
//   then each item: WORD x, y, cx, cy, id; DWORD style;
//       class: BYTE 80..85 (button, edit, static, listbox, scrollbar, combobox) | zero-terminated name
//       text: FF + WORD ordinal | zero-terminated text
//       BYTE count of extra bytes, then the extra bytes
struct TemplateReader {
    std::span<const std::uint8_t> bytes;
    std::size_t position;
    bool failed;
};

std::uint8_t ReadByte(TemplateReader& reader) {
    if (reader.position >= reader.bytes.size()) {
        reader.failed = true;
        return 0;
    }
    return reader.bytes[reader.position++];
}

std::uint16_t ReadWord(TemplateReader& reader) {
    const std::uint16_t low = ReadByte(reader);
    return static_cast<std::uint16_t>(low | (ReadByte(reader) << 8));
}

std::uint32_t ReadLong(TemplateReader& reader) {
    const std::uint32_t low = ReadWord(reader);
    return low | (static_cast<std::uint32_t>(ReadWord(reader)) << 16);
}

// Reads a zero-terminated text into `dest` (cut to fit; nullptr to skip it).
void ReadText(TemplateReader& reader, char* dest, std::size_t capacity) {
    std::size_t length = 0;
    for (;;) {
        const std::uint8_t c = ReadByte(reader);
        if (c == 0 || reader.failed) break;
        if (dest != nullptr && length + 1 < capacity) dest[length++] = static_cast<char>(c);
    }
    if (dest != nullptr && capacity > 0) dest[length] = '\0';
}

// A menu or class field of the dialog header: none, an ordinal or a name.
void SkipNameOrOrdinal(TemplateReader& reader) {
    if (reader.position >= reader.bytes.size()) {
        reader.failed = true;
        return;
    }
    const std::uint8_t first = reader.bytes[reader.position];
    if (first == 0x00) {
        ++reader.position;
    } else if (first == 0xFF) {
        ++reader.position;
        (void)ReadWord(reader);
    } else {
        ReadText(reader, nullptr, 0);
    }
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

// Reads one item of the template and makes its control below `dialog`.
bool ReadControl(TemplateReader& reader, const Window& dialog) {
    const auto x = static_cast<std::int16_t>(ReadWord(reader));
    const auto y = static_cast<std::int16_t>(ReadWord(reader));
    const auto cx = static_cast<std::int16_t>(ReadWord(reader));
    const auto cy = static_cast<std::int16_t>(ReadWord(reader));
    const auto id = static_cast<std::int16_t>(ReadWord(reader));
    const std::uint32_t style = ReadLong(reader);
    std::uint8_t controlClass = ReadByte(reader);
    if ((controlClass & 0x80) == 0) {
        // A class by name: the first byte was its first character. Registered classes do not
        // exist on the host; such a control is kept as a plain static.
        if (controlClass != 0) ReadText(reader, nullptr, 0);
        controlClass = StaticClass;
    }
    if (reader.failed) return false;
    Window* control = NewWindow();
    if (control == nullptr) return false;
    control->parent = dialog.handle;   // from here on, freeing the dialog frees the control
    control->id = id;
    control->style = style;
    control->controlClass = controlClass;
    if (reader.position < reader.bytes.size() && reader.bytes[reader.position] == 0xFF) {
        ++reader.position;
        control->iconId = ReadWord(reader);
        control->text[0] = '\0';
    } else {
        ReadText(reader, control->text.data(), control->text.size());
    }
    const std::uint8_t extra = ReadByte(reader);
    reader.position += extra;
    if (reader.position > reader.bytes.size()) reader.failed = true;

    int width = UnitsToPixelsX(cx);
    int height = UnitsToPixelsY(cy);
    const bool isIcon = controlClass == StaticClass && (style & 0x0Fu) == SS_ICON;
    if (isIcon && !IconGroupSize(control->iconId, width, height)) control->iconId = 0;
    if (isIcon) control->text[0] = '\0';
    const int left = dialog.rect.left + FramePixels + UnitsToPixelsX(x);
    const int top = dialog.rect.top + FramePixels + UnitsToPixelsY(y);
    control->rect = RECT{Pixels(left), Pixels(top), Pixels(left + width), Pixels(top + height)};
    control->clientWidth = Pixels(width);
    control->clientHeight = Pixels(height);
    return !reader.failed;
}

// Reads the dialog header and makes the dialog window; the controls follow.
Window* ReadDialog(TemplateReader& reader, std::uint8_t& itemCount) {
    const std::uint32_t style = ReadLong(reader);
    itemCount = ReadByte(reader);
    const auto x = static_cast<std::int16_t>(ReadWord(reader));
    const auto y = static_cast<std::int16_t>(ReadWord(reader));
    const auto cx = static_cast<std::int16_t>(ReadWord(reader));
    const auto cy = static_cast<std::int16_t>(ReadWord(reader));
    SkipNameOrOrdinal(reader);                  // menu
    SkipNameOrOrdinal(reader);                  // class
    std::array<char, WindowTextCapacity> caption{};
    ReadText(reader, caption.data(), caption.size());
    if ((style & DS_SETFONT) != 0) {
        (void)ReadWord(reader);                 // point size
        ReadText(reader, nullptr, 0);           // face name
    }
    if (reader.failed || cx < 0 || cy < 0 || FreeSlots() < std::size_t{itemCount} + 1) return nullptr;

    Window* dialog = NewWindow();
    dialog->style = style;
    dialog->text = caption;
    const int frame = (style & (WS_BORDER | WS_THICKFRAME | DS_MODALFRAME)) != 0 ? FramePixels : 0;
    const int width = UnitsToPixelsX(cx) + 2 * frame;
    const int height = UnitsToPixelsY(cy) + 2 * frame;
    const int left = UnitsToPixelsX(x);
    const int top = UnitsToPixelsY(y);
    dialog->rect = RECT{Pixels(left), Pixels(top), Pixels(left + width), Pixels(top + height)};
    dialog->clientWidth = Pixels(UnitsToPixelsX(cx));
    dialog->clientHeight = Pixels(UnitsToPixelsY(cy));
    return dialog;
}

void FreeWindowAndControls(Window& dialog) {
    for (Window& window : windows) {
        if (window.handle != 0 && window.parent == dialog.handle) window = Window{};
    }
    dialog = Window{};
}

// ---- Painting ---------------------------------------------------------------------------------------
std::uint16_t CtlColorType(const Window& control) {
    switch (control.controlClass) {
    case 0x80: return 3;   // CTLCOLOR_BTN
    case 0x81: return 1;   // CTLCOLOR_EDIT
    case 0x83: return 2;   // CTLCOLOR_LISTBOX
    case 0x84: return 5;   // CTLCOLOR_SCROLLBAR
    default: return CTLCOLOR_STATIC;
    }
}

// The shown dialog on stderr: its static texts, in template order, as one line.
void WriteDialogLine(Window& dialog) {
    std::array<char, 512> line{};
    std::size_t length = 0;
    for (const Window& control : windows) {
        if (control.handle == 0 || control.parent != dialog.handle || control.text[0] == '\0') continue;
        const int written = std::snprintf(line.data() + length, line.size() - length, "%s%s",
                                          length == 0 ? "" : "  ", control.text.data());
        if (written < 0) break;
        length = std::min(line.size() - 1, length + static_cast<std::size_t>(written));
    }
    if (length == 0) return;
    // On a terminal the line stays open so that destroying the window can erase it.
    dialog.lineOnTerminal = isatty(STDERR_FILENO) == 1;
    std::fprintf(stderr, dialog.lineOnTerminal ? "[%s]" : "[%s]\n", line.data());
    std::fflush(stderr);
}

void PaintDialog(Window& dialog) {
    const HWND handle = dialog.handle;
    const HDC dc = GetDC(handle);
    (void)SendToDialog(dialog, WM_CTLCOLOR, dc, MakeLong(handle, CTLCOLOR_DLG));
    (void)SendToDialog(dialog, WM_ERASEBKGND, dc, 0);
    for (const Window& control : windows) {
        if (FindWindow(handle) == nullptr) break;        // the procedure destroyed its window
        if (control.handle == 0 || control.parent != handle) continue;
        (void)SendToDialog(dialog, WM_CTLCOLOR, dc, MakeLong(control.handle, CtlColorType(control)));
    }
    (void)ReleaseDC(handle, dc);
    if (FindWindow(handle) != nullptr) WriteDialogLine(dialog);
}

}  // namespace

// ---- Resources and the screen ---------------------------------------------------------------------------
void SetResourceTable(std::span<const Resource> resources) {
    resourceTable = resources;
}

std::span<const std::uint8_t> FindResource(std::uint16_t type, ResourceId id) {
    for (const Resource& resource : resourceTable) {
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
    TemplateReader reader{dialogTemplate, 0, false};
    std::uint8_t itemCount = 0;
    Window* dialog = ReadDialog(reader, itemCount);
    if (dialog == nullptr) return 0;
    dialog->dialogProc = dialogProc;
    for (std::uint8_t item = 0; item < itemCount; ++item) {
        if (!ReadControl(reader, *dialog)) {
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

BOOL UpdateWindow(HWND window) {
    return FindWindow(window) == nullptr ? 0 : 1;
}

BOOL DestroyWindow(HWND window) {
    Window* found = FindWindow(window);
    if (found == nullptr) return 0;
    if (found->parent != 0) {
        *found = Window{};
        return 1;
    }
    if (found->destroying) return 0;   // a procedure that destroys its window on WM_DESTROY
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

BOOL IsWindow(HWND window) {
    return FindWindow(window) == nullptr ? 0 : 1;
}

void GetWindowRect(HWND window, RECT* rect) {
    if (rect == nullptr) return;
    const Window* found = FindWindow(window);
    *rect = found == nullptr ? RECT{0, 0, 0, 0} : found->rect;
}

void GetClientRect(HWND window, RECT* rect) {
    if (rect == nullptr) return;
    const Window* found = FindWindow(window);
    *rect = found == nullptr ? RECT{0, 0, 0, 0} : RECT{0, 0, found->clientWidth, found->clientHeight};
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    Window* found = FindWindow(window);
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
        for (Window& moved : windows) {
            if (moved.handle == 0 || (moved.handle != window && moved.parent != window)) continue;
            moved.rect = RECT{Pixels(moved.rect.left + dx), Pixels(moved.rect.top + dy),
                              Pixels(moved.rect.right + dx), Pixels(moved.rect.bottom + dy)};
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
    for (const Window& window : windows) {
        if (window.handle == 0 || window.parent != dialog) continue;
        if (position++ == index) return window.handle;
    }
    return 0;
}

const char* WindowText(HWND window) {
    const Window* found = FindWindow(window);
    return found == nullptr ? nullptr : found->text.data();
}

std::int32_t DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const Window* found = FindWindow(window);
    if (found == nullptr || found->parent != 0) return 0;   // controls have no procedure of ours
    return SendToDialog(*found, message, wParam, lParam);
}

// ---- Cursor -----------------------------------------------------------------------------------------
HCURSOR LoadCursor(HINSTANCE instance, ResourceId cursor) {
    // Only the system cursors exist; their handles are their numbers.
    if (instance != 0 || cursor < IDC_ARROW || cursor > 32516) return 0;
    return cursor;
}

HCURSOR SetCursor(HCURSOR cursor) {
    const HCURSOR previous = currentCursor;
    currentCursor = cursor;
    return previous;
}

HCURSOR GetCursor() {
    return currentCursor;
}

void ResetWindows() {
    windows = {};
    nextWindowHandle = FirstWindowHandle;
    currentCursor = 0;
    ResetGdiObjects();
    SetMessageBoxObserver(nullptr, nullptr);
}

}  // namespace platform
