// platform/win32/dialogs.cpp: real Windows dialogs behind the 16-bit window handles: the window
// table, CreateDialog (the program's dialog resource, or a 3.x template turned into a Win32
// one), the thunk that runs the program's 3.x dialog procedure for Windows' messages, window
// rectangles, the screen, the cursor and the resource table.
// Windows splits WM_CTLCOLOR into one message per control type (0x132..0x138): the thunk hands
// them on as WM_CTLCOLOR with the type in the high word, and the device context Windows lends
// as a small handle. The procedure's answer (a brush) goes back as the real brush. The
// procedure sees only the messages a 3.x dialog procedure of this program needs: WM_INITDIALOG,
// WM_CTLCOLOR, WM_ERASEBKGND and WM_DESTROY; every other message gets Windows' default handling.
#include "platform/win32/windows_api.h"

#include <cstring>

#include "platform/dialog_template.h"
#include "platform/win32/dialog_convert.h"
#include "platform/win32/state.h"
#include "platform/windows.h"

namespace platform {
namespace {

constexpr ::UINT FirstCtlColorMessage = 0x0132;  // WM_CTLCOLORMSGBOX
constexpr ::UINT LastCtlColorMessage = 0x0138;   // WM_CTLCOLORSTATIC
const ::LPCWSTR DialogResourceType = MAKEINTRESOURCEW(5);

WindowEntry* NewWindowEntry() {
  BackendState& state = Backend();
  for (WindowEntry& entry : state.windows) {
    if (entry.handle != 0) continue;
    entry = WindowEntry{};
    do {
      state.nextWindowHandle =
          static_cast<HWND>(state.nextWindowHandle == 0x7FFF ? 0x1000 : state.nextWindowHandle + 1);
    } while (FindWindowEntry(state.nextWindowHandle) != nullptr);
    entry.handle = state.nextWindowHandle;
    return &entry;
  }
  return nullptr;
}

void FreeWindowAndControls(HWND dialog) {
  for (WindowEntry& entry : Backend().windows) {
    if (entry.handle != 0 && (entry.handle == dialog || entry.parent == dialog)) entry = WindowEntry{};
  }
}

// The controls of a new dialog get small handles too, in the order Windows made them (the
// template's order), so that WM_CTLCOLOR can name them.
::BOOL CALLBACK NoteControl(::HWND control, ::LPARAM dialogHandle) {
  WindowEntry* entry = NewWindowEntry();
  if (entry == nullptr) return FALSE;
  entry->real = control;
  entry->parent = static_cast<HWND>(dialogHandle);
  return TRUE;
}

HWND SmallWindow(::HWND real) {
  const WindowEntry* entry = FindRealWindow(real);
  return entry == nullptr ? 0 : entry->handle;
}

::INT_PTR Answer(::HWND window, LPARAM result) {
  // A dialog procedure's answer to an ordinary message goes into the dialog's result slot.
  ::SetWindowLongPtrW(window, DWLP_MSGRESULT, static_cast<::LONG_PTR>(result));
  return result != 0 ? TRUE : FALSE;
}

::INT_PTR CALLBACK DialogThunk(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
  WindowEntry* dialog = FindRealWindow(window);
  WindowEntry* creating = Backend().creating;
  if (dialog == nullptr && creating != nullptr && creating->real == nullptr) {
    creating->real = window;
    dialog = creating;
  }
  if (dialog == nullptr || dialog->dialogProc == nullptr) return FALSE;
  const HWND handle = dialog->handle;
  const DLGPROC procedure = dialog->dialogProc;
  if (message == 0x0110) {  // WM_INITDIALOG
    ::EnumChildWindows(window, NoteControl, static_cast<::LPARAM>(handle));
    return procedure(handle, WM_INITDIALOG, SmallWindow(reinterpret_cast<::HWND>(wParam)), 0) != 0 ? TRUE : FALSE;
  }
  if (message >= FirstCtlColorMessage && message <= LastCtlColorMessage) {
    const HDC dc = LendDeviceContext(reinterpret_cast<::HDC>(wParam));
    const auto type = static_cast<std::uint16_t>(message - FirstCtlColorMessage);
    const HWND control = SmallWindow(reinterpret_cast<::HWND>(lParam));
    const auto brush = static_cast<HBRUSH>(procedure(handle, WM_CTLCOLOR, dc, MakeLong(control, type)));
    EndLoan(dc);
    return reinterpret_cast<::INT_PTR>(RealBrush(brush));
  }
  if (message == 0x0014) {  // WM_ERASEBKGND
    const HDC dc = LendDeviceContext(reinterpret_cast<::HDC>(wParam));
    const BOOL erased = procedure(handle, WM_ERASEBKGND, dc, 0);
    EndLoan(dc);
    return Answer(window, erased);
  }
  if (message == 0x0002) {  // WM_DESTROY
    (void)procedure(handle, WM_DESTROY, 0, 0);
    FreeWindowAndControls(handle);
    return FALSE;
  }
  return FALSE;
}

::HINSTANCE ProgramModule() { return ::GetModuleHandleW(nullptr); }

// Runs a Windows dialog creation with a new table entry that the thunk fills in.
template <typename Create>
HWND MakeDialog(DLGPROC dialogProc, Create create) {
  WindowEntry* entry = NewWindowEntry();
  if (entry == nullptr) return 0;
  entry->dialogProc = dialogProc;
  const HWND handle = entry->handle;
  Backend().creating = entry;
  const ::HWND real = create(static_cast<::LPARAM>(handle));
  Backend().creating = nullptr;
  WindowEntry* made = FindWindowEntry(handle);
  if (real == nullptr) {
    if (made != nullptr) FreeWindowAndControls(handle);
    return 0;
  }
  if (made == nullptr) return 0;  // the procedure destroyed its window while it was made
  made->real = real;
  return handle;
}

}  // namespace

// ---- The window table ---------------------------------------------------------------------------------
WindowEntry* FindWindowEntry(HWND handle) {
  if (handle == 0) return nullptr;
  for (WindowEntry& entry : Backend().windows) {
    if (entry.handle == handle) return &entry;
  }
  return nullptr;
}

WindowEntry* FindRealWindow(::HWND real) {
  if (real == nullptr) return nullptr;
  for (WindowEntry& entry : Backend().windows) {
    if (entry.handle != 0 && entry.real == real) return &entry;
  }
  return nullptr;
}

::HWND RealWindow(HWND handle) {
  const WindowEntry* entry = FindWindowEntry(handle);
  return entry == nullptr ? nullptr : entry->real;
}

void DestroyAllWindows() {
  for (WindowEntry& entry : Backend().windows) {
    if (entry.handle != 0 && entry.parent == 0 && entry.real != nullptr) ::DestroyWindow(entry.real);
  }
  Backend().windows = {};
}

// ---- Resources and the screen ---------------------------------------------------------------------------
void SetResourceTable(std::span<const Resource> resources) { Backend().resources = resources; }

std::span<const std::uint8_t> FindResource(std::uint16_t type, ResourceId id) {
  for (const Resource& resource : Backend().resources) {
    if (resource.type == type && resource.id == id) return resource.bytes;
  }
  return {};
}

int GetSystemMetrics(int index) { return index == SM_CXSCREEN || index == SM_CYSCREEN ? ::GetSystemMetrics(index) : 0; }

COLORREF GetSysColor(int index) { return ::GetSysColor(index); }

// ---- CreateDialog -------------------------------------------------------------------------------------
HWND CreateDialogIndirect(HINSTANCE, std::span<const std::uint8_t> dialogTemplate, HWND owner, DLGPROC dialogProc) {
  static DialogTemplate layout;  // large for a stack; the dialog manager is not reentrant
  if (!ReadDialogTemplate(dialogTemplate, layout)) return 0;
  // DLGTEMPLATE needs 4-byte alignment: the bytes go into a buffer of DWORDs.
  const std::vector<std::uint8_t> bytes = Win32DialogTemplate(layout);
  std::vector<::DWORD> aligned((bytes.size() + 3) / 4);
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  const ::HWND ownerWindow = RealWindow(owner);
  return MakeDialog(dialogProc, [&](::LPARAM handle) {
    return ::CreateDialogIndirectParamW(ProgramModule(), reinterpret_cast<const ::DLGTEMPLATE*>(aligned.data()),
                                        ownerWindow, DialogThunk, handle);
  });
}

HWND CreateDialog(HINSTANCE instance, ResourceId templateId, HWND owner, DLGPROC dialogProc) {
  // The program's own dialog resource, when its file carries one; else the resource table.
  if (::FindResourceW(ProgramModule(), MAKEINTRESOURCEW(templateId), DialogResourceType) != nullptr) {
    const ::HWND ownerWindow = RealWindow(owner);
    return MakeDialog(dialogProc, [&](::LPARAM handle) {
      return ::CreateDialogParamW(ProgramModule(), MAKEINTRESOURCEW(templateId), ownerWindow, DialogThunk, handle);
    });
  }
  const std::span<const std::uint8_t> bytes = FindResource(RT_DIALOG, templateId);
  if (bytes.empty()) return 0;
  return CreateDialogIndirect(instance, bytes, owner, dialogProc);
}

BOOL UpdateWindow(HWND window) {
  const ::HWND real = RealWindow(window);
  return real != nullptr && ::UpdateWindow(real) ? 1 : 0;
}

BOOL DestroyWindow(HWND window) {
  const WindowEntry* entry = FindWindowEntry(window);
  if (entry == nullptr) return 0;
  const ::HWND real = entry->real;
  const bool isDialog = entry->parent == 0;
  const BOOL destroyed = real != nullptr && ::DestroyWindow(real) ? 1 : 0;
  if (isDialog) FreeWindowAndControls(window);
  else if (WindowEntry* control = FindWindowEntry(window)) *control = WindowEntry{};
  return destroyed;
}

BOOL IsWindow(HWND window) {
  const ::HWND real = RealWindow(window);
  return real != nullptr && ::IsWindow(real) ? 1 : 0;
}

namespace {
std::int16_t Pixels(long value) { return static_cast<std::int16_t>(value); }
RECT SmallRect(const ::RECT& rect) {
  return RECT{Pixels(rect.left), Pixels(rect.top), Pixels(rect.right), Pixels(rect.bottom)};
}
}  // namespace

void GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return;
  ::RECT real{};
  const ::HWND found = RealWindow(window);
  *rect = found != nullptr && ::GetWindowRect(found, &real) ? SmallRect(real) : RECT{0, 0, 0, 0};
}

