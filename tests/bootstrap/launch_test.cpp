// tests/bootstrap/launch_test.cpp: the installer's command line, its fresh name when SETUPMN is
// already loaded, the length limit, and the wait (refusals, messages, quit) in-process; and
// LocateSource / DisconnectSource for local, root and network sources.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "bootstrap/launch.h"
#include "bootstrap/source.h"
#include "platform/dos.h"
#include "platform/posix/host.h"
#include "platform/programs.h"
#include "platform/windows.h"
#include "support/paths.h"
#include "tests/bootstrap/bootstrap_fixture.h"

namespace {

using namespace platform;
using support::PathBuffer;

// Runs the launch and source code of the bootstrap inside the test process, with shell scripts
// playing the installer on a drive C that is a host folder. LaunchTest writes a script, starts it
// through LaunchInstaller or RunAndWait and reads what it left in the report; its SetUp first
// makes SETUP.EXE the task's module file, whose name the command line carries after /F:.
// SourceTest puts SETUP.EXE in a local folder, a drive's root or a share and checks the path,
// drive letter and current directory that LocateSource leaves. Reports are appended to, so a test
// that launches repeatedly removes the file in between.
class LaunchTest : public bootstraptest::BootstrapTest {
 protected:
  void SetUp() override {
    BootstrapTest::SetUp();
    WriteHostFile(OnC("DISK/SETUP.EXE"), "x");
    ASSERT_TRUE(SetTaskModuleFile(OnC("DISK/SETUP.EXE").c_str()));
  }
  void WriteInstaller(const std::string& relative, const std::string& script) { WriteHostFile(OnC(relative), script); }
  std::int16_t Launch(const char* installer, std::uint32_t blockPosition, const char* arguments) {
    // The path is written into the buffer again for each launch, so nothing that an earlier call
    // left there carries over.
    std::snprintf(installerPath_.data(), installerPath_.size(), "%s", installer);
    return bootstrap::LaunchInstaller(installerPath_, scratch_, TaskInstance, blockPosition, arguments);
  }
  // The command line the installer reported.
  std::string ReportedLine() const {
    const std::string report = Report();
    const std::size_t start = report.find("cmdline=");
    if (start == std::string::npos) return "(no report)";
    // The 8 is the length of "cmdline=". In "cmdline=A B\nargs=" the newline is at 11, so 11 - 0 -
    // 8 = 3 characters are taken: "A B". A trailing space survives, and the tests compare it too.
    return report.substr(start + 8, report.find('\n', start) - start - 8);
  }
  // Starts C:\OLD\SETUPMN.EXE, which runs until ReleaseSleeper.
  UINT StartSleeper() {
    // The script polls for the file named by its first argument, so the test decides when the
    // module is unloaded and no fixed sleep is needed.
    WriteInstaller("OLD/SETUPMN.EXE", "#!/bin/sh\nwhile [ ! -e \"$1\" ]; do sleep 0.01; done\n");
    return WinExec(("C:\\OLD\\SETUPMN.EXE " + Prefix("release")).c_str(), SW_SHOWNORMAL);
  }
  void ReleaseSleeper(UINT instance) {
    WriteHostFile(Prefix("release"), "");
    // The module stays loaded until the script has noticed the file and ended, so the release is
    // waited for rather than assumed.
    EXPECT_TRUE(testhost::WaitUntil([instance] {
      return !ModuleIsLoaded(GetModuleHandle(InstanceReference{instance}));
    })) << "the released sleeper never ended";
  }
  PathBuffer installerPath_{};
  PathBuffer scratch_{};
};

TEST_F(LaunchTest, CommandLineNamesInstallerOwnFileBlockPositionAndArguments) {
  WriteInstaller("T/SETUPMN.EXE", bootstraptest::InstallerScript());
  // The position is printed as a signed 32-bit number, so 0x80000000 becomes -2147483648. The
  // space after it is there even without arguments, and the arguments follow unchanged, double
  // spaces and case included.
  const struct {
    std::uint32_t blockPosition;
    const char* arguments;
    const char* expected;
  } cases[] = {
      {18704, "", "C:\\T\\SETUPMN.EXE /F:SETUP.EXE /S:18704 "},
      {18704, "/Q  b:\\x", "C:\\T\\SETUPMN.EXE /F:SETUP.EXE /S:18704 /Q  b:\\x"},
      {0, "", "C:\\T\\SETUPMN.EXE /F:SETUP.EXE /S:0 "},
      {0x80000000u, "", "C:\\T\\SETUPMN.EXE /F:SETUP.EXE /S:-2147483648 "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(ReportPath());
    EXPECT_EQ(Launch("C:\\T\\SETUPMN.EXE", c.blockPosition, c.arguments), 0) << c.expected;
    EXPECT_EQ(ReportedLine(), c.expected);
  }
}

TEST_F(LaunchTest, InstallerGetsAFreshNameWhenSetupmnIsLoaded) {
  const UINT sleeper = StartSleeper();
  // WinExec reports failure with values below 32, so from 32 on the sleeper is really running.
  ASSERT_GE(sleeper, 32u);
  WriteInstaller("T/SETUPMN.EXE", bootstraptest::InstallerScript());
  EXPECT_EQ(Launch("C:\\T\\SETUPMN.EXE", 18704, ""), 0);
  // The pinned clock gives 276607DD; the name keeps the installer's directory.
  EXPECT_EQ(ReportedLine(), "C:\\T\\276607DD.EXE /F:SETUP.EXE /S:18704 ");
  // One file in the directory shows that the installer was renamed, not copied.
  EXPECT_EQ(Listing(OnC("T")), (std::vector<std::string>{"276607DD.EXE"}));
  ReleaseSleeper(sleeper);
}

TEST_F(LaunchTest, ALineLongerThan255CharactersIsRefusedNotCut) {
  WriteInstaller("T/SETUPMN.EXE", bootstraptest::InstallerScript());
  const std::string head = "C:\\T\\SETUPMN.EXE /F:SETUP.EXE /S:18704 ";
  // The head is 39 characters long, so 216 of 'x' make a line of exactly 255, the longest one
  // accepted. The extra "y" below makes it 256.
  const std::string fits(255 - head.size(), 'x');
  EXPECT_EQ(Launch("C:\\T\\SETUPMN.EXE", 18704, fits.c_str()), 0);
  EXPECT_EQ(ReportedLine(), head + fits);

  std::filesystem::remove(ReportPath());
  const std::string tooLong = fits + "y";
  EXPECT_EQ(Launch("C:\\T\\SETUPMN.EXE", 18704, tooLong.c_str()), bootstrap::CommandLineRefused);
  EXPECT_FALSE(HostExists(ReportPath())) << "nothing was started";
  EXPECT_LE(std::strlen(installerPath_.data()), 255u);
}

// Counts what reaches the window.
int dispatched = 0;
BOOL CountingProc(HWND, UINT message, WPARAM, LPARAM) {
  // Messages below WM_USER, such as those that come with creating a dialog, are not counted.
  if (message >= WM_USER) ++dispatched;
  return 0;
}

TEST_F(LaunchTest, RunAndWaitDrainsTheQueueBeforeItNoticesTheEnd) {
  WriteInstaller("QUICK.EXE", "#!/bin/sh\nexit 0\n");
  const HWND window = CreateDialog(TaskInstance, 100, 0, CountingProc);
  ASSERT_NE(window, 0);
  dispatched = 0;
  // The three messages are queued before the program starts, and the program ends at once. All of
  // them must still reach the window before RunAndWait returns.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostMessage(window, static_cast<UINT>(WM_USER + i), 0, 0));
  EXPECT_EQ(bootstrap::RunAndWait("C:\\QUICK.EXE", SW_SHOWNORMAL), 0);
  EXPECT_EQ(dispatched, 3);
  EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(LaunchTest, RunAndWaitAnswersARefusalWithoutTakingMessages) {
  // This message must still be in the queue after the refused start, where PeekMessage finds it
  // below. A wait loop entered by mistake would have taken it.
  ASSERT_TRUE(PostMessage(0, WM_USER, 0, 0));
  EXPECT_EQ(bootstrap::RunAndWait("C:\\NOSUCH.EXE", SW_SHOWNORMAL), 2);
  MSG message{};
  ASSERT_TRUE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, WM_USER);
}

TEST_F(LaunchTest, AQuitIsAnsweredOnlyOnceTheProgramHasEnded) {
  // The program ends once the queue has been looked at a few times after the quit.
  WriteInstaller("LATER.EXE", "#!/bin/sh\nsleep 0.2\necho ENDED >> \"$REPORT\"\n");
  // The quit is in the queue before the program is even started, so a wait that stopped at the
  // quit would return before the script has written ENDED.
  PostQuitMessage(0);
  EXPECT_EQ(bootstrap::RunAndWait("C:\\LATER.EXE", SW_SHOWNORMAL), bootstrap::QuitDuringWait);
  EXPECT_EQ(Report(), "ENDED\n") << "the wait ended before the program did";
}

TEST_F(LaunchTest, EverySignalBecomesAQuitAndReachesTheProgram) {
  // The program asks its parent (this process) to quit twice, and notes each signal passed on.
  WriteInstaller("ASKER.EXE",
                 "#!/bin/sh\n"
                 "trap 'echo TERM >> \"$REPORT\"; kill -INT $PPID' TERM\n"
                 "trap 'echo INT >> \"$REPORT\"; exit 0' INT\n"
                 "kill -TERM $PPID\n"
                 "n=0; while [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n");
  EXPECT_EQ(bootstrap::RunAndWait("C:\\ASKER.EXE", SW_SHOWNORMAL), bootstrap::QuitDuringWait);
  EXPECT_EQ(Report(), "TERM\nINT\n");
}

// ---- LocateSource ---------------------------------------------------------------------------------------------
class SourceTest : public bootstraptest::BootstrapTest {
 protected:
  void SetUp() override {
    BootstrapTest::SetUp();
    share_ = MakeHostFolder("share");
    MakeHostFolder("share/DIR");
    ASSERT_TRUE(HostAddShare("\\\\SERVER\\SHARE", share_.c_str()));
  }
  std::string Locate(const std::string& hostFile, bootstrap::SourceLocation& location) {
    WriteHostFile(hostFile, "x");
    EXPECT_TRUE(SetTaskModuleFile(hostFile.c_str()));
    PathBuffer source{};
    bootstrap::LocateSource(TaskInstance, source, location);
    return source.data();
  }
  static std::string CurrentDirectory() {
    char directory[65] = {};
    EXPECT_EQ(DosGetCurrentDir(0, directory), 0);
    // Disk 0 is A, so 2 gives 'C'. DOS returns the directory without drive and leading backslash,
    // and an empty string for a root, which makes "A:\\".
    return std::string(1, static_cast<char>('A' + DosCurrentDisk())) + ":\\" + directory;
  }
  std::string share_;
};

TEST_F(SourceTest, LocalSourcesBecomeTheCurrentDirectory) {
  bootstrap::SourceLocation location{};
  EXPECT_EQ(Locate(OnC("SETUP/SETUP.EXE"), location), "C:\\SETUP");
  EXPECT_FALSE(location.connected);
  EXPECT_EQ(CurrentDirectory(), "C:\\SETUP");

  ASSERT_TRUE(HostMapDrive('A', MakeHostFolder("floppy").c_str()));
  EXPECT_EQ(Locate(Prefix("floppy/SETUP.EXE"), location), "A:\\") << "a root keeps its backslash";
  EXPECT_FALSE(location.connected);
  EXPECT_EQ(CurrentDirectory(), "A:\\");
  // The location is not connected, so this must leave the floppy's mapping in place.
  bootstrap::DisconnectSource(location);
  EXPECT_NE(HostDriveFolder('A'), nullptr);
}

TEST_F(SourceTest, ANetworkSourceTakesTheFirstFreeLetterFromD) {
  ASSERT_TRUE(HostMapDrive('D', MakeHostFolder("d").c_str()));
  ASSERT_TRUE(HostMapDrive('E', MakeHostFolder("e").c_str()));
  const struct {
    const char* file;
    const char* expected;
    const char* current;
  } cases[] = {
      {"share/DIR/SETUP.EXE", "F:\\DIR\\", "F:\\DIR"},
      {"share/SETUP.EXE", "F:\\", "F:\\"},
  };
  // Both rounds expect F:, so the second passes only if the first one's disconnection has freed
  // the letter.
  for (const auto& c : cases) {
    bootstrap::SourceLocation location{};
    EXPECT_EQ(Locate(Prefix(c.file), location), c.expected);
    EXPECT_TRUE(location.connected);
    EXPECT_STREQ(location.localDevice, "F:");
    EXPECT_EQ(CurrentDirectory(), c.current);
    EXPECT_EQ(std::string(HostDriveFolder('F')), std::filesystem::canonical(share_).string());
    bootstrap::DisconnectSource(location);
    EXPECT_EQ(HostDriveFolder('F'), nullptr) << "the same letter is cancelled";
    // The source had made F: the current drive and that is now gone, so the next round starts from
    // C again.
    ASSERT_DOS_CODE(0, support::ChangeDriveAndDirectory("C:\\"));
  }
}

TEST_F(SourceTest, WhenNoLetterIsFreeTheSourceStaysInUncForm) {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    ASSERT_TRUE(HostMapDrive(letter, MakeHostFolder(std::string("drive") + letter).c_str()));
  }
  bootstrap::SourceLocation location{};
  EXPECT_EQ(Locate(Prefix("share/DIR/SETUP.EXE"), location), "\\\\SERVER\\SHARE\\DIR\\");
  EXPECT_FALSE(location.connected);
  // The device name is filled in although nothing was connected, so the connected flag has to
  // decide whether a drive is cancelled. Going by the name alone would cancel the mapping of Z
  // made above.
  EXPECT_STREQ(location.localDevice, "Z:") << "the last letter tried";
  EXPECT_EQ(HostDriveFolder('A'), nullptr) << "A, B and C are never used";
  EXPECT_EQ(HostDriveFolder('B'), nullptr);
  bootstrap::DisconnectSource(location);
  EXPECT_NE(HostDriveFolder('Z'), nullptr) << "nothing to cancel";
}

}  // namespace
