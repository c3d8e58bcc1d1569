// platform/win32/dialog_convert.cpp: the Win32 form of a dialog template.
//   DLGTEMPLATE: DWORD style, DWORD extended style, WORD item count, short x, y, cx, cy;
//     menu, class: WORD 0 (none, the standard dialog class); caption: UTF-16, zero-terminated;
//     with DS_SETFONT: WORD point size, face name in UTF-16.
//   each item on a 4-byte boundary: DWORD style, DWORD extended style, short x, y, cx, cy,
//     WORD id; class: FFFF + WORD atom (0x80..0x85) or a name; text: FFFF + WORD ordinal or
//     UTF-16 text; WORD count of creation bytes (0).
// Texts are Windows-1252 bytes, widened by that code page (its five unassigned bytes become
// U+FFFD).
#include "platform/win32/dialog_convert.h"

#include <array>

namespace platform {
namespace {

// The Unicode code points of Windows-1252's bytes 80..9F (0 where the code page has none).
constexpr std::array<char16_t, 32> HighControlRow = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t WideOf(unsigned char c) {
  if (c < 0x80 || c >= 0xA0) return c;
  const char16_t mapped = HighControlRow[c - 0x80u];
  return mapped == 0 ? char16_t{0xFFFD} : mapped;
}

struct Writer {
  std::vector<std::uint8_t> bytes;

  void Word(std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  void Long(std::uint32_t value) {
    Word(value & 0xFFFF);
    Word(value >> 16);
  }
  void Text(const char* text) {
    for (; *text != '\0'; ++text) Word(WideOf(static_cast<unsigned char>(*text)));
    Word(0);
  }
  void AlignToLong() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
};

std::uint32_t Units(std::int16_t value) { return static_cast<std::uint16_t>(value); }

}  // namespace

std::vector<std::uint8_t> Win32DialogTemplate(const DialogTemplate& dialog) {
  Writer w;
  w.Long(dialog.style);
  w.Long(0);
  w.Word(dialog.itemCount);
  w.Word(Units(dialog.x));
  w.Word(Units(dialog.y));
  w.Word(Units(dialog.cx));
  w.Word(Units(dialog.cy));
  w.Word(0);  // no menu
  w.Word(0);  // the standard dialog class
  w.Text(dialog.caption.data());
  if (dialog.hasFont) {
    w.Word(dialog.pointSize);
    w.Text(dialog.faceName.data());
  }
  for (std::size_t index = 0; index < dialog.itemCount; ++index) {
    const DialogItem& item = dialog.items[index];
    w.AlignToLong();
    w.Long(item.style);
    w.Long(0);
    w.Word(Units(item.x));
    w.Word(Units(item.y));
    w.Word(Units(item.cx));
    w.Word(Units(item.cy));
    w.Word(static_cast<std::uint16_t>(item.id));
    if (item.classCode != 0) {
      w.Word(0xFFFF);
      w.Word(item.classCode);
    } else {
      w.Text(item.className.data());
    }
    if (item.textIsOrdinal) {
      w.Word(0xFFFF);
      w.Word(item.ordinal);
    } else {
      w.Text(item.text.data());
    }
    w.Word(0);
  }
  return w.bytes;
}

}  // namespace platform
