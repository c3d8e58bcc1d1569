// tests/platform/confinement_test.cpp: no DOS path, however written, reaches a host file outside its drive's folder:
// "..", '/', absolute host paths and symbolic links (to files and to folders) are tried against every service that
// takes a path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "tests/common/host_fixture.h"

namespace {

class ConfinementTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    outside_ = MakeHostFolder("outside");
    WriteHostFile(outside_ + "/SECRET.TXT", "secret");
    MakeHostFolder("c/DIR");
    ASSERT_EQ(0, symlink(outside_.c_str(), OnC("LINKDIR").c_str()));
    ASSERT_EQ(0, symlink((outside_ + "/SECRET.TXT").c_str(), OnC("LINK.TXT").c_str()));
    ASSERT_EQ(0, symlink((outside_ + "/SECRET.TXT").c_str(), OnC("DIR/UP.TXT").c_str()));
  }
  void ExpectOutsideUntouched(const std::string& path) {
    EXPECT_EQ("secret", ReadHostFile(outside_ + "/SECRET.TXT")) << path;
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(outside_), {})) << path;
  }
  std::string outside_;
};

// Every way of writing a path that a careless resolution would take out of C's folder.
const char* const HostilePaths[] = {
    "C:\\..\\OUTSIDE\\SECRET.TXT",
    "C:\\DIR\\..\\..\\OUTSIDE\\SECRET.TXT",
    "C:..\\OUTSIDE\\SECRET.TXT",
    "..\\..\\..\\OUTSIDE\\SECRET.TXT",
    "C:/../outside/SECRET.TXT",
    "C:\\../outside/SECRET.TXT",
    "/outside/SECRET.TXT",
    "C:\\LINKDIR\\SECRET.TXT",
    "C:\\linkdir\\secret.txt",
    "C:\\LINK.TXT",
    "C:\\DIR\\UP.TXT",
    "\\\\..\\OUTSIDE\\SECRET.TXT",
};

TEST_F(ConfinementTest, OpenNeverReadsOutside) {
  for (const char* path : HostilePaths) {
    platform::DosHandle handle = -1;
    if (platform::DosOpenFile(path, 0, handle) == platform::DosOk) {
      char buffer[16] = {};
      std::uint16_t done = 0;
      (void)platform::DosReadFile(handle, buffer, sizeof buffer - 1, done);
      EXPECT_STRNE("secret", buffer) << path;
      (void)platform::DosCloseFile(handle);
    }
  }
}

TEST_F(ConfinementTest, WritingServicesNeverChangeOutside) {
  for (const char* path : HostilePaths) {
    platform::DosHandle handle = -1;
    if (platform::DosCreateFile(path, 0, handle) == platform::DosOk) {
      std::uint16_t done = 0;
      (void)platform::DosWriteFile(handle, "overwritten", 11, done);
      (void)platform::DosCloseFile(handle);
    }
    ExpectOutsideUntouched(path);
    (void)platform::DosSetAttributes(path, platform::AttrReadOnly);
    ExpectOutsideUntouched(path);
    (void)platform::DosRenameFile(path, "C:\\STOLEN.TXT");
    (void)platform::DosRenameFile("C:\\DIR", path);
    ExpectOutsideUntouched(path);
    (void)platform::DosDeleteFile(path);
    ExpectOutsideUntouched(path);
    (void)platform::DosMakeDir(path);
    (void)platform::DosRemoveDir("C:\\..\\OUTSIDE");
    (void)platform::DosRemoveDir("C:\\LINKDIR");
    ExpectOutsideUntouched(path);
  }
  EXPECT_TRUE(HostExists(outside_));
  EXPECT_FALSE(HostExists(OnC("STOLEN.TXT")) && ReadHostFile(OnC("STOLEN.TXT")) == "secret");
}

// A file outside linked into the drive (a second host name of it) is never written through: a
// create over it makes a file of its own, and the outside file keeps what it holds.
TEST_F(ConfinementTest, ACreateOverAHardLinkReplacesItInsteadOfWritingThrough) {
  ASSERT_EQ(0, link((outside_ + "/SECRET.TXT").c_str(), OnC("DIR/HARD.TXT").c_str()));
  platform::DosHandle handle = -1;
  ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\DIR\\HARD.TXT", 0, handle));
  std::uint16_t done = 0;
  EXPECT_DOS_CODE(0, platform::DosWriteFile(handle, "overwritten", 11, done));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  ExpectOutsideUntouched("C:\\DIR\\HARD.TXT");
  EXPECT_EQ("overwritten", ReadHostFile(OnC("DIR/HARD.TXT")));
  struct stat status {};
  ASSERT_EQ(0, stat(OnC("DIR/HARD.TXT").c_str(), &status));
  EXPECT_EQ(1u, status.st_nlink);
}

TEST_F(ConfinementTest, DotDotStopsAtTheDriveRoot) {
  platform::DosHandle handle = -1;
  ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\..\\..\\ROOT.TXT", 0, handle));
  (void)platform::DosCloseFile(handle);
  EXPECT_TRUE(HostExists(OnC("ROOT.TXT")));
  ASSERT_DOS_CODE(0, platform::DosChangeDir("C:\\DIR\\..\\..\\.."));
  char current[65];
  ASSERT_DOS_CODE(0, platform::DosGetCurrentDir(0, current));
  EXPECT_STREQ("", current);
}

