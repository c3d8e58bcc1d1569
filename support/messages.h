// support/messages.h: the text of every error code: a text registered for 500..999 (the
// MessageTable), else the fixed DOS error texts, else "Error #" and the number built in the one
// FallbackText buffer of this module. Registered texts are held by reference and must live as
// long as the program. Not reentrant: a fallback text is overwritten by the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace support {

inline constexpr std::uint16_t FirstRegisteredCode = 500;
inline constexpr std::uint16_t LastRegisteredCode = 999;
inline constexpr std::size_t DecimalCapacity = 12;  // "-2147483648" and the terminator

// Sets (or, with nullptr, clears) the text of a code from 500 to 999; other codes are ignored.
void RegisterMessage(std::uint16_t code, const char* text);
// Clears every registered text: the messages module's start-up step.
void ClearMessages();
// The text of a code; never nullptr.
[[nodiscard]] const char* MessageText(std::uint16_t code);
// Decimal text of a signed value; nullptr (dest unchanged) when dest cannot hold it.
char* FormatDecimal(std::span<char> dest, std::int32_t value);

}  // namespace support
