// tests/support/directories_test.cpp: path and directory services over the real host layer: expansion, probe, directory
// chain, fresh names, empty-and-remove, change of drive and directory, searches.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "platform/kernel.h"
#include "support/file.h"
#include "support/paths.h"
#include "tests/common/host_fixture.h"

namespace {

using support::Probe;

// Gives short forms of the calls repeated most below. Checks of LastDosError often store an odd
// value first, so that an untouched variable can be told from one that was set.
class DirectoriesTest : public testhost::HostTest {
 protected:
  // The buffer takes the longest result, 79 characters, and a terminator. The helper also checks
  // that the function returns the start of its destination.
  std::string Expanded(const char* path) {
    std::array<char, 80> out;
    EXPECT_EQ(out.data(), support::ExpandFullPath(out, path));
    return out.data();
  }
  // An ASSERT in a helper leaves only the helper: on failure the test is marked as failed but goes
  // on running.
  void MakeCurrent(const char* path) { ASSERT_DOS_CODE(0, support::ChangeDriveAndDirectory(path)); }
  // "C:" and eight "\ABCDEFGH" (74 characters), and its folder below the prefix.
  struct DeepFolder {
    std::string dos = "C:", host = "c";
  };
  // Only the two strings are built, no folder is made. Two characters for the drive and eight
  // times nine give 74, five short of the limit of 79.
  static DeepFolder EightLevelsDown() {
    DeepFolder deep;
    for (int level = 0; level < 8; ++level) {
      deep.dos += "\\ABCDEFGH";
      deep.host += "/ABCDEFGH";
    }
    return deep;
  }
};

TEST_F(DirectoriesTest, ExpandFullPath) {
  MakeHostFolder("c/WINDOWS/SYSTEM");
  MakeCurrent("C:\\WINDOWS");
  struct Case {
    const char* path;
    const char* full;
  };
  // Relative paths build on C:\WINDOWS, the current directory set above. Each component is cut to
  // 8.3, so LONGFILENAME.TEXT becomes LONGFILE.TEX, and ".." at the root stays there.
  const Case cases[] = {
      {"c:\\windows\\system\\..\\setup.exe", "C:\\WINDOWS\\SETUP.EXE"},
      {"C:LONGFILENAME.TEXT", "C:\\WINDOWS\\LONGFILE.TEX"},
      {"C:", "C:\\WINDOWS\\"},
      {"C:\\..", "C:\\"},
      {"C:\\..\\..\\A", "C:\\A"},
      {"C:\\A\\.\\B", "C:\\A\\B"},
      {"C:\\A\\..", "C:\\"},
      {"system\\", "C:\\WINDOWS\\SYSTEM\\"},
      {"", "C:\\WINDOWS\\"},
      {"\\", "C:\\"},
      {"d:x", "D:\\X"},  // no such drive: its current directory adds nothing
      {"C:\\DIR\\NAME.EXTENSION", "C:\\DIR\\NAME.EXT"},
  };
  support::LastDosError = 77;
  for (const Case& c : cases) EXPECT_EQ(c.full, Expanded(c.path)) << c.path;
  EXPECT_EQ(77, support::LastDosError);  // the expansion touches no error state
}

TEST_F(DirectoriesTest, ExpandFullPathCutsTo79Characters) {
  std::string path = "C:";
  // Twelve levels make 2 + 12 x 9 = 110 characters, well past the limit.
  for (int i = 0; i < 12; ++i) path += "\\ABCDEFGH";
  EXPECT_EQ(path.substr(0, 79), Expanded(path.c_str()));
  // The larger buffer shows that the limit of 79 holds even where the destination has more room.
  std::array<char, 128> out;
  out.fill('#');
  support::ExpandFullPath(out, path.c_str());
  EXPECT_EQ(79u, std::strlen(out.data()));
  for (std::size_t i = 80; i < out.size(); ++i) ASSERT_EQ('#', out[i]);
}

TEST_F(DirectoriesTest, ExpandFullPathStaysInsideAShortDestination) {
  std::array<char, 16> out;
  out.fill('#');
  // The span is shorter than the limit, so the span decides: seven characters and a terminator
  // fill its eight bytes.
  EXPECT_EQ(out.data(), support::ExpandFullPath(std::span<char>(out).first(8), "C:\\WINDOWS\\SETUP.EXE"));
  EXPECT_STREQ("C:\\WIND", out.data());
  for (std::size_t i = 8; i < out.size(); ++i) EXPECT_EQ('#', out[i]);
}

TEST_F(DirectoriesTest, ProbePath) {
  MakeHostFolder("c/WINDOWS/SYSTEM");
  WriteHostFile(OnC("WINDOWS/WIN.INI"), "x");
  struct Case {
    const char* path;
    Probe result;
    std::uint16_t error;
  };
  // A missing last component gives 2, but 3 if the caller wrote a backslash after it or if a
  // folder before it is missing. An unknown drive gives 15. A pattern with a match counts as a
  // file, even SYS*, whose match is the directory SYSTEM.
  const Case cases[] = {
      {"C:\\", Probe::PathIsDirectory, 0},
      {"c:", Probe::PathIsDirectory, 0},
      {"Q:\\ANY", Probe::PathMissing, 15},
      {"Q:\\", Probe::PathMissing, 15},
      {"C:\\NOSUCH", Probe::PathMissing, 2},
      {"C:\\NOSUCH\\", Probe::PathMissing, 3},
      {"C:\\NOSUCH\\FILE", Probe::PathMissing, 3},
      {"C:\\WINDOWS", Probe::PathIsDirectory, 0},
      {"C:\\windows\\", Probe::PathIsDirectory, 0},
      {"C:\\WINDOWS\\WIN.INI", Probe::PathIsFile, 0},
      {"C:\\WINDOWS\\*.*", Probe::PathIsFile, 0},
      {"C:\\WINDOWS\\SYS*", Probe::PathIsFile, 0},
      {"", Probe::PathIsDirectory, 0},
  };
  for (const Case& c : cases) {
    // The odd value shows that each probe sets the error, also to 0 on success.
    support::LastDosError = 99;
    EXPECT_EQ(c.result, support::ProbePath(c.path)) << c.path;
    EXPECT_LAST_DOS_ERROR(c.error) << c.path;
  }
}

TEST_F(DirectoriesTest, OverLongPathsAreNeitherProbedNorMadeAsTheirCutForm) {
  // The first 79 characters name an existing folder; the whole path names something deeper.
  std::string path = "C:";
  std::string host = "c";
  for (int level = 0; level < 8; ++level) {
    path += "\\ABCDEFGH";
    host += "/ABCDEFGH";
  }
  path += "\\ABCDEF";                          // 81 characters + more below
  const std::string cut = path.substr(0, 79);  // ends inside the last component: "...\\ABCD"
  // This folder is the trap: its path is exactly the first 79 characters of the long one. A probe
  // or a chain working on the cut form would find it and make NEW inside it.
  MakeHostFolder(host + "/ABCD");
  const std::string deeper = path + "\\NEW";
  EXPECT_EQ(Probe::PathMissing, support::ProbePath(deeper.c_str()));
  EXPECT_LAST_DOS_ERROR(3);
  EXPECT_DOS_CODE(3, support::MakeDirectoryChain(deeper.c_str()));
  EXPECT_FALSE(HostExists(Prefix(host + "/ABCD/NEW")));
  EXPECT_FALSE(HostExists(Prefix(host + "/ABCDEF")));
  // The cut path itself is valid and found, so the refusals above come from the length alone.
  EXPECT_EQ(Probe::PathIsDirectory, support::ProbePath(cut.c_str()));
}

TEST_F(DirectoriesTest, APathLongerThan79OnlyByItsTrailingBackslashIsProbedAndMade) {
  const DeepFolder deep = EightLevelsDown();
  const std::string path = deep.dos + "\\ABCD\\";  // the 80th character is the backslash
  ASSERT_EQ(80u, path.size());
  // Without its trailing backslash the path has 79 characters and fits, so it must not be refused
  // as too long.
  EXPECT_DOS_CODE(0, support::MakeDirectoryChain(path.c_str()));
  EXPECT_TRUE(HostExists(Prefix(deep.host + "/ABCD")));
  EXPECT_EQ(Probe::PathIsDirectory, support::ProbePath(path.c_str()));
  EXPECT_LAST_DOS_ERROR(0);
}

TEST_F(DirectoriesTest, ProbePathTellsNoMatchByTheCallersTrailingBackslash) {
  // The current directory vanishes under the program: "" and "C:" expand to "C:\GONE\", whose
  // trailing backslash is the expansion's, not the caller's.
  MakeHostFolder("c/GONE");
  // The directory must be made current before it is removed, so that the drive still points to it
  // afterwards.
  MakeCurrent("C:\\GONE");
  ASSERT_EQ(0, rmdir(OnC("GONE").c_str()));
  struct Case {
    const char* path;
    std::uint16_t error;
  };
  // Error 3 belongs to the paths the caller ended with a backslash, and 2 to the others, though
  // the expanded form of "" and "C:" ends with one too.
  const Case cases[] = {{"", 2}, {"C:", 2}, {"C:.\\", 3}, {"C:\\GONE\\.", 2}, {"C:\\GONE\\.\\", 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(Probe::PathMissing, support::ProbePath(c.path)) << c.path;
    EXPECT_LAST_DOS_ERROR(c.error) << c.path;
  }
}

TEST_F(DirectoriesTest, ProbePathOfADriveRootReadsNoFolder) {
  // The next folder reading is to fail with EIO. The probe of the root must succeed without using
  // up that fault, which then hits the probe of the pattern and shows as DOS error 30.
  platform::HostInjectFault(platform::HostCall::ReadDir, 1, EIO);
  EXPECT_EQ(Probe::PathIsDirectory, support::ProbePath("C:\\"));
  EXPECT_EQ(Probe::PathMissing, support::ProbePath("C:\\*.*"));  // the fault was still armed
  EXPECT_LAST_DOS_ERROR(30);
}

TEST_F(DirectoriesTest, ProbePathLeavesTheErrorModeAndTheCurrentDrive) {
  const std::uint16_t mode = 0;
  platform::SetErrorMode(mode);
  (void)support::ProbePath("Q:\\X");
  // SetErrorMode returns the mode it replaces, so setting the same value again reads back what the
  // probe left.
  EXPECT_EQ(mode, platform::SetErrorMode(mode));
  EXPECT_EQ(2, platform::DosCurrentDisk());
}

TEST_F(DirectoriesTest, MakeDirectoryChain) {
  MakeHostFolder("c/A");
  EXPECT_DOS_CODE(0, support::MakeDirectoryChain("C:\\A\\B\\C"));
  EXPECT_TRUE(HostExists(OnC("A/B/C")));
  // A chain that already exists in full is a success, not an error.
  EXPECT_DOS_CODE(0, support::MakeDirectoryChain("C:\\A\\B\\C"));
  EXPECT_DOS_CODE(0, support::MakeDirectoryChain("c:\\a\\b\\"));
  // The lower-case path must have found the existing folder A; otherwise a second folder, a, would
  // now stand beside it.
  EXPECT_FALSE(HostExists(OnC("a")));
  EXPECT_DOS_CODE(3, support::MakeDirectoryChain("Q:\\"));
  EXPECT_LAST_DOS_ERROR(15);  // as the probe of the root left it: the drive does not exist
  EXPECT_DOS_CODE(3, support::MakeDirectoryChain("Q:\\X\\Y"));
}

TEST_F(DirectoriesTest, MakeDirectoryChainThroughAFileGivesTheMakeDirectoryError) {
  WriteHostFile(OnC("A/B/FILE"), "x");
  // The ".." is resolved before anything is made, so NEW is never created. The chain then meets a
  // file where it needs a folder and gives 5, the error of making the directory, not 3.
  EXPECT_DOS_CODE(5, support::MakeDirectoryChain("C:\\A\\NEW\\..\\B\\FILE\\C"));
  EXPECT_LAST_DOS_ERROR(5);
  EXPECT_FALSE(HostExists(OnC("A/NEW")));
}

TEST_F(DirectoriesTest, MakeDirectoryChainKeepsWhatItMadeBeforeAFailure) {
  // The third folder to be made fails: P and Q succeed, R gets EACCES, which becomes DOS error 5.
  // What was made before the failure is not taken back.
  platform::HostInjectFault(platform::HostCall::MakeDir, 3, EACCES);
  EXPECT_DOS_CODE(5, support::MakeDirectoryChain("C:\\P\\Q\\R\\S"));
  EXPECT_TRUE(HostExists(OnC("P/Q")));
  EXPECT_FALSE(HostExists(OnC("P/Q/R")));
}

TEST_F(DirectoriesTest, MakeUniqueNameOfThePinnedClock) {
  support::PathBuffer path{};
  std::strcpy(path.data(), "C:\\WINDOWS\\OLDNAME.EXE");
  // Only the part after the last backslash is handed over, so the new name replaces OLDNAME.EXE
  // and the directory before it stays.
  const std::size_t name = support::NamePosition(path.data());
  char* at = path.data() + name;
  EXPECT_EQ(at, support::MakeUniqueName(std::span<char>(path).subspan(name), "TMP"));
  EXPECT_STREQ("C:\\WINDOWS\\276607DD.TMP", path.data());
}

TEST_F(DirectoriesTest, MakeUniqueNameTakesTheHighHalfFromTheSecondTickCount) {
  platform::HostClock clock = testhost::PinnedClock;
  clock.ticks = 0x1234;
  clock.tickStep = 1;  // T1 = 1234h, T2 = 1235h
  platform::HostPinClock(clock);
  std::array<char, 13> name;
  // The result differs from the 276607DD of the test above only in its high half, 2767, because
  // the second reading of the clock is one tick later. The low half comes from the first reading
  // and stays 07DD.
  EXPECT_STREQ("276707DD.EXE", support::MakeUniqueName(name, "EXE"));
}

TEST_F(DirectoriesTest, MakeUniqueNameRefusesAShortDestinationUntouched) {
  std::array<char, 16> name;
  name.fill('#');
  // Eight digits, a dot and a three-letter extension make 12 characters, so 13 bytes are needed
  // with the terminator. One byte less must give null and leave the buffer as it was.
  EXPECT_EQ(nullptr, support::MakeUniqueName(std::span<char>(name).first(12), "TMP"));
  for (const char c : name) EXPECT_EQ('#', c);
  EXPECT_NE(nullptr, support::MakeUniqueName(std::span<char>(name).first(13), "TMP"));
}

TEST_F(DirectoriesTest, EmptyAndRemoveDirectoryRemovesFilesAndTheDirectory) {
  for (const char* file : {"A.TXT", "B.BIN", "C", "HIDDEN.SYS"}) WriteHostFile(OnC("TEMP/") + file, "data");
  // Hidden and system files have to go as well; one left behind would keep the directory from
  // being removed.
  support::FileSetAttributes("C:\\TEMP\\HIDDEN.SYS", support::AttributeHidden | support::AttributeSystem);
  support::EmptyAndRemoveDirectory("C:\\TEMP");
  EXPECT_FALSE(HostExists(OnC("TEMP")));
}

TEST_F(DirectoriesTest, EmptyAndRemoveDirectoryLeavesWhatItCannotDelete) {
  WriteHostFile(OnC("TEMP/SUB/X"), "x");
  WriteHostFile(OnC("TEMP/RO.TXT"), "x");
  WriteHostFile(OnC("TEMP/GONE.TXT"), "x");
  support::FileSetAttributes("C:\\TEMP\\RO.TXT", support::AttributeReadOnly);
  // A sub-folder and a read-only file cannot be deleted, so TEMP itself stays. They must not stop
  // the work on the rest: GONE.TXT still goes.
  support::EmptyAndRemoveDirectory("C:\\TEMP");
  EXPECT_TRUE(HostExists(OnC("TEMP/SUB/X")));
  EXPECT_TRUE(HostExists(OnC("TEMP/RO.TXT")));
  EXPECT_FALSE(HostExists(OnC("TEMP/GONE.TXT")));
  support::EmptyAndRemoveDirectory("C:\\NOSUCH");
  EXPECT_NE(0, support::LastDosError);
}

TEST_F(DirectoriesTest, EmptyAndRemoveDirectoryNeverEmptiesADriveRoot) {
  WriteHostFile(OnC("KEEP.TXT"), "x");
  MakeHostFolder("c/WINDOWS");
  MakeCurrent("C:\\WINDOWS");
  // Each spelling leads to the root of C:, some of them only because the current directory is
  // C:\WINDOWS, one level below it. The check must therefore look at the expanded path and not at
  // the text passed in.
  for (const char* root : {"", "C:", "C:\\", "\\", "C:\\..", "c:/", "..", "C:\\WINDOWS\\.."}) {
    support::EmptyAndRemoveDirectory(root);
    EXPECT_TRUE(HostExists(OnC("KEEP.TXT"))) << root;
  }
}

TEST_F(DirectoriesTest, EmptyAndRemoveDirectoryLeavesAnOverLongPathAlone) {
  // Cut to 79 characters, ...\ABCDEF would be ...\ABCD: another folder, empty, removable.
  const DeepFolder deep = EightLevelsDown();
  // 74 characters and seven more make 81, over the limit. Neither the folder meant nor the one its
  // cut form names may lose anything.
  const std::string path = deep.dos + "\\ABCDEF";
  MakeHostFolder(deep.host + "/ABCD");
  WriteHostFile(Prefix(deep.host + "/ABCDEF/FILE.TXT"), "x");
  support::EmptyAndRemoveDirectory(path.c_str());
  EXPECT_TRUE(HostExists(Prefix(deep.host + "/ABCD")));
  EXPECT_TRUE(HostExists(Prefix(deep.host + "/ABCDEF/FILE.TXT")));
}

TEST_F(DirectoriesTest, ChangeDriveAndDirectory) {
  MakeHostFolder("c/WINDOWS/SYSTEM");
  const std::string d = MakeHostFolder("d");
  // Setting the prefix again takes in the folder d made just before, which makes it drive D:.
  ASSERT_TRUE(platform::HostSetPrefix(Prefix().c_str()));
  EXPECT_DOS_CODE(0, support::ChangeDriveAndDirectory(""));
  EXPECT_DOS_CODE(0, support::ChangeDriveAndDirectory("d:"));
  EXPECT_EQ(3, platform::DosCurrentDisk());
  EXPECT_DOS_CODE(15, support::ChangeDriveAndDirectory("Q:\\"));
  // An unknown drive is refused and the current one, D:, stays.
  EXPECT_EQ(3, platform::DosCurrentDisk());
  EXPECT_LAST_DOS_ERROR(15);
  EXPECT_DOS_CODE(0, support::ChangeDriveAndDirectory("C:\\windows\\system\\"));
  EXPECT_EQ(2, platform::DosCurrentDisk());
  char current[65];
  ASSERT_DOS_CODE(0, platform::DosGetCurrentDir(0, current));
  EXPECT_STREQ("WINDOWS\\SYSTEM", current);
  // A drive once selected stays selected when the directory change fails.
  EXPECT_DOS_CODE(3, support::ChangeDriveAndDirectory("D:\\NOSUCH"));
  EXPECT_EQ(3, platform::DosCurrentDisk());
  // C: keeps its own current directory while D: is the current drive, so ".." starts from
  // C:\WINDOWS\SYSTEM.
  EXPECT_DOS_CODE(0, support::ChangeDriveAndDirectory("C:.."));
  // Drives count from 1 here, as 0 means the current one, so 3 is C:. DosCurrentDisk counts from
  // 0, and there 3 is D:.
  ASSERT_DOS_CODE(0, platform::DosGetCurrentDir(3, current));
  EXPECT_STREQ("WINDOWS", current);
}

TEST_F(DirectoriesTest, SearchWalksSortedMatchesAndEnds) {
  for (const char* file : {"b.txt", "A.TXT", "C.DOC"}) WriteHostFile(OnC("DIR/") + file, "12345");
  support::FindRecord record{};
  // This form takes the record as an argument, so the caller sets no transfer area itself.
  ASSERT_DOS_CODE(0, support::SearchFirst("C:\\DIR\\*.TXT", 0x37, record));
  EXPECT_STREQ("A.TXT", record.name);
  EXPECT_EQ(5u, platform::FindRecordSize(record));
  ASSERT_DOS_CODE(0, support::SearchNext(record));
  // The host file is b.txt; it is reported in upper case and comes second although it was made
  // first.
  EXPECT_STREQ("B.TXT", record.name);
  EXPECT_DOS_CODE(18, support::SearchNext(record));
  EXPECT_LAST_DOS_ERROR(18);
  EXPECT_DOS_CODE(18, support::SearchFirst("C:\\DIR\\*.EXE", 0x37, record));
  EXPECT_DOS_CODE(3, support::SearchFirst("C:\\NOSUCH\\*.*", 0x37, record));
}

}  // namespace
