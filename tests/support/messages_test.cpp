// tests/support/messages_test.cpp: error texts: the order registered / fixed DOS / fallback, the table's range,
// FormatDecimal.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>

#include "archive/startup.h"
#include "support/messages.h"

namespace {

// The startup steps register the archive's texts for the 900 codes before each test. The message
// table outlives a test, so it is emptied afterwards; otherwise a text registered for 500 or 700
// would show up in the next one. The steps must therefore bear being run repeatedly.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { archive::RunStartupSteps(); }
  void TearDown() override { support::ClearMessages(); }
};

TEST_F(MessagesTest, TextsOfCodes) {
  struct Case {
    std::uint16_t code;
    const char* text;
  };
  // Codes without a text, such as 13, 83 or 950, get the numbered fallback. The number is printed
  // unsigned: -1 becomes 65535 in 16 bits.
  const Case cases[] = {
      {0, "Error #0"},
      {1, "Invalid function number"},
      {2, "File not found"},
      {5, "File or directory access denied"},
      {13, "Error #13"},
      {18, "Error #18"},
      {29, "Write error"},
      {30, "Read error"},
      {32, "File sharing violation"},
      {65, "Access denied"},
      {83, "Error #83"},
      {499, "Error #499"},
      {900, "Not an archive file"},
      {901, "Incorrect archive version"},
      {902, "Invalid block header"},
      {903, "Corrupted archive file"},
      {904, "Read-only archive file"},
      {905, "Unknown storage method"},
      {906, "Incorrect file checksum"},
      {907, "Unable to access required disk"},
      {908, "End of archive file"},
      {909, "Archive spans disks"},
      {950, "Error #950"},
      {1000, "Error #1000"},
      {65535, "Error #65535"},
      {static_cast<std::uint16_t>(-1), "Error #65535"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.text, support::MessageText(c.code)) << "code " << c.code;
}

// Registrations outside the range are ignored without any sign, and code 2 keeps its fixed text.
// Both ends, 500 and 999, belong to the range.
TEST_F(MessagesTest, OnlyCodesFrom500To999AreRegistered) {
  static const char text[] = "registered";
  support::RegisterMessage(499, text);
  support::RegisterMessage(1000, text);
  support::RegisterMessage(2, text);
  EXPECT_STREQ("Error #499", support::MessageText(499));
  EXPECT_STREQ("Error #1000", support::MessageText(1000));
  EXPECT_STREQ("File not found", support::MessageText(2));
  support::RegisterMessage(500, text);
  support::RegisterMessage(999, text);
  // This compares addresses, not characters: the table keeps the caller's pointer, so a registered
  // text must live as long as its entry.
  EXPECT_EQ(text, support::MessageText(500));
  EXPECT_EQ(text, support::MessageText(999));
}

TEST_F(MessagesTest, LaterRegistrationWinsAndNoneBringsBackTheFallback) {
  static const char first[] = "first";
  static const char second[] = "second";
  support::RegisterMessage(700, first);
  support::RegisterMessage(700, second);
  EXPECT_STREQ("second", support::MessageText(700));
  support::RegisterMessage(700, nullptr);
  EXPECT_STREQ("Error #700", support::MessageText(700));
}

TEST_F(MessagesTest, ClearMessagesEmptiesTheTable) {
  support::ClearMessages();
  EXPECT_STREQ("Error #900", support::MessageText(900));
}

// A fallback text is good only until the next fallback lookup. The pointer obtained for 13 reads
// "Error #83" after the second call, so a caller needing both must copy the first.
TEST_F(MessagesTest, FallbackLookupsShareOneBuffer) {
  const char* first = support::MessageText(13);
  const char* second = support::MessageText(83);
  EXPECT_EQ(first, second);
  EXPECT_STREQ("Error #83", first);
}

TEST(FormatDecimal, Values) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  // INT32_MIN is the awkward value, since its positive counterpart does not fit 32 bits. It is
  // also the longest text.
  const Case cases[] = {
      {0, "0"}, {7, "7"}, {-5, "-5"}, {10, "10"}, {1234, "1234"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  for (const Case& c : cases) {
    std::array<char, support::DecimalCapacity> text;
    text.fill('#');
    EXPECT_EQ(text.data(), support::FormatDecimal(text, c.value));
    EXPECT_STREQ(c.text, text.data());
  }
}

TEST(FormatDecimal, RefusesABufferOneByteShortAndLeavesItUntouched) {
  struct Case {
    std::int32_t value;
    std::size_t needed;
  };
  // The room needed counts sign, digits and terminator: -5 takes 3 bytes, and INT32_MIN takes 1 +
  // 10 + 1 = 12.
  const Case cases[] = {{0, 2}, {-5, 3}, {INT32_MAX, 11}, {INT32_MIN, 12}};
  for (const Case& c : cases) {
    std::array<char, 16> text;
    text.fill('#');
    EXPECT_EQ(nullptr, support::FormatDecimal(std::span<char>(text).first(c.needed - 1), c.value));
    // All 16 bytes are checked, so the size must be known to suffice before the first character is
    // written.
    for (const char byte : text) ASSERT_EQ('#', byte) << "value " << c.value;
    EXPECT_NE(nullptr, support::FormatDecimal(std::span<char>(text).first(c.needed), c.value));
  }
}

}  // namespace
