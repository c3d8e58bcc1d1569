// archive/name_text.cpp: Windows-1252 to UTF-8 and back.
#include "archive/name_text.h"

#include <array>

namespace archive {
namespace {

// Unicode code points of the Windows-1252 bytes 0x80..0x9F; 0 where the byte has no letter.
constexpr std::array<std::uint16_t, 32> HighControlBlock{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes are the longest form, enough for codes up to 0xFFFF; the table's largest is 0x2122.
// For example, 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// Bytes outside the table's range, and those with a 0 entry, keep their own value as the code
// point: 0xE9 gives 0xE9, 0x81 gives 0x81.
std::uint32_t Cp1252CodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0 && HighControlBlock[byte - 0x80] != 0) return HighControlBlock[byte - 0x80];
  return byte;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendUtf8(out, Cp1252CodePoint(static_cast<unsigned char>(c)));
  return out;
}

// Returns false at the first malformed sequence or character without a byte; bytes then holds what
// was converted before it. Lead bytes from 0xF0 up and stray continuation bytes are refused.
bool Utf8ToCp1252(std::string_view text, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t code = 0;
    std::size_t length = 1;
    if (lead < 0x80) code = lead;
    else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      length = 3;
    } else return false;
    // Tested before the continuation bytes are read, so a sequence cut off by the end of text is
    // not read past it.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    i += length;
    // These codes equal their byte. Code 0 leaves here too, so it cannot match the table's 0
    // entries in the search below.
    if (code < 0x80 || (code >= 0xA0 && code < 0x100)) {
      bytes += static_cast<char>(code);
      continue;
    }
    // The table is searched backwards, from code to index: E2 82 AC decodes to 0x20AC, found at
    // index 0, which gives byte 0x80.
    bool found = false;
    for (std::size_t k = 0; k < HighControlBlock.size() && !found; ++k) {
      if (HighControlBlock[k] == code) {
        bytes += static_cast<char>(0x80 + k);
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace archive
