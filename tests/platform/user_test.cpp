// tests/platform/user_test.cpp: the USER services that need no window: wvsprintf and
// MessageBox on the host.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>

#include "platform/windows.h"

namespace {

using namespace platform;

// Each row gives a format, its argument and the exact text expected.
TEST(Wvsprintf, FormatsTheConversionsItKnows) {
  const FormatArgument text{"File not found", 0};
  // Without the l, only the low 16 bits count: 0x18000 leaves 0x8000, which is -32768 as a signed
  // value, and -1 prints as 65535 with %u. A null string prints as nothing.
  const struct {
    const char* format;
    FormatArgument argument;
    const char* expected;
  } cases[] = {
      {"Unable to start installer.\rError \"%s\".", text, "Unable to start installer.\rError \"File not found\"."},
      {"[%d]", {nullptr, -5}, "[-5]"},
      {"[%d]", {nullptr, 0x18000}, "[-32768]"},  // %d is a 16-bit value
      {"[%ld]", {nullptr, -2147483647 - 1}, "[-2147483648]"},
      {"[%u]", {nullptr, -1}, "[65535]"},
      {"[%lu]", {nullptr, -1}, "[4294967295]"},
      {"[%04X]", {nullptr, 0xBEEF}, "[BEEF]"},
      {"[%08lx]", {nullptr, 0x12AB}, "[000012ab]"},
      {"[%5d|%-5d|%05d]", {nullptr, -42}, "[  -42|-42  |-0042]"},
      {"[%c%%]", {nullptr, 'A'}, "[A%]"},
      {"[%s]", {nullptr, 0}, "[]"},
  };
  for (const auto& c : cases) {
    std::array<char, 64> out{};
    // Every conversion of a case takes the same argument.
    const FormatArgument arguments[] = {c.argument, c.argument, c.argument};
    // The result is the length of the text without its terminator.
    EXPECT_EQ(wvsprintf(out, c.format, arguments), static_cast<int>(std::strlen(c.expected))) << c.format;
    EXPECT_STREQ(out.data(), c.expected) << c.format;
  }
}

TEST(Wvsprintf, NeverWritesPastItsBuffer) {
  std::array<char, 16> out;
  out.fill('#');
  const FormatArgument arguments[] = {{"a long text that does not fit", 0}};
  // Eight bytes hold the seven characters of "<a long" and a terminator. The text is cut there and
  // -1 reports that it did not fit. With an empty span not even a terminator may be written.
  EXPECT_EQ(wvsprintf(std::span<char>(out).first(8), "<%s>", arguments), -1);
  EXPECT_STREQ(out.data(), "<a long");
  for (std::size_t i = 8; i < out.size(); ++i) EXPECT_EQ(out[i], '#') << i;
  EXPECT_EQ(wvsprintf(std::span<char>(out).first(0), "x", arguments), -1);
}

TEST(MessageBoxOnTheHost, WritesCaptionThenOneLinePerCarriageReturn) {
  testing::internal::CaptureStderr();
  // A carriage return with a line feed after it counts as one line end, so no empty line appears
  // between second and third. The answer is IDOK without any input.
  EXPECT_EQ(MessageBox(0, "first\rsecond\r\nthird", "Setup", MB_OK | MB_ICONHAND), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Setup\nfirst\nsecond\nthird\n");
}

}  // namespace