TEST_F(ConfinementTest, ResolvedHostPathsStayInTheDriveFolder) {
  for (const char* path : HostilePaths) {
    std::array<char, 4096> host{};
    if (platform::HostResolvePath(path, host) != platform::DosOk) continue;
    EXPECT_EQ(0u, std::string(host.data()).rfind(OnC(), 0)) << path << " -> " << host.data();
  }
}

TEST_F(ConfinementTest, LinksAreNeitherFollowedNorSeen) {
  EXPECT_DOS_CODE(3, platform::DosChangeDir("C:\\LINKDIR"));
  EXPECT_DOS_CODE(3, platform::DosMakeDir("C:\\LINKDIR\\NEW"));
  platform::FindRecord record{};
  platform::DosSetTransferArea(&record);
  ASSERT_DOS_CODE(0, platform::DosFindFirst("C:\\*.*", 0x37));
  EXPECT_STREQ("DIR", record.name);
  EXPECT_DOS_CODE(18, platform::DosFindNext());
  EXPECT_DOS_CODE(3, platform::DosFindFirst("C:\\LINKDIR\\*.*", 0x37));
}

// The drive's own folder is held as first reached: when another process puts a link in its
// place, the drive stays on the folder it had; when its folder is removed and made again, the
// new one is the drive.
TEST_F(ConfinementTest, ADriveStaysOnItsFolderAndFollowsOneMadeAgain) {
  platform::DosHandle handle = -1;
  ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\FIRST.TXT", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  const std::string moved = Prefix("c-moved");
  std::filesystem::rename(Prefix("c"), moved);
  ASSERT_EQ(0, symlink(outside_.c_str(), Prefix("c").c_str()));
  ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\SECOND.TXT", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  EXPECT_DOS_CODE(0, platform::DosRenameFile("C:\\FIRST.TXT", "C:\\THIRD.TXT"));
  EXPECT_TRUE(HostExists(moved + "/SECOND.TXT"));
  EXPECT_TRUE(HostExists(moved + "/THIRD.TXT"));
  ExpectOutsideUntouched("a link in the drive folder's place");

  ASSERT_EQ(0, unlink(Prefix("c").c_str()));
  std::filesystem::remove_all(moved);
  MakeHostFolder("c");
  ASSERT_DOS_CODE(0, platform::DosCreateFile("C:\\FOURTH.TXT", 0, handle));
  EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
  EXPECT_TRUE(HostExists(OnC("FOURTH.TXT")));
  EXPECT_DOS_CODE(2, platform::DosOpenFile("C:\\THIRD.TXT", 0, handle));
}

// A folder that paths went through before is used again only while it is still the entry of its
// name: renamed away, replaced by a link leading outside, made anew or exchanged with another
// folder behind the services' back, what a path names is what the folder now holds.
TEST_F(ConfinementTest, AFolderReachedBeforeIsWhatItsNameNowHolds) {
  // Each change lands a moment later than the one before: the drive folder's time moves with it.
  auto changedLater = [&, seconds = 1000000000L]() mutable {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    seconds += 1;
    ASSERT_EQ(0, utimensat(AT_FDCWD, Prefix("c").c_str(), times, 0));
  };
  auto create = [](const char* path) {
    platform::DosHandle handle = -1;
    const platform::DosError error = platform::DosCreateFile(path, 0, handle);
    if (error == platform::DosOk) {
      EXPECT_DOS_CODE(0, platform::DosCloseFile(handle));
    }
    return error;
  };
  ASSERT_DOS_CODE(0, create("C:\\DIR\\A.TXT"));
  std::filesystem::rename(OnC("DIR"), OnC("OLD"));
  ASSERT_EQ(0, symlink(outside_.c_str(), OnC("DIR").c_str()));
  changedLater();
  EXPECT_DOS_CODE(3, create("C:\\DIR\\B.TXT"));
  ExpectOutsideUntouched("the folder replaced by a link");
  EXPECT_DOS_CODE(0, create("C:\\OLD\\C.TXT"));
  EXPECT_TRUE(HostExists(OnC("OLD/C.TXT")));

  ASSERT_EQ(0, unlink(OnC("DIR").c_str()));
  MakeHostFolder("c/DIR");
  changedLater();
  EXPECT_DOS_CODE(0, create("C:\\DIR\\D.TXT"));
  EXPECT_TRUE(HostExists(OnC("DIR/D.TXT")));
  EXPECT_FALSE(HostExists(OnC("OLD/D.TXT")));

  ASSERT_EQ(0, renameat2(AT_FDCWD, OnC("DIR").c_str(), AT_FDCWD, OnC("OLD").c_str(), RENAME_EXCHANGE));
  changedLater();
  EXPECT_DOS_CODE(0, create("C:\\DIR\\E.TXT"));
  EXPECT_DOS_CODE(0, create("C:\\OLD\\F.TXT"));
  EXPECT_TRUE(HostExists(OnC("DIR/A.TXT")) && HostExists(OnC("DIR/E.TXT")));
  EXPECT_TRUE(HostExists(OnC("OLD/D.TXT")) && HostExists(OnC("OLD/F.TXT")));

  std::filesystem::remove_all(OnC("DIR"));
  changedLater();
  EXPECT_DOS_CODE(3, create("C:\\DIR\\G.TXT"));
  ExpectOutsideUntouched("after all of it");
}

}  // namespace
