// platform/posix/ansi_utf8.cpp: DOS names as bytes of Windows-1252 and host names in UTF-8, turned
// one into the other one-to-one, and the upper case of a Windows-1252 text.
#include <array>
#include <string>

#include "platform/kernel.h"
#include "platform/posix/state.h"

namespace platform {

namespace {

// Unicode of the Windows-1252 bytes 80h..9Fh; the five unassigned ones keep their C1 code so
// that every byte has a form and the conversion is one-to-one.
constexpr std::array<char16_t, 32> HighControlRow{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t UnicodeOf(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return HighControlRow[byte - 0x80];
  return byte;
}

bool AnsiOf(char32_t code, unsigned char& byte) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
    byte = static_cast<unsigned char>(code);
    return true;
  }
  for (std::size_t i = 0; i < HighControlRow.size(); ++i) {
    if (HighControlRow[i] == code) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace

void AnsiToUtf8(const char* ansi, std::size_t length, std::string& utf8) {
  utf8.clear();
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t code = UnicodeOf(static_cast<unsigned char>(ansi[i]));
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
}

bool Utf8ToAnsi(const char* utf8, std::string& ansi) {
  ansi.clear();
  const auto* c = reinterpret_cast<const unsigned char*>(utf8);
  while (*c != 0) {
    char32_t code = 0;
    int trailing = 0;
    if (*c < 0x80) code = *c;
    else if ((*c & 0xE0) == 0xC0) {
      code = *c & 0x1Fu;
      trailing = 1;
    } else if ((*c & 0xF0) == 0xE0) {
      code = *c & 0x0Fu;
      trailing = 2;
    } else return false;
    ++c;
    for (int i = 0; i < trailing; ++i, ++c) {
      if ((*c & 0xC0) != 0x80) return false;
      code = code << 6 | (*c & 0x3Fu);
    }
    // An overlong form could spell '.', '\' or NUL in disguise: no name has one.
    if ((trailing == 1 && code < 0x80) || (trailing == 2 && code < 0x800)) return false;
    unsigned char byte = 0;
    if (!AnsiOf(code, byte)) return false;
    ansi.push_back(static_cast<char>(byte));
  }
  return true;
}

std::string UpperAnsi(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace platform
