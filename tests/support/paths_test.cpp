// tests/support/paths_test.cpp: path strings: join, trailing backslash, the name and extension positions, the copies
// and their cuts, wildcards, hex digits; and that no writer goes past its caller's buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "support/paths.h"

namespace {

using support::PathBuffer;

// JoinPath appends in place, so the directory has to be in the buffer beforehand. On success it
// returns the start of that buffer.
std::string Joined(const char* directory, const char* name) {
  PathBuffer buffer{};
  std::strcpy(buffer.data(), directory);
  EXPECT_EQ(buffer.data(), support::JoinPath(buffer, name));
  return buffer.data();
}

TEST(JoinPath, Cases) {
  EXPECT_EQ("C:\\SETUP.EXE", Joined("C:\\", "SETUP.EXE"));
  // A bare drive gets a backslash too, which turns a path relative to the drive's current folder
  // into one from its root.
  EXPECT_EQ("C:\\SETUP.EXE", Joined("C:", "SETUP.EXE"));
  // An empty directory gets no separator, and the name still loses its leading backslash, so the
  // result stays relative.
  EXPECT_EQ("SETUP.EXE", Joined("", "\\SETUP.EXE"));
  // Just one leading backslash is dropped from the name. The second stays behind the inserted
  // separator, giving two in a row.
  EXPECT_EQ("C:\\DIR\\\\NAME", Joined("C:\\DIR", "\\\\NAME"));
  EXPECT_EQ("C:\\DIR\\", Joined("C:\\DIR", ""));
  EXPECT_EQ("C:\\DIR\\NAME", Joined("C:\\DIR\\", "\\NAME"));
}

TEST(JoinPath, RefusesAResultThatDoesNotFitAndLeavesTheDirectory) {
  // "C:\DIR" + "\" + "NAME" needs 12 bytes with the terminator.
  std::array<char, 16> buffer;
  buffer.fill('#');
  std::strcpy(buffer.data(), "C:\\DIR");
  // The copy covers the whole array, so the comparison also catches a separator written before the
  // name was found not to fit.
  const std::array<char, 16> before = buffer;
  EXPECT_EQ(nullptr, support::JoinPath(std::span<char>(buffer).first(11), "NAME"));
  EXPECT_EQ(before, buffer);
  EXPECT_EQ(buffer.data(), support::JoinPath(std::span<char>(buffer).first(12), "NAME"));
  EXPECT_STREQ("C:\\DIR\\NAME", buffer.data());
}

// With no terminator within the 4 bytes, the search for the directory's end must stop at the
// span's size and refuse.
TEST(JoinPath, RefusesAnUnterminatedDirectory) {
  std::array<char, 4> buffer{'A', 'B', 'C', 'D'};
  EXPECT_EQ(nullptr, support::JoinPath(buffer, "X"));
}

TEST(RemoveTrailingBackslash, Cases) {
  struct Case {
    const char* path;
    const char* result;
  };
  // A backslash that stands for a root, alone or after a drive, is kept, because removing it would
  // change the meaning. Elsewhere exactly one goes, even when two end the path.
  const Case cases[] = {
      {"C:\\", "C:\\"},       {"\\", "\\"}, {"C:\\DIR\\", "C:\\DIR"}, {"DIR\\", "DIR"}, {"C:\\DIR\\\\", "C:\\DIR\\"},
      {"C:\\DIR", "C:\\DIR"}, {"", ""},
  };
  for (const Case& c : cases) {
    PathBuffer buffer{};
    std::strcpy(buffer.data(), c.path);
    EXPECT_STREQ(c.result, support::RemoveTrailingBackslash(buffer.data())) << c.path;
  }
}

TEST(PathPositions, NameAndExtension) {
  struct Case {
    const char* path;
    std::size_t name;
    std::size_t extension;
  };
  // The name starts after the last backslash or colon. The extension starts at the first dot of
  // the name, so A.B.C gives 1, or at the end of the string when the name has no dot: the dot in
  // V1.0 is passed over and README gives 14.
  const Case cases[] = {
      {"C:SETUP.EXE", 2, 7},
      {"C:\\DIR\\", 7, 7},
      {"SETUP.EXE", 0, 5},
      {"C:\\V1.0\\README", 8, 14},
      {"A.B.C", 0, 1},
      {"NAME.", 0, 4},
      {"\\\\SERVER\\SHARE\\F.X", 15, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, support::NamePosition(c.path)) << c.path;
    EXPECT_EQ(c.extension, support::ExtensionPosition(c.path)) << c.path;
  }
}

TEST(PathCopies, Parts) {
  struct Case {
    const char* path;
    const char* name;
    const char* extension;
    const char* directory;
    const char* base;
  };
  const Case cases[] = {
      {"C:\\DIR\\LONGFILENAME.TXT", "LONGFILENAME.TXT", ".TXT", "C:\\DIR\\", "LONGFILE"},
      {"SETUP.EXE", "SETUP.EXE", ".EXE", "", "SETUP"},
      {"C:SETUP.EXE", "SETUP.EXE", ".EXE", "C:", "SETUP"},
      {".CFG", ".CFG", ".CFG", "", ""},
      {"C:\\DIR\\", "", "", "C:\\DIR\\", ""},
  };
  for (const Case& c : cases) {
    // One buffer serves all four copies, so each must write its own terminator; leftovers of a
    // longer earlier part would show otherwise.
    PathBuffer out{};
    EXPECT_STREQ(c.name, support::CopyNamePart(out, c.path)) << c.path;
    EXPECT_STREQ(c.extension, support::CopyExtension(out, c.path)) << c.path;
    EXPECT_STREQ(c.directory, support::CopyDirectoryPart(out, c.path)) << c.path;
    EXPECT_STREQ(c.base, support::CopyBaseName(out, c.path)) << c.path;
  }
}

TEST(PathCopies, DirectoryPartIsCutTo67AndMayBeCopiedInPlace) {
  // 3 + 70 + 1 = 74 characters, so the cut to 67 drops the last six D's and the trailing
  // backslash.
  const std::string directory = "C:\\" + std::string(70, 'D') + "\\";
  PathBuffer path{};
  std::strcpy(path.data(), (directory + "NAME.EXT").c_str());
  EXPECT_EQ(path.data(), support::CopyDirectoryPart(path, path.data()));
  EXPECT_EQ(directory.substr(0, 67), path.data());
}

TEST(PathCopies, NothingIsWrittenPastTheDestination) {
  const char* path = "C:\\DIR\\LONGFILENAME.TXT";
  struct Case {
    const char* what;
    char* (*copy)(std::span<char>, const char*);
    std::size_t room;
    bool refuses;
  };
  // Name and extension are copied whole or refused; directory and base name are cut.
  const Case cases[] = {
      {"name", support::CopyNamePart, 16, true},
      {"extension", support::CopyExtension, 4, true},
      {"directory", support::CopyDirectoryPart, 4, false},
      {"base", support::CopyBaseName, 4, false},
  };
  for (const Case& c : cases) {
    std::array<char, 32> buffer;
    buffer.fill('#');
    char* result = c.copy(std::span<char>(buffer).first(c.room), path);
    // The bytes behind the span handed over act as a guard; a changed '#' means that the copy ran
    // past its room.
    for (std::size_t i = c.room; i < buffer.size(); ++i) ASSERT_EQ('#', buffer[i]) << c.what;
    if (c.refuses) {
      EXPECT_EQ(nullptr, result) << c.what;
      for (std::size_t i = 0; i < c.room; ++i) EXPECT_EQ('#', buffer[i]) << c.what;
    } else {
      ASSERT_EQ(buffer.data(), result) << c.what;
      EXPECT_EQ(c.room - 1, std::strlen(buffer.data())) << c.what;
    }
  }
}

// Wildcards in a folder name are ignored, and a path ending in a backslash has an empty name and
// so no wildcard.
TEST(HasWildcard, OnlyTheNamePartCounts) {
  EXPECT_FALSE(support::HasWildcard("C:\\D*R\\NAME.EXT"));
  EXPECT_TRUE(support::HasWildcard("C:\\DIR\\NAME.?XT"));
  EXPECT_TRUE(support::HasWildcard("*.*"));
  EXPECT_FALSE(support::HasWildcard("C:\\DIR\\"));
}

TEST(FormatHex, WordAndLong) {
  // Nine bytes hold the longest result, eight digits and the terminator. Both forms pad with zeros
  // to a fixed width.
  std::array<char, 9> text;
  EXPECT_STREQ("0000", support::FormatHexWord(text, 0));
  EXPECT_STREQ("BEEF", support::FormatHexWord(text, 0xBEEF));
  EXPECT_STREQ("276607DD", support::FormatHexLong(text, 0x276607DDu));
  EXPECT_STREQ("0000000A", support::FormatHexLong(text, 10));
}

TEST(FormatHex, RefusesAShortBufferUntouched) {
  std::array<char, 9> text;
  text.fill('#');
  EXPECT_EQ(nullptr, support::FormatHexWord(std::span<char>(text).first(4), 0x1234));
  // 0x1234 has only four significant digits, but the long form still needs all nine bytes, so
  // eight are refused.
  EXPECT_EQ(nullptr, support::FormatHexLong(std::span<char>(text).first(8), 0x1234));
  for (const char c : text) EXPECT_EQ('#', c);
}

}  // namespace
