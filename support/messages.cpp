// support/messages.cpp: the MessageTable of registered texts, the DOS error texts and the
// FallbackText buffer; all module state of the messages module lives here.
#include "support/messages.h"

#include <array>
#include <cstring>

namespace support {
namespace {

struct DosErrorText {
  std::uint16_t code;
  const char* text;
};

// Searched from front to back, so the order is free, but of two entries with one code the first
// would win. Codes in a gap, such as 13 or 18, get the numbered text.
constexpr std::array<DosErrorText, 24> DosErrorTexts{{
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File or directory access denied"},
    {6, "Invalid file handle"},
    {7, "Memory control blocks destroyed"},
    {8, "Not enough memory"},
    {9, "Invalid memory"},
    {10, "Invalid environment block"},
    {11, "Invalid format"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {19, "Disk is write-protected"},
    {20, "Unknown disk unit ID"},
    {21, "Drive is not ready"},
    {26, "Non-DOS disk"},
    {28, "Printer out of paper"},
    {29, "Write error"},
    {30, "Read error"},
    {32, "File sharing violation"},
    {65, "Access denied"},
}};

// Both ends count: 999 - 500 + 1 = 500 entries.
constexpr std::size_t TableSize = LastRegisteredCode - FirstRegisteredCode + 1;
// Entry c - 500 holds the text registered for code c, or nullptr.
std::array<const char*, TableSize> MessageTable{};

// "Error #" + at most five digits + terminator.
constexpr char FallbackPrefix[] = "Error #";
std::array<char, 16> FallbackText{};

const char* FixedDosText(std::uint16_t code) {
  for (const DosErrorText& entry : DosErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

const char* Fallback(std::uint16_t code) {
  constexpr std::size_t prefixLength = sizeof FallbackPrefix - 1;
  std::memcpy(FallbackText.data(), FallbackPrefix, prefixLength);
  FormatDecimal(std::span<char>(FallbackText).subspan(prefixLength), code);
  return FallbackText.data();
}

}  // namespace

void RegisterMessage(std::uint16_t code, const char* text) {
  if (code < FirstRegisteredCode || code > LastRegisteredCode) return;
  MessageTable[code - FirstRegisteredCode] = text;
}

void ClearMessages() { MessageTable.fill(nullptr); }

const char* MessageText(std::uint16_t code) {
  if (code > LastRegisteredCode) return Fallback(code);
  if (code >= FirstRegisteredCode && MessageTable[code - FirstRegisteredCode] != nullptr) {
    return MessageTable[code - FirstRegisteredCode];
  }
  if (const char* text = FixedDosText(code)) return text;
  return Fallback(code);
}

char* FormatDecimal(std::span<char> dest, std::int32_t value) {
  // Work on the magnitude as unsigned so that the most negative value needs no special case.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  std::array<char, DecimalCapacity> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const std::size_t length = count + (value < 0 ? 1u : 0u);
  if (dest.size() < length + 1) return nullptr;
  std::size_t out = 0;
  if (value < 0) dest[out++] = '-';
  while (count > 0) dest[out++] = digits[--count];
  dest[out] = '\0';
  return dest.data();
}

}  // namespace support
