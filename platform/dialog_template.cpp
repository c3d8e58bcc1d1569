// platform/dialog_template.cpp: the Windows 3.x dialog template read from its bytes.
// Layout (all little-endian, no alignment):
//   +0  DWORD style     +4  BYTE item count   +5  WORD x, y, cx, cy (dialog units)
//   +13 menu: 00 none | FF + WORD ordinal | zero-terminated name
//       class: as menu (00 = the standard dialog class)
//       caption: zero-terminated text
//       when style has DS_SETFONT: WORD point size, zero-terminated face name
//   then each item: WORD x, y, cx, cy, id; DWORD style;
//       class: BYTE 80..85 (button, edit, static, listbox, scrollbar, combobox) | zero-terminated name
//       text: FF + WORD ordinal | zero-terminated text
//       BYTE count of extra bytes, then the extra bytes
#include "platform/dialog_template.h"

#include "platform/windows.h"

namespace platform {
namespace {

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

bool ReadItem(TemplateReader& reader, DialogItem& item) {
  item = DialogItem{};
  item.x = static_cast<std::int16_t>(ReadWord(reader));
  item.y = static_cast<std::int16_t>(ReadWord(reader));
  item.cx = static_cast<std::int16_t>(ReadWord(reader));
  item.cy = static_cast<std::int16_t>(ReadWord(reader));
  item.id = static_cast<std::int16_t>(ReadWord(reader));
  item.style = ReadLong(reader);
  const std::uint8_t classByte = ReadByte(reader);
  if ((classByte & 0x80) != 0) {
    item.classCode = classByte;
  } else if (classByte != 0) {
    // A class by name: this byte was its first character.
    item.className[0] = static_cast<char>(classByte);
    ReadText(reader, item.className.data() + 1, item.className.size() - 1);
  }
  if (reader.failed) return false;
  if (reader.position < reader.bytes.size() && reader.bytes[reader.position] == 0xFF) {
    ++reader.position;
    item.textIsOrdinal = true;
    item.ordinal = ReadWord(reader);
  } else {
    ReadText(reader, item.text.data(), item.text.size());
  }
  const std::uint8_t extra = ReadByte(reader);
  reader.position += extra;
  if (reader.position > reader.bytes.size()) reader.failed = true;
  return !reader.failed;
}

}  // namespace

bool ReadDialogTemplate(std::span<const std::uint8_t> bytes, DialogTemplate& dialog) {
  dialog = DialogTemplate{};
  TemplateReader reader{bytes, 0, false};
  dialog.style = ReadLong(reader);
  dialog.itemCount = ReadByte(reader);
  dialog.x = static_cast<std::int16_t>(ReadWord(reader));
  dialog.y = static_cast<std::int16_t>(ReadWord(reader));
  dialog.cx = static_cast<std::int16_t>(ReadWord(reader));
  dialog.cy = static_cast<std::int16_t>(ReadWord(reader));
  SkipNameOrOrdinal(reader);  // menu
  SkipNameOrOrdinal(reader);  // class
  ReadText(reader, dialog.caption.data(), dialog.caption.size());
  if ((dialog.style & DS_SETFONT) != 0) {
    dialog.hasFont = true;
    dialog.pointSize = ReadWord(reader);
    ReadText(reader, dialog.faceName.data(), dialog.faceName.size());
  }
  if (reader.failed || dialog.cx < 0 || dialog.cy < 0 || dialog.itemCount > DialogItemLimit) return false;
  for (std::uint8_t index = 0; index < dialog.itemCount; ++index) {
    if (!ReadItem(reader, dialog.items[index])) return false;
  }
  return true;
}

}  // namespace platform
