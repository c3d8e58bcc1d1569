// tests/archive/matching_test.cpp: DOS 8.3 name matching, and the test that keeps stored names inside a directory.
#include <gtest/gtest.h>

#include "archive/extract.h"
#include "archive/matching.h"

namespace {

TEST(NameMatches, DosRules) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"setup", "SETUP*.*", true},
      {"setup.exe", "SETUP*.*", true},
      {"setupmn.ex_", "SETUP*.*", true},
      {"set.exe", "SETUP*.*", false},
      {"ctl3dv2.dll", "SETUP*.*", false},
      {"ctl3dv2.dll", "CTL3DV2.DLL", true},
      {"ctl3dv2.dl", "CTL3DV2.DLL", false},
      {"bbrd1.bmp", "BBRD*.BMP", true},
      {"bbrd1.bm", "BBRD*.BMP", false},
      {"x.t", "*.T", true},
      {"x.t", "*.T?", true},  // '?' matches the padding space
      {"a", "A?", true},
      {"ab", "A?", true},
      {"abc", "A?", false},
      {"axyb.txt", "A*B.TXT", true},  // after '*' the part is not compared
      {"a.txt", "A*B.TXT", true},
      {"readme", "*", true},  // no dot in the pattern: only names without extension
      {"readme.txt", "*", false},
      {"readme", "*.*", true},
      {"readme.txt", "*.*", true},
      {"abcdefghij.txt", "ABCDEFGH.TXT", true},  // bases compared on 8 characters
      {"sub\\file.txt", "FILE.TXT", true},       // directories play no part
      {"c:file.txt", "FILE.TXT", true},
      {"file.txt", "SUB\\FILE.TXT", true},
      {"FILE.TXT", "file.txt", true},
      {"\xC4nder.txt", "\xE4NDER.TXT", false},  // only A..Z are case-blind
      {"name.", "NAME", true},                  // a lone dot is the empty extension
      {".cfg", "*.CFG", true},
      {"a.longext", "A.LONGEXT", true},
      {"a.longext", "A.LONG", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::NameMatches(c.name, c.pattern), c.matches) << c.name << " vs " << c.pattern;
  }
}

TEST(PartMatches, ShorterLengthThenLengths) {
  EXPECT_TRUE(archive::PartMatches("abc     ", "a*"));
  EXPECT_TRUE(archive::PartMatches("abc     ", "???     "));
  EXPECT_FALSE(archive::PartMatches("abc     ", "abd     "));
  EXPECT_FALSE(archive::PartMatches(".txt ", ".txt"));  // equal over the shorter, lengths differ
  EXPECT_TRUE(archive::PartMatches(".txt ", ".tx*"));
}

TEST(IsContainedName, RefusesWhatCouldLeaveTheDirectory) {
  struct Case {
    const char* name;
    bool joined;
    bool contained;
  };
  const Case cases[] = {
      {"file.txt", true, true},
      {"sub\\file.txt", true, true},
      {"\\file.txt", true, true},    // JoinPath drops one leading backslash
      {"\\file.txt", false, false},  // relative to the current directory: the root
      {"\\\\server\\x", true, false},
      {"..\\win.ini", true, false},
      {"sub\\..\\..\\win.ini", true, false},
      {"sub\\..", true, false},
      {"...", true, false},
      {".", true, false},
      {"setup/../../win.ini", true, false},
      {"setup/x", true, false},
      {"c:win.ini", true, false},
      {"c:\\win.ini", true, false},
      {"sub\\", true, false},  // empty file-name part
      {"", true, false},
      {"\\", true, false},
      {"a\\\\b", true, false},
      {".cfg", true, true},
      {"a..b", true, true},
      {"sub.d\\file", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::IsContainedName(c.name, c.joined), c.contained) << c.name << " joined " << c.joined;
  }
}

}  // namespace
