// platform/posix/gdi.cpp: the GDI objects of the host: solid brushes and device contexts in one small
// table, counted so that a test can see what was left behind, plus the system colours.
// Nothing is drawn anywhere; a device context keeps only the state the program sets on it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/posix/state.h"
#include "platform/windows.h"

namespace platform {
namespace {

inline constexpr HANDLE LastGdiHandle = 0x7FFF;

GdiEntry* FindObject(HANDLE handle, GdiKind kind) {
  if (handle == 0) return nullptr;
  for (GdiEntry& object : Backend().gdiObjects) {
    if (object.handle == handle && object.kind == kind) return &object;
  }
  return nullptr;
}

bool GdiHandleInUse(HANDLE handle) {
  for (const GdiEntry& object : Backend().gdiObjects) {
    if (object.kind != GdiKind::Free && object.handle == handle) return true;
  }
  return false;
}

// The next handle of the counter that no object holds (the table is far smaller than the range).
HANDLE TakeGdiHandle() {
  for (;;) {
    HANDLE& next = Backend().nextGdiHandle;
    const HANDLE handle = next;
    next = next == LastGdiHandle ? FirstGdiHandle : static_cast<HANDLE>(next + 1);
    if (!GdiHandleInUse(handle)) return handle;
  }
}

GdiEntry* NewObject(GdiKind kind) {
  for (GdiEntry& object : Backend().gdiObjects) {
    if (object.kind != GdiKind::Free) continue;
    object = GdiEntry{kind, TakeGdiHandle(), 0, 0, OPAQUE, 0x00FFFFFFu};
    return &object;
  }
  return nullptr;
}

}  // namespace

// ---- GetSysColor ----------------------------------------------------------------------------------
COLORREF GetSysColor(int index) {
  // The classic grey scheme: button faces light grey, everything else black or white.
  switch (index) {
    case COLOR_BTNFACE: return 0x00C0C0C0u;
    case 5: return 0x00FFFFFFu;  // window background
    default: return 0x00000000u;
  }
}

// ---- CreateSolidBrush / DeleteObject ------------------------------------------------------------------
HBRUSH CreateSolidBrush(COLORREF color) {
  GdiEntry* brush = NewObject(GdiKind::Brush);
  if (brush == nullptr) return 0;
  brush->color = color;
  return brush->handle;
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiEntry* brush = FindObject(object, GdiKind::Brush);
  if (brush == nullptr) return 0;
  *brush = GdiEntry{};
  return 1;
}

bool BrushColor(HBRUSH brush, COLORREF* color) {
  const GdiEntry* found = FindObject(brush, GdiKind::Brush);
  if (found == nullptr) return false;
  if (color != nullptr) *color = found->color;
  return true;
}

// ---- GetDC / ReleaseDC --------------------------------------------------------------------------------
HDC GetDC(HWND window) {
  GdiEntry* dc = NewObject(GdiKind::DeviceContext);
  if (dc == nullptr) return 0;
  dc->window = window;
  return dc->handle;
}

int ReleaseDC(HWND, HDC dc) {
  GdiEntry* found = FindObject(dc, GdiKind::DeviceContext);
  if (found == nullptr) return 0;
  *found = GdiEntry{};
  return 1;
}

// ---- SetBkMode / SetBkColor / ExtTextOut --------------------------------------------------------------
int SetBkMode(HDC dc, int mode) {
  GdiEntry* found = FindObject(dc, GdiKind::DeviceContext);
  if (found == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = found->bkMode;
  found->bkMode = mode;
  return previous;
}

int BkModeOf(HDC dc) {
  const GdiEntry* found = FindObject(dc, GdiKind::DeviceContext);
  return found == nullptr ? 0 : found->bkMode;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  GdiEntry* found = FindObject(dc, GdiKind::DeviceContext);
  if (found == nullptr) return 0x80000000u;  // CLR_INVALID
  const COLORREF previous = found->bkColor;
  found->bkColor = color;
  return previous;
}

BOOL ExtTextOut(HDC dc, int, int, UINT options, const RECT* rect, const char* text, UINT length, const int*) {
  if (FindObject(dc, GdiKind::DeviceContext) == nullptr) return 0;
  if ((options & ETO_OPAQUE) != 0 && rect == nullptr) return 0;
  if (length != 0 && text == nullptr) return 0;
  return 1;  // nothing is drawn on the host
}

std::size_t GdiObjectCount() {
  std::size_t count = 0;
  for (const GdiEntry& object : Backend().gdiObjects) count += object.kind != GdiKind::Free ? 1 : 0;
  return count;
}

}  // namespace platform
