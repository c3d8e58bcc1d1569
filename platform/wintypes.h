// platform/wintypes.h: the Windows 3.x handle, record and constant types that the USER, GDI,
// KERNEL and network services of platform/ take and give. Handles are 16-bit, as on Windows 3.x;
// 0 is never a valid handle.
#pragma once

#include <cstdint>

namespace platform {

using BOOL = std::int16_t;
using UINT = std::uint16_t;
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using COLORREF = std::uint32_t;  // 0x00BBGGRR
using HANDLE = std::uint16_t;
using HWND = HANDLE;
using HINSTANCE = HANDLE;
using HMODULE = HANDLE;
using HDC = HANDLE;
using HGDIOBJ = HANDLE;
using HBRUSH = HANDLE;
using HCURSOR = HANDLE;
using ResourceId = std::uint16_t;  // a resource named by number (MAKEINTRESOURCE)

struct RECT {
  std::int16_t left, top, right, bottom;
};
struct POINT {
  std::int16_t x, y;
};
struct MSG {
  HWND hwnd;  // 0 for a message of the task itself
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::uint32_t time;  // GetCurrentTime when it was posted
  POINT pt;
};

// A dialog procedure answers 0 for default handling; WM_CTLCOLOR answers a brush handle.
using DLGPROC = BOOL (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr std::uint16_t LowWord(LPARAM value) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}
inline constexpr std::uint16_t HighWord(LPARAM value) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) >> 16);
}
inline constexpr LPARAM MakeLong(std::uint16_t low, std::uint16_t high) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(high) << 16) | low);
}

}  // namespace platform
