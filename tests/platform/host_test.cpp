// tests/platform/host_test.cpp: the host configuration: settings from the environment and their errors, the drive
// table, DOS paths of host files, the Windows directory, and the KERNEL helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "platform/kernel.h"
#include "tests/common/host_fixture.h"

namespace {

// Adds to the shared host fixture a single helper that turns the yes-or-no answer and the output
// buffer of HostDosPathOf into one string, so that a refusal can be compared like any other
// result.
class HostConfigTest : public testhost::HostTest {
 protected:
  // Gives "(none)" when the host file has no DOS path. With mount true the call may also turn the
  // file's folder into drive A:, and that drive stays for the rest of the test, so the order of
  // calls within a test matters.
  std::string DosPathOf(const std::string& host, bool mount) {
    std::array<char, 512> dos{};
    if (!platform::HostDosPathOf(host.c_str(), dos, mount)) return "(none)";
    return dos.data();
  }
};

// Each row sets one variable to a bad value; start-up must fail, and the text it writes to stderr
// must contain that variable's name.
TEST_F(HostConfigTest, MalformedSettingsAreErrorsNamingTheVariable) {
  struct Case {
    const char* variable;
    const char* value;
  };
  // The rows cover different kinds of fault: an empty or unusable folder, a missing part, a
  // component over eight characters such as LONGDIRECTORY, DOS device names, and sizes that are
  // zero, negative or above 32767. The lists with a repeated entry use another case or other
  // slashes for the repeat, so D and d, or \\S\A and //S/A, must count as the same key.
  const Case cases[] = {
      {"SETUP16_PREFIX", ""},
      {"SETUP16_PREFIX", "/dev/null"},
      {"SETUP16_DRIVES", "D"},
      {"SETUP16_DRIVES", "1=/tmp"},
      {"SETUP16_DRIVES", "D=/no/such/folder/anywhere"},
      {"SETUP16_SHARES", "SERVER=/tmp"},
      {"SETUP16_SHARES", "\\\\SERVER=/tmp"},
      {"SETUP16_SHARES", "\\\\SERVER\\SHARE"},
      {"SETUP16_WINDIR", "WINDOWS"},
      {"SETUP16_WINDIR", "C:\\WINDOWS\\"},
      {"SETUP16_WINDIR", "C:\\LONGDIRECTORY"},
      {"SETUP16_WINDIR", "C:\\A\\..\\B"},
      {"SETUP16_WINDIR", "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF"},
      {"SETUP16_WINDIR", "Q:\\WINDOWS"},
      {"SETUP16_WINDIR", "C:\\CON"},
      {"SETUP16_WINDIR", "C:\\NUL\\X"},
      {"SETUP16_WINDIR", "C:\\WINDOWS\\lpt1.tmp"},
      {"SETUP16_DRIVES", "D=/tmp;E=/tmp;d=/"},
      {"SETUP16_SHARES", "\\\\S\\A=/tmp;\\\\s\\a=/"},
      {"SETUP16_SHARES", "\\\\S\\A=/tmp;//S/A=/"},
      {"SETUP16_SCREEN", "640"},
      {"SETUP16_SCREEN", "640x0"},
      {"SETUP16_SCREEN", "32768x480"},
      {"SETUP16_SCREEN", "640x480x8"},
      {"SETUP16_SCREEN", "-640x480"},
      {"SETUP16_RUNNER", "   "},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(StartUpWith({{c.variable, c.value}})) << c.variable << "=" << c.value;
    // Fetching the text also ends the capture. It has to happen in each turn of the loop, because
    // googletest allows only one stderr capture at a time.
    const std::string complaint = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, complaint.find(c.variable)) << complaint;
  }
}

