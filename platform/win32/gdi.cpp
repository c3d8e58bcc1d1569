// platform/win32/gdi.cpp: the GDI objects of the program behind small handles: real solid
// brushes, device contexts of GetDC, and the device contexts Windows lends a dialog procedure
// for one message. Counted, so that a test can see that nothing was left behind.
#include "platform/win32/windows_api.h"

#include "platform/win32/state.h"
#include "platform/windows.h"

namespace platform {
namespace {

// Takes the first free slot but numbers it from a running counter, not from the slot's index, so a
// slot that is used again answers to a new handle. Returns nullptr when the table is full, and the
// callers must then give back the Windows object they hold.
GdiEntry* NewGdiEntry(GdiKind kind) {
  BackendState& state = Backend();
  for (GdiEntry& entry : state.gdiObjects) {
    if (entry.kind != GdiKind::Free) continue;
    entry = GdiEntry{};
    entry.kind = kind;
    // Handles run from 0x2000 to 0x2FFF: after 0x2FFF comes 0x2000 again, after 0x2000 comes
    // 0x2001.
    state.nextGdiHandle = static_cast<HGDIOBJ>(state.nextGdiHandle == 0x2FFF ? 0x2000 : state.nextGdiHandle + 1);
    entry.handle = state.nextGdiHandle;
    return &entry;
  }
  return nullptr;
}

// The kind must match as well as the number, so a brush handle given where a device context is
// needed finds nothing.
GdiEntry* FindGdi(HGDIOBJ handle, GdiKind kind) {
  // 0 is what the creating calls answer on failure, so it must not match an entry.
  if (handle == 0) return nullptr;
  for (GdiEntry& entry : Backend().gdiObjects) {
    if (entry.kind == kind && entry.handle == handle) return &entry;
  }
  return nullptr;
}

::HDC RealDc(HDC dc) {
  const GdiEntry* entry = FindGdi(dc, GdiKind::DeviceContext);
  return entry == nullptr ? nullptr : entry->dc;
}

}  // namespace

// The entry gets no window, and that marks the context as Windows' own: ReleaseDC refuses it and
// DeleteAllGdiObjects only forgets it. A full table answers 0.
HDC LendDeviceContext(::HDC dc) {
  GdiEntry* entry = NewGdiEntry(GdiKind::DeviceContext);
  if (entry == nullptr) return 0;
  entry->dc = dc;
  return entry->handle;
}

// Frees the slot without a Windows call, because the context was only lent. A handle from GetDC
// belongs to ReleaseDC instead, which also gives the context back.
void EndLoan(HDC dc) {
  if (GdiEntry* entry = FindGdi(dc, GdiKind::DeviceContext)) *entry = GdiEntry{};
}

::HBRUSH RealBrush(HBRUSH brush) {
  const GdiEntry* entry = FindGdi(brush, GdiKind::Brush);
  return entry == nullptr ? nullptr : static_cast<::HBRUSH>(entry->brush);
}

void DeleteAllGdiObjects() {
  for (GdiEntry& entry : Backend().gdiObjects) {
    if (entry.kind == GdiKind::Brush) ::DeleteObject(entry.brush);
    // Only contexts that GetDC took have a window to release them to.
    if (entry.kind == GdiKind::DeviceContext && entry.window != nullptr) ::ReleaseDC(entry.window, entry.dc);
    entry = GdiEntry{};
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  const ::HBRUSH brush = ::CreateSolidBrush(color);
  if (brush == nullptr) return 0;
  GdiEntry* entry = NewGdiEntry(GdiKind::Brush);
  // With no slot left nothing would remember the brush, so it is deleted before 0 is answered.
  if (entry == nullptr) {
    ::DeleteObject(brush);
    return 0;
  }
  entry->brush = brush;
  entry->color = color;
  return entry->handle;
}

// Deletes brushes only; a device context handle or an unknown one answers 0 and changes nothing.
BOOL DeleteObject(HGDIOBJ object) {
  GdiEntry* entry = FindGdi(object, GdiKind::Brush);
  if (entry == nullptr) return 0;
  ::DeleteObject(entry->brush);
  *entry = GdiEntry{};
  return 1;
}

HDC GetDC(HWND window) {
  const ::HWND real = RealWindow(window);
  if (real == nullptr) return 0;
  const ::HDC dc = ::GetDC(real);
  if (dc == nullptr) return 0;
  // Uses the loan's entry and then adds the window, which makes the context one to be released. If
  // the table was full the handle is 0, FindGdi finds nothing for it, and the context goes back at
  // once.
  const HDC handle = LendDeviceContext(dc);
  GdiEntry* entry = FindGdi(handle, GdiKind::DeviceContext);
  if (entry == nullptr) {
    ::ReleaseDC(real, dc);
    return 0;
  }
  entry->window = real;
  return handle;
}

// The window argument is ignored: the context is released to the window that GetDC stored with it.
int ReleaseDC(HWND, HDC dc) {
  GdiEntry* entry = FindGdi(dc, GdiKind::DeviceContext);
  if (entry == nullptr || entry->window == nullptr) return 0;
  ::ReleaseDC(entry->window, entry->dc);
  *entry = GdiEntry{};
  return 1;
}

int SetBkMode(HDC dc, int mode) {
  const ::HDC real = RealDc(dc);
  return real == nullptr ? 0 : ::SetBkMode(real, mode);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  const ::HDC real = RealDc(dc);
  return real == nullptr ? CLR_INVALID : ::SetBkColor(real, color);
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT length,
                const int* spacing) {
  const ::HDC real = RealDc(dc);
  if (real == nullptr) return 0;
  ::RECT area{};
  // The program's RECT is a type of its own, so its fields are copied into a Windows one; a null
  // rectangle stays null.
  if (rect != nullptr) area = ::RECT{rect->left, rect->top, rect->right, rect->bottom};
  return ::ExtTextOutA(real, x, y, options, rect == nullptr ? nullptr : &area, text, length, spacing) ? 1 : 0;
}

// Lent contexts count too, until EndLoan frees them.
std::size_t GdiObjectCount() {
  std::size_t count = 0;
  for (const GdiEntry& entry : Backend().gdiObjects) count += entry.kind != GdiKind::Free ? 1 : 0;
  return count;
}

// Answers from the colour stored at creation. A null color pointer just asks whether the brush
// exists.
bool BrushColor(HBRUSH brush, COLORREF* color) {
  const GdiEntry* entry = FindGdi(brush, GdiKind::Brush);
  if (entry == nullptr) return false;
  if (color != nullptr) *color = entry->color;
  return true;
}

int BkModeOf(HDC dc) {
  const ::HDC real = RealDc(dc);
  return real == nullptr ? 0 : ::GetBkMode(real);
}

}  // namespace platform