void GetClientRect(HWND window, RECT* rect) {
  if (rect == nullptr) return;
  ::RECT real{};
  const ::HWND found = RealWindow(window);
  *rect = found != nullptr && ::GetClientRect(found, &real) ? SmallRect(real) : RECT{0, 0, 0, 0};
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  const ::HWND found = RealWindow(window);
  if (found == nullptr) return 0;
  return ::SetWindowPos(found, RealWindow(insertAfter), x, y, width, height, flags) ? 1 : 0;
}

HWND GetDialogControl(HWND dialog, int index) {
  if (dialog == 0) return 0;
  int position = 0;
  for (const WindowEntry& entry : Backend().windows) {
    if (entry.handle == 0 || entry.parent != dialog) continue;
    if (position++ == index) return entry.handle;
  }
  return 0;
}

const char* WindowText(HWND window) {
  WindowEntry* entry = FindWindowEntry(window);
  if (entry == nullptr || entry->real == nullptr) return nullptr;
  entry->text[0] = '\0';
  (void)::GetWindowTextA(entry->real, entry->text.data(), static_cast<int>(entry->text.size()));
  return entry->text.data();
}

// ---- Cursor -----------------------------------------------------------------------------------------
HCURSOR LoadCursor(HINSTANCE instance, ResourceId cursor) {
  // Only the system cursors; their small handles are their numbers.
  if (instance != 0 || cursor < IDC_ARROW || cursor > 32516) return 0;
  return ::LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor)) != nullptr ? cursor : 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR previous = Backend().cursor;
  Backend().cursor = cursor;
  (void)::SetCursor(cursor == 0 ? nullptr : ::LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor)));
  return previous;
}

HCURSOR GetCursor() { return Backend().cursor; }

}  // namespace platform