// The values use the looser spellings that must be accepted: a lower-case drive letter, a trailing
// semicolon, a mixed-case share and words parted by several blanks or a tab.
TEST_F(HostConfigTest, WellFormedSettings) {
  const std::string d = MakeHostFolder("elsewhere/d");
  const std::string share = MakeHostFolder("elsewhere/share");
  ASSERT_TRUE(StartUpWith({{"SETUP16_DRIVES", "d=" + d + ";"},
                           {"SETUP16_SHARES", "\\\\Server\\Apps=" + share},
                           {"SETUP16_WINDIR", "c:\\win31"},
                           {"SETUP16_SCREEN", "1024x768"},
                           {"SETUP16_RUNNER", "dosemu  -quiet\t--"}}));
  EXPECT_STREQ(d.c_str(), platform::HostDriveFolder('D'));
  // The lookup takes a whole path below the share and ignores case, so \\SERVER\apps\X.EXE finds
  // the entry given as \\Server\Apps.
  EXPECT_STREQ(share.c_str(), platform::HostShareFolder("\\\\SERVER\\apps\\X.EXE"));
  EXPECT_EQ(1024, platform::HostScreenSize().width);
  EXPECT_EQ(768, platform::HostScreenSize().height);
  std::array<const char*, platform::RunnerWordLimit> words{};
  // Two blanks and a tab separate the words, and a run of blanks makes no empty word, hence three.
  ASSERT_EQ(3u, platform::HostRunnerWords(words));
  EXPECT_STREQ("dosemu", words[0]);
  EXPECT_STREQ("-quiet", words[1]);
  EXPECT_STREQ("--", words[2]);
  std::array<char, 64> windows{};
  // The setting was c:\win31; the directory is reported in upper case.
  ASSERT_DOS_CODE(0, platform::HostWindowsDirectory(windows));
  EXPECT_STREQ("C:\\WIN31", windows.data());
  // The test makes no WIN31 folder itself, so both it and SYSTEM have to be there once start-up is
  // done.
  EXPECT_TRUE(HostExists(OnC("WIN31/SYSTEM")));
}

TEST_F(HostConfigTest, DefaultsWithoutSettings) {
  ASSERT_TRUE(StartUpWith({}));
  EXPECT_EQ(640, platform::HostScreenSize().width);
  EXPECT_EQ(480, platform::HostScreenSize().height);
  std::array<const char*, platform::RunnerWordLimit> words{};
  EXPECT_EQ(0u, platform::HostRunnerWords(words));
  std::array<char, 64> windows{};
  ASSERT_DOS_CODE(0, platform::HostWindowsDirectory(windows));
  EXPECT_STREQ("C:\\WINDOWS", windows.data());
  EXPECT_TRUE(HostExists(OnC("WINDOWS/SYSTEM")));
  // Disks count from 0 for A:, so 2 is C:.
  EXPECT_EQ(2, platform::DosCurrentDisk());
}

