// platform/win32/kernel.cpp: GetCurrentTime, SetErrorMode and the upper-case helpers, by their
// Windows calls (AnsiToOem and OemToAnsi are platform/character_sets.cpp's).
#include "platform/win32/windows_api.h"

#include "platform/kernel.h"
#include "platform/win32/state.h"

namespace platform {

std::uint32_t GetCurrentTime() { return ::GetTickCount(); }

std::uint16_t SetErrorMode(std::uint16_t mode) {
  const std::uint16_t previous = Backend().errorMode;
  Backend().errorMode = mode;
  (void)::SetErrorMode(mode);
  return previous;
}

unsigned char AnsiUpperChar(unsigned char c) {
  char text[2] = {static_cast<char>(c), '\0'};
  (void)::CharUpperBuffA(text, 1);
  return static_cast<unsigned char>(text[0]);
}

char* AnsiUpper(char* text) {
  ::CharUpperA(text);
  return text;
}

}  // namespace platform
