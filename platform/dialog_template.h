// platform/dialog_template.h: the reading of a Windows 3.x dialog template (the bytes of an
// RT_DIALOG resource) into a plain record, shared by the backends: the POSIX dialog manager
// builds its windows from it, the Win32 backend turns it into a Win32 template.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/wintypes.h"

namespace platform {

inline constexpr std::size_t DialogTextCapacity = 128;  // texts are cut to 127 bytes
inline constexpr std::size_t DialogItemLimit = 15;      // more items make the template unusable
inline constexpr std::size_t DialogFaceCapacity = 32;

// One item: position and size in dialog units, its class (0x80..0x85 button, edit, static,
// listbox, scrollbar, combobox; 0 for a class by name), and its text or resource number.
struct DialogItem {
  std::int16_t x, y, cx, cy;
  std::int16_t id;
  std::uint32_t style;
  std::uint8_t classCode;
  std::array<char, DialogTextCapacity> className;  // when classCode is 0
  bool textIsOrdinal;                              // text names a resource by number
  ResourceId ordinal;
  std::array<char, DialogTextCapacity> text;  // when !textIsOrdinal
};

struct DialogTemplate {
  std::uint32_t style;
  std::int16_t x, y, cx, cy;  // dialog units
  std::array<char, DialogTextCapacity> caption;
  bool hasFont;  // DS_SETFONT
  std::uint16_t pointSize;
  std::array<char, DialogFaceCapacity> faceName;
  std::uint8_t itemCount;
  std::array<DialogItem, DialogItemLimit> items;
};

// Reads the template's header and every item. False for bytes that end early, a negative size,
// or more items than DialogItemLimit.
[[nodiscard]] bool ReadDialogTemplate(std::span<const std::uint8_t> bytes, DialogTemplate& dialog);

}  // namespace platform