TEST_F(HostConfigTest, DefaultPrefixIsMadeWithTheFoldersOnItsWay) {
  const char* savedPrefix = std::getenv("SETUP16_PREFIX");
  // The old value is copied before the environment changes, since setenv and unsetenv may
  // invalidate the pointer getenv gave. Later the pointer serves only to tell "was set" from "was
  // not set".
  const std::string keptPrefix = savedPrefix != nullptr ? savedPrefix : "";
  const char* savedData = std::getenv("XDG_DATA_HOME");
  const std::string keptData = savedData != nullptr ? savedData : "";
  unsetenv("SETUP16_PREFIX");
  // Neither xdg nor deeper is made by the test, so start-up must create the whole way down to the
  // prefix.
  setenv("XDG_DATA_HOME", Prefix("xdg/deeper").c_str(), 1);
  platform::ResetMachine();
  const bool started = platform::HostStartUp();
  // Both variables are put back before the first assertion. A failed ASSERT leaves the function at
  // once and would otherwise pass the changed environment on to later tests.
  savedData != nullptr ? setenv("XDG_DATA_HOME", keptData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  if (savedPrefix != nullptr) setenv("SETUP16_PREFIX", keptPrefix.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_STREQ(Prefix("xdg/deeper/setup16/c").c_str(), platform::HostDriveFolder('C'));
}

TEST_F(HostConfigTest, PrefixSubFoldersAreDrivesAndExplicitMapsWin) {
  MakeHostFolder("e");
  const std::string other = MakeHostFolder("other");
  ASSERT_TRUE(platform::HostMapDrive('f', other.c_str()));
  // F: is mapped before the prefix is set, so taking in the prefix's sub-folders must leave that
  // mapping alone. The folder e becomes a drive; a folder whose name is longer than one letter,
  // such as other, becomes none by itself.
  ASSERT_TRUE(platform::HostSetPrefix(Prefix().c_str()));
  EXPECT_NE(nullptr, platform::HostDriveFolder('e'));
  EXPECT_STREQ(other.c_str(), platform::HostDriveFolder('F'));
  EXPECT_EQ(nullptr, platform::HostDriveFolder('G'));
  std::array<char, 4096> table{};
  ASSERT_TRUE(platform::HostFormatDrives(table));
  // OnC() ends in a slash, which the table does not show, so the last character is cut off.
  // Entries stand in letter order with a semicolon between them and none at the end.
  EXPECT_EQ("C=" + OnC().substr(0, OnC().size() - 1) + ";E=" + Prefix("e") + ";F=" + other, table.data());
  std::array<char, 8> tiny;
  // The filler shows that the refused call itself stored the empty string, so no half-written
  // table is left behind.
  tiny.fill('#');
  EXPECT_FALSE(platform::HostFormatDrives(tiny));
  EXPECT_STREQ("", tiny.data());
  platform::HostUnmapDrive('f');
  EXPECT_EQ(nullptr, platform::HostDriveFolder('F'));
  EXPECT_FALSE(platform::HostMapDrive('G', (Prefix() + "/no-such").c_str()));
}

// The calls build on each other: A: must still be free when the loose file is first asked for with
// mounting allowed, and taken when the last file is tried.
TEST_F(HostConfigTest, DosPathsOfHostFiles) {
  WriteHostFile(OnC("Windows/Setup.exe"), "x");
  const std::string share = MakeHostFolder("share");
  WriteHostFile(share + "/DISK1/SETUP.EXE", "x");
  ASSERT_TRUE(platform::HostAddShare("\\\\SERVER\\SHARE", share.c_str()));
  WriteHostFile(Prefix("loose/setup.exe"), "x");
  WriteHostFile(Prefix("loose/long name.exe"), "x");
  EXPECT_EQ("C:\\WINDOWS\\SETUP.EXE", DosPathOf(OnC("Windows/Setup.exe"), false));
  EXPECT_EQ("\\\\SERVER\\SHARE\\DISK1\\SETUP.EXE", DosPathOf(share + "/DISK1/SETUP.EXE", false));
  EXPECT_EQ("(none)", DosPathOf(Prefix("loose/setup.exe"), false));
  // Mounting does not help here: "long name.exe" has a blank and more than eight characters before
  // the dot, so it has no 8.3 form.
  EXPECT_EQ("(none)", DosPathOf(Prefix("loose/long name.exe"), true));
  EXPECT_EQ("A:\\SETUP.EXE", DosPathOf(Prefix("loose/setup.exe"), true));
  EXPECT_STREQ(Prefix("loose").c_str(), platform::HostDriveFolder('A'));
  // A: now stands for another folder: a program elsewhere has no DOS path.
  WriteHostFile(Prefix("other/setup.exe"), "x");
  EXPECT_EQ("(none)", DosPathOf(Prefix("other/setup.exe"), true));
}

TEST_F(HostConfigTest, DeepFolderIsMountedAsDriveA) {
  std::string folder = "c";
  // DIRECTRY has exactly eight letters, so each level is a valid DOS name and only the depth rules
  // out a path on C:. The folder itself then becomes A:.
  for (int level = 0; level < 8; ++level) folder += "/DIRECTRY";  // 8 x 9 = 72 > 64
  WriteHostFile(Prefix(folder + "/SETUP.EXE"), "x");
  EXPECT_EQ("A:\\SETUP.EXE", DosPathOf(Prefix(folder + "/SETUP.EXE"), true));
}

TEST_F(HostConfigTest, StartsInTheDriveFolderOfTheWorkingFolder) {
  MakeHostFolder("c/WORK/HERE");
  char saved[PATH_MAX];
  // The working folder belongs to the whole process, so it is saved here and restored before the
  // result of start-up is asserted.
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  ASSERT_EQ(0, chdir(OnC("WORK/HERE").c_str()));
  const bool started = StartUpWith({});
  ASSERT_EQ(0, chdir(saved));
  ASSERT_TRUE(started);
  char current[65];
  // Drive 0 means the current drive. The answer has neither the drive letter nor a leading
  // backslash.
  ASSERT_DOS_CODE(0, platform::DosGetCurrentDir(0, current));
  EXPECT_STREQ("WORK\\HERE", current);
  std::array<char, 4096> folder{};
  ASSERT_DOS_CODE(0, platform::HostCurrentFolder(folder));
  EXPECT_EQ(OnC("WORK/HERE"), folder.data());
}

TEST_F(HostConfigTest, ResolvePathFindsExistingNamesCaseBlind) {
  WriteHostFile(OnC("Dir/File.Txt"), "x");
  std::array<char, 4096> host{};
  bool exists = false;
  ASSERT_DOS_CODE(0, platform::HostResolvePath("c:\\DIR\\FILE.TXT", host, &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(OnC("Dir/File.Txt"), host.data());
  ASSERT_DOS_CODE(0, platform::HostResolvePath("C:\\DIR\\New.Txt", host, &exists));
  EXPECT_FALSE(exists);
  // Only the last component may be missing. The existing folder takes its host spelling, Dir,
  // while the new name keeps the caller's, New.Txt. A missing folder on the way gives error 3
  // instead.
  EXPECT_EQ(OnC("Dir/New.Txt"), host.data());
  EXPECT_DOS_CODE(3, platform::HostResolvePath("C:\\NODIR\\X", host, &exists));
}

TEST(Kernel, AnsiUpperOfWindows1252) {
  // Most letters move down by 0x20, as E0 to C0, but 9A, 9C and 9E move by 0x10 and FF becomes 9F.
  // The division sign F7, the micro sign B5 and the sharp s DF stay as they are.
  char text[] = "abz\xE0\xE9\xFE\xF7\xFF\x9A\x9C\x9E\xB5\xDF";
  platform::AnsiUpper(text);
  EXPECT_STREQ("ABZ\xC0\xC9\xDE\xF7\x9F\x8A\x8C\x8E\xB5\xDF", text);
  char same[] = "\xE9t\xE9";
  char copy[sizeof same];
  platform::AnsiToOem(same, copy);
  EXPECT_STREQ(same, copy);
  // Source and destination are the same buffer, so the conversion has to work in place.
  platform::OemToAnsi(copy, copy);
  EXPECT_STREQ(same, copy);
}

TEST_F(HostConfigTest, PinnedClock) {
  platform::HostClock clock = testhost::PinnedClock;
  clock.tickStep = 55;
  platform::HostPinClock(clock);
  // Each reading moves the pinned clock on by tickStep, so the first call gives the start value
  // and the second gives 55 more. An extra reading before these lines would break both numbers.
  EXPECT_EQ(0x00011234u, platform::GetCurrentTime());
  EXPECT_EQ(0x00011234u + 55, platform::GetCurrentTime());
  EXPECT_EQ(1995, platform::DosGetDate().year);
  EXPECT_EQ(67, platform::DosGetTime().hundredths);
  platform::HostUnpinClock();
  // Once unpinned, the date comes from the host again; the check relies on the host's clock
  // standing in 2020 or later.
  EXPECT_GE(platform::DosGetDate().year, 2020);
}

}  // namespace
