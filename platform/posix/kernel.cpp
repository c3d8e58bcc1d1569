// platform/posix/kernel.cpp: GetCurrentTime, SetErrorMode and the Windows-1252 character helpers.
// The error mode and the clock pin live in the host state.
#include "platform/kernel.h"

#include <array>
#include <ctime>

#include "platform/posix/state.h"

namespace platform {
namespace {

// Upper case of each Windows-1252 byte: a-z, the accented small letters E0-FE (but F7, the
// division sign), and the four small letters of the 80-9F row with capitals there.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (unsigned c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 0x20);
  for (unsigned c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) table[c] = static_cast<unsigned char>(c - 0x20);
  }
  table[0x9A] = 0x8A;  // s caron
  table[0x9C] = 0x8C;  // ligature oe
  table[0x9E] = 0x8E;  // z caron
  table[0xFF] = 0x9F;  // y diaeresis
  return table;
}
constexpr std::array<unsigned char, 256> UpperTable = MakeUpperTable();

}  // namespace

std::uint32_t GetCurrentTime() {
  BackendState& state = Backend();
  if (state.clockPinned) {
    const std::uint32_t ticks = state.clock.ticks;
    state.clock.ticks += state.clock.tickStep;
    return ticks;
  }
  return HostMilliseconds();
}

std::uint32_t HostMilliseconds() {
  // Boot-time clock: milliseconds since the host started, as Windows counts since it started.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

std::uint16_t SetErrorMode(std::uint16_t mode) {
  const std::uint16_t previous = Backend().errorMode;
  Backend().errorMode = mode;
  return previous;
}

unsigned char AnsiUpperChar(unsigned char c) { return UpperTable[c]; }

char* AnsiUpper(char* text) {
  for (char* c = text; *c != '\0'; ++c) *c = static_cast<char>(UpperTable[static_cast<unsigned char>(*c)]);
  return text;
}

}  // namespace platform
