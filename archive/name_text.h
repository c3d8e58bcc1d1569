// archive/name_text.h: stored member names are Windows-1252 bytes; their UTF-8 form for hosts
// and people, and host text back to the stored bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace archive {

// The Unicode code point of a Windows-1252 byte; the byte itself for the five bytes of
// 0x80..0x9F that have no letter.
[[nodiscard]] std::uint32_t Cp1252CodePoint(unsigned char byte);

// The Windows-1252 bytes as UTF-8 text (bytes without a letter become U+0080..U+009F).
[[nodiscard]] std::string Cp1252ToUtf8(std::string_view bytes);

// Host (UTF-8) text back to Windows-1252; false when a character has no Windows-1252 byte.
[[nodiscard]] bool Utf8ToCp1252(std::string_view text, std::string& bytes);

}  // namespace archive
