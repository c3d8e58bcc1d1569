// platform/kernel.h: the few Windows KERNEL, USER and KEYBOARD services the file layer and the
// path utilities call: tick count, error mode, and the ANSI character-set helpers.
// AnsiToOem and OemToAnsi copy bytes unchanged on both backends (platform/character_sets.cpp).
// Each backend's clock and critical errors: platform/posix/README.md, platform/win32/README.md.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the system started, not since the program did (32 bits, wrapping).
[[nodiscard]] std::uint32_t GetCurrentTime();
// Sets the critical-error mode; returns the previous one.
std::uint16_t SetErrorMode(std::uint16_t mode);
inline constexpr std::uint16_t SemFailCriticalErrors = 1;

// Copies a zero-terminated string between the character sets (bytes unchanged); source
// and destination may be the same buffer. Returns non-zero.
int AnsiToOem(const char* source, char* destination);
int OemToAnsi(const char* source, char* destination);
// Upper-cases the Windows-1252 letters of a zero-terminated string in place; returns it.
char* AnsiUpper(char* text);
// Upper-case form of one Windows-1252 byte.
[[nodiscard]] unsigned char AnsiUpperChar(unsigned char c);

}  // namespace platform
