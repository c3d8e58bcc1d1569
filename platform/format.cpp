// platform/format.cpp: wvsprintf, bounded to its output buffer, the same on every backend.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/windows.h"

namespace platform {
namespace {

// Expands a format string into a fixed buffer, one conversion at a time. wvsprintf copies plain
// text, has ReadConversion parse what follows a '%', takes the next argument and passes its text
// to PutField, with FormatNumber making the digits first for numbers. Characters go out through
// Put, which drops what does not fit and records the loss in the shared Output, so the other
// functions need no bounds checks of their own.
struct Output {
  std::span<char> buffer;
  std::size_t length;  // characters written, always < buffer.size()
  bool cut;
};

void Put(Output& output, char c) {
  // Keeps one byte back for the terminator: a buffer of 4 takes 3 characters, and the fourth sets
  // `cut`.
  if (output.length + 1 < output.buffer.size()) {
    output.buffer[output.length++] = c;
  } else {
    output.cut = true;
  }
}

void PutRepeated(Output& output, char c, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Put(output, c);
}

struct Conversion {
  bool leftAlign;
  bool zeroPad;
  std::size_t width;
  bool isLong;
  char kind;
};

// Writes the digits of one numeric conversion into `digits`; returns the text.
const char* FormatNumber(const Conversion& conversion, std::int32_t number, std::array<char, 16>& digits) {
  const bool isSigned = conversion.kind == 'd' || conversion.kind == 'i';
  const bool isHex = conversion.kind == 'x' || conversion.kind == 'X';
  std::uint32_t magnitude = 0;
  bool negative = false;
  if (isSigned) {
    // Without 'l' the low 16 bits alone count, as a signed number: 40000 prints as -25536 with %d
    // and as 40000 with %ld.
    const std::int32_t value = conversion.isLong ? number : static_cast<std::int16_t>(number);
    negative = value < 0;
    // Negated as unsigned, because the lowest 32-bit value has no positive counterpart in a signed
    // type.
    magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  } else {
    magnitude = conversion.isLong ? static_cast<std::uint32_t>(number) : static_cast<std::uint16_t>(number);
  }
  const char* alphabet = conversion.kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  const std::uint32_t base = isHex ? 16 : 10;
  // Digits come out lowest first, so the text grows backwards from the end. The longest,
  // -2147483648, needs 12 bytes with its terminator.
  std::size_t position = digits.size() - 1;
  digits[position] = '\0';
  // The test stands at the end so that zero still yields one digit.
  do {
    digits[--position] = alphabet[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) digits[--position] = '-';
  return digits.data() + position;
}

void PutField(Output& output, const Conversion& conversion, const char* text, bool numeric) {
  std::size_t length = std::strlen(text);
  // The width is a minimum; longer text is written in full.
  const std::size_t padding = conversion.width > length ? conversion.width - length : 0;
  // Left alignment wins over zero padding, as zeros after a number would change its value.
  if (conversion.leftAlign) {
    for (; *text != '\0'; ++text) Put(output, *text);
    PutRepeated(output, ' ', padding);
    return;
  }
  if (conversion.zeroPad && numeric) {
    // The sign goes before the zeros: -42 with %05d has a padding of 2 and gives -0042.
    if (*text == '-') Put(output, *text++);
    PutRepeated(output, '0', padding);
  } else {
    PutRepeated(output, ' ', padding);
  }
  for (; *text != '\0'; ++text) Put(output, *text);
}

// Reads flags, width and size of a conversion after its '%'; returns where its letter is.
const char* ReadConversion(const char* format, Conversion& conversion) {
  conversion = Conversion{false, false, 0, false, '\0'};
  for (;; ++format) {
    if (*format == '-') conversion.leftAlign = true;
    else if (*format == '0') conversion.zeroPad = true;
    else break;
  }
  for (; *format >= '0' && *format <= '9'; ++format) {
    // Capped at every digit, so a long run of digits cannot overflow: 999 goes 9, 99, 255.
    conversion.width = std::min<std::size_t>(conversion.width * 10 + static_cast<std::size_t>(*format - '0'), 255);
  }
  if (*format == 'l' || *format == 'L') {
    conversion.isLong = true;
    ++format;
  }
  conversion.kind = *format;
  return format;
}

}  // namespace

// ---- wvsprintf ------------------------------------------------------------------------------------------
int wvsprintf(std::span<char> buffer, const char* format, std::span<const FormatArgument> arguments) {
  if (buffer.empty()) return -1;
  Output output{buffer, 0, false};
  std::size_t next = 0;
  for (const char* p = format == nullptr ? "" : format; *p != '\0'; ++p) {
    if (*p != '%') {
      Put(output, *p);
      continue;
    }
    Conversion conversion{};
    // `p` is left on the conversion letter, and the loop's own step moves past it.
    p = ReadConversion(p + 1, conversion);
    // The format ended inside a conversion; going on would step over its terminator.
    if (conversion.kind == '\0') break;
    if (conversion.kind == '%') {
      Put(output, '%');
      continue;
    }
    if (std::strchr("scdiuxX", conversion.kind) == nullptr) {
      Put(output, conversion.kind);  // an unknown conversion stands for its letter
      continue;
    }
    // Taken after the '%' and unknown-letter cases, which therefore use up no argument. Past the
    // last argument, %d prints 0 and %s prints nothing but padding.
    const FormatArgument argument = next < arguments.size() ? arguments[next++] : FormatArgument{nullptr, 0};
    std::array<char, 16> digits{};
    switch (conversion.kind) {
      case 's': PutField(output, conversion, argument.text == nullptr ? "" : argument.text, false); break;
      case 'c': {
        // A zero character makes an empty text, so just the padding is written.
        const char text[2] = {static_cast<char>(argument.number), '\0'};
        PutField(output, conversion, text, false);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': PutField(output, conversion, FormatNumber(conversion, argument.number, digits), true); break;
      default: break;
    }
  }
  output.buffer[output.length] = '\0';
  // After a cut the buffer still holds the terminated beginning of the text, though the result is
  // -1.
  return output.cut ? -1 : static_cast<int>(output.length);
}

}  // namespace platform
