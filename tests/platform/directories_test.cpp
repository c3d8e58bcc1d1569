// tests/platform/directories_test.cpp: make, remove and change directory: the answers callers rely on (5, 16, 3) and
// UNC refusal.
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "tests/common/host_fixture.h"

namespace {

class DirectoryServicesTest : public testhost::HostTest {
 protected:
  // Every test gets this tree anew: FULL holds one file, EMPTY holds nothing, and the share is a
  // host folder beside C's, reached only by its UNC name.
  void SetUp() override {
    HostTest::SetUp();
    WriteHostFile(OnC("FULL/FILE.TXT"), "x");
    MakeHostFolder("c/EMPTY");
    ASSERT_TRUE(platform::HostAddShare("\\\\SERVER\\SHARE", MakeHostFolder("share").c_str()));
  }
};

TEST_F(DirectoryServicesTest, Answers) {
  struct Case {
    const char* what;
    // A lambda without captures converts to this plain function pointer, so a row can use only
    // literals and not the fixture's members.
    platform::DosError (*call)();
    platform::DosError code;
  };
  // Every row expects a refusal, so the rows leave the tree as it was and can share it in any
  // order. Code 3 covers a path that is missing, is a file where a directory is needed, or is UNC;
  // 5 covers a name already taken, a directory that is not empty, and the root.
  const Case cases[] = {
      {"make existing", [] { return platform::DosMakeDir("C:\\EMPTY"); }, 5},
      {"make over a file", [] { return platform::DosMakeDir("C:\\FULL\\FILE.TXT"); }, 5},
      {"make in missing", [] { return platform::DosMakeDir("C:\\NOSUCH\\NEW"); }, 3},
      {"make root", [] { return platform::DosMakeDir("C:\\"); }, 5},
      {"make UNC", [] { return platform::DosMakeDir("\\\\SERVER\\SHARE\\NEW"); }, 3},
      {"remove not empty", [] { return platform::DosRemoveDir("C:\\FULL"); }, 5},
      {"remove missing", [] { return platform::DosRemoveDir("C:\\NOSUCH"); }, 3},
      {"remove a file", [] { return platform::DosRemoveDir("C:\\FULL\\FILE.TXT"); }, 3},
      {"remove root", [] { return platform::DosRemoveDir("C:\\"); }, 5},
      {"remove UNC", [] { return platform::DosRemoveDir("\\\\SERVER\\SHARE"); }, 3},
      {"change to missing", [] { return platform::DosChangeDir("C:\\NOSUCH"); }, 3},
      {"change to a file", [] { return platform::DosChangeDir("C:\\FULL\\FILE.TXT"); }, 3},
      {"change UNC", [] { return platform::DosChangeDir("\\\\SERVER\\SHARE"); }, 3},
      {"change on unknown drive", [] { return platform::DosChangeDir("Q:\\"); }, 3},
  };
  for (const Case& c : cases) EXPECT_DOS_CODE(c.code, c.call()) << c.what;
  // Neither making a directory over the file nor removing it as one may have touched it.
  EXPECT_TRUE(HostExists(OnC("FULL/FILE.TXT")));
}

TEST_F(DirectoryServicesTest, CurrentDirectoryCannotBeRemoved) {
  ASSERT_DOS_CODE(0, platform::DosChangeDir("C:\\EMPTY\\"));
  EXPECT_DOS_CODE(16, platform::DosRemoveDir("C:\\EMPTY"));
  // Going back to the root releases EMPTY; the same removal that just gave 16 now succeeds, in
  // lower case as well.
  ASSERT_DOS_CODE(0, platform::DosChangeDir("\\"));
  EXPECT_DOS_CODE(0, platform::DosRemoveDir("c:\\empty"));
  EXPECT_FALSE(HostExists(OnC("EMPTY")));
}

TEST_F(DirectoryServicesTest, TheFolderOfAnotherDriveIsItsCurrentDirectoryAndStays) {
  // D: stands at its root, which is C:\EMPTY: removing that folder would take D: away.
  ASSERT_TRUE(platform::HostMapDrive('D', OnC("EMPTY").c_str()));
  // C: itself never left its root here, so the 16 comes from D: alone.
  EXPECT_DOS_CODE(16, platform::DosRemoveDir("C:\\EMPTY"));
  EXPECT_TRUE(HostExists(OnC("EMPTY")));
}

TEST_F(DirectoryServicesTest, EachDriveKeepsItsOwnCurrentDirectory) {
  MakeHostFolder("d/WORK");
  ASSERT_TRUE(platform::HostSetPrefix(Prefix().c_str()));
  ASSERT_DOS_CODE(0, platform::DosChangeDir("C:\\EMPTY"));
  ASSERT_DOS_CODE(0, platform::DosChangeDir("d:\\work"));
  // Disk numbers count from 0 here, so C is 2, while DosGetCurrentDir below counts from 1 and
  // keeps 0 for the current drive: D is 4 there.
  EXPECT_EQ(2, platform::DosCurrentDisk());  // changing D's directory leaves C current
  char current[65];
  ASSERT_DOS_CODE(0, platform::DosGetCurrentDir(0, current));
  EXPECT_STREQ("EMPTY", current);
  ASSERT_DOS_CODE(0, platform::DosGetCurrentDir(4, current));
  EXPECT_STREQ("WORK", current);
  EXPECT_DOS_CODE(15, platform::DosGetCurrentDir(17, current));
  // A relative path goes from its drive's current directory.
  ASSERT_DOS_CODE(0, platform::DosMakeDir("D:SUB"));
  EXPECT_TRUE(HostExists(Prefix("d/WORK/SUB")));
}

TEST_F(DirectoryServicesTest, FileServicesTakeUncPathsOfConfiguredShares) {
  platform::DosHandle handle = -1;
  // The share was added in upper case; server and share names match in either case, as does the
  // file name below.
  ASSERT_DOS_CODE(0, platform::DosCreateFile("\\\\server\\share\\NEW.TXT", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  EXPECT_TRUE(HostExists(Prefix("share/NEW.TXT")));
  EXPECT_DOS_CODE(0, platform::DosOpenFile("\\\\SERVER\\SHARE\\new.txt", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  // A share and a drive count as different devices, so even a plain file is refused with 17;
  // within the share the next rename works.
  EXPECT_DOS_CODE(17, platform::DosRenameFile("\\\\SERVER\\SHARE\\NEW.TXT", "C:\\NEW.TXT"));
  EXPECT_DOS_CODE(0, platform::DosRenameFile("\\\\SERVER\\SHARE\\NEW.TXT", "\\\\SERVER\\SHARE\\OLD.TXT"));
  EXPECT_DOS_CODE(0, platform::DosSetAttributes("\\\\SERVER\\SHARE\\OLD.TXT", platform::AttrHidden));
  EXPECT_DOS_CODE(3, platform::DosOpenFile("\\\\SERVER\\OTHER\\OLD.TXT", 0, handle));
  // SHAREX begins with the name of a configured share and must still be unknown: the whole
  // component has to match.
  EXPECT_DOS_CODE(3, platform::DosOpenFile("\\\\SERVER\\SHAREX\\OLD.TXT", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosDeleteFile("\\\\SERVER\\SHARE\\OLD.TXT"));
}

TEST_F(DirectoryServicesTest, RenameMovesFilesButRenamesDirectoriesOnlyInPlace) {
  EXPECT_DOS_CODE(0, platform::DosRenameFile("C:\\FULL\\FILE.TXT", "C:\\EMPTY\\FILE.TXT"));
  EXPECT_TRUE(HostExists(OnC("EMPTY/FILE.TXT")));
  // A directory may not change its parent, even though FULL is empty by now and the target name is
  // free. The next call renames it within the root.
  EXPECT_DOS_CODE(5, platform::DosRenameFile("C:\\FULL", "C:\\EMPTY\\FULL"));
  EXPECT_DOS_CODE(0, platform::DosRenameFile("C:\\FULL", "C:\\RENAMED"));
  EXPECT_TRUE(HostExists(OnC("RENAMED")));
  // Both spellings are one name to DOS, yet this is not refused as a rename onto an existing file;
  // the host entry takes the new case.
  EXPECT_DOS_CODE(0, platform::DosRenameFile("C:\\EMPTY\\FILE.TXT", "C:\\EMPTY\\file.txt"));
  EXPECT_TRUE(HostExists(OnC("EMPTY/file.txt")));
  EXPECT_FALSE(HostExists(OnC("EMPTY/FILE.TXT")));
}

}  // namespace
