// tests/platform/programs_test.cpp: the KERNEL program services on the host (WinExec, module
// handles and the registry, module file names, the Windows directories) and the network
// connections of SETUP16_SHARES.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bootstrap/launch.h"
#include "platform/posix/host.h"
#include "platform/network.h"
#include "platform/programs.h"
#include "platform/windows.h"
#include "support/paths.h"
#include "tests/bootstrap/bootstrap_fixture.h"

namespace {

using namespace platform;

// Adds shell scripts on drive C to the shared fixture, so that a test can start a real process
// under a DOS name and choose what it reports and when it ends.
class ProgramsTest : public bootstraptest::BootstrapTest {
 protected:
  // A script on drive C (no execute bit: DOS files have none).
  void WriteScript(const std::string& relative, const std::string& body) {
    // The interpreter line goes in front of the body, which makes the file a script the host can
    // run even though its name ends in .EXE.
    WriteHostFile(OnC(relative), "#!/bin/sh\n" + body);
    chmod(OnC(relative).c_str(), 0644);
  }
};

// A turn at the module registry that another process holds and never gives up is waited for
// in the lock, once: the looks after the wait ran out try the lock once each. A turn let go
// while a look waits is taken at once.
TEST_F(ProgramsTest, ARegistryTurnHeldElsewhereIsWaitedForInTheLockNotSpunFor) {
  MakeHostFolder(".modules");
  // A flock lock belongs to the open file and not to the process. This separate open therefore
  // shuts the registry code out just as another process would.
  const int holder = open(Prefix(".modules/.turn").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  // The patience is short here so that the first look runs out of it while the lock is still held.
  HostSetRegistryPatience(300);
  const std::uint32_t before = HostRegistryLockTries();
  for (int look = 0; look < 3; ++look) EXPECT_EQ(GetModuleHandle("SETUPMN"), 0);
  // The counter is compared with its value before the looks. Three looks may make at most six
  // tries between them; a loop that polled the lock would go far beyond that.
  EXPECT_LE(HostRegistryLockTries() - before, 6u) << "each look tries the lock once, the first one waits in it once";

  // With a long patience the look is still waiting when the thread lets go after 0.1 seconds, so
  // it ends because the lock came free and not because time ran out.
  HostSetRegistryPatience(60000);
  std::thread release([holder] {
    usleep(100000);
    (void)flock(holder, LOCK_UN);
  });
  EXPECT_EQ(GetModuleHandle("SETUPMN"), 0);
  release.join();
  // A further open of the same file asks for the lock without waiting. It fails while the registry
  // code holds the turn and succeeds after the yield below.
  const int other = open(Prefix(".modules/.turn").c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the look took the turn once it was let go";
  MSG message{};
  (void)PeekMessage(&message, 0, 0, 0, PM_REMOVE);  // a yield gives the turn up
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  close(holder);
}

TEST_F(ProgramsTest, WinExecRefusesWithCodesWhoseTextsReadRight) {
  MakeHostFolder("c/ADIR");
  WriteHostFile(OnC("TEXT.EXE"), "just text\n");
  WriteHostFile(OnC("DOS.EXE"), "MZ\x90\x00 a DOS program");
  WriteScript("NOSHELL.EXE", "");
  WriteHostFile(OnC("NOSHELL.EXE"), "#!/no/such/interpreter\n");
  // A pipe would hold the look at its first bytes until another program came to its other end.
  ASSERT_EQ(mkfifo(OnC("PIPE.EXE").c_str(), 0666), 0);
  // The codes follow the DOS errors: 2 for a missing file, 3 for a missing path or drive, 5 for
  // access denied and 11 for a bad format. All lie below 32, the limit from which WinExec reports
  // success.
  const struct {
    const char* commandLine;
    UINT expected;
  } cases[] = {
      {"C:\\NOSUCH.EXE", 2},
      {"", 2},
      {"   ", 2},
      {"C:\\NODIR\\X.EXE", 3},
      {"Q:\\X.EXE /A", 3},  // no such drive
      {"C:\\ADIR", 5},
      {"C:\\PIPE.EXE", 5},
      {"C:\\TEXT.EXE", 11},
      {"C:\\DOS.EXE", 11},     // no SETUP16_RUNNER
      {"C:\\NOSHELL.EXE", 2},  // its interpreter is missing
  };
  for (const auto& c : cases) EXPECT_EQ(WinExec(c.commandLine, SW_SHOWNORMAL), c.expected) << c.commandLine;
}

TEST_F(ProgramsTest, WinExecStartsAScriptWithItsWordsItsFolderAndTheMachine) {
  // The script writes its words with a bar after each, then its working folder, then three
  // variables that describe the DOS side. The test reads this report back as one string.
  WriteScript("TOOLS/SHOW.EXE",
              "{ printf '%s|' \"$@\"; echo; pwd; printf '%s\\n' \"$SETUP16_CMDLINE\" \"$SETUP16_CWD\""
              " \"$SETUP16_DRIVES\"; } > \"$REPORT\"\n");
  MakeHostFolder("c/WORK");
  // The new program must start in the host folder behind the DOS current directory, so that
  // directory is changed before WinExec.
  ASSERT_DOS_CODE(0, support::ChangeDriveAndDirectory("C:\\WORK"));
  const char* line = "c:\\tools\\show.exe  /A   b.txt\tC:\\X";
  const UINT first = WinExec(line, SW_SHOWNORMAL);
  ASSERT_GE(first, 32u);
  // The report is complete only when the script has ended, so the test waits for its module to be
  // unloaded before reading.
  ASSERT_TRUE(testhost::WaitUntil([first] { return !ModuleIsLoaded(GetModuleHandle(InstanceReference{first})); }))
      << "SHOW.EXE never ended";

  std::array<char, 128> name{};
  EXPECT_EQ(GetModuleFileName(first, name.data(), static_cast<int>(name.size())), 17);
  EXPECT_STREQ(name.data(), "C:\\TOOLS\\SHOW.EXE");
  // The words arrive split at blanks and tabs, but SETUP16_CMDLINE must hold the line exactly as
  // it was passed, with its runs of blanks. Host folders are compared in canonical form, because
  // the prefix may lie behind a symbolic link.
  const std::string expected = "/A|b.txt|C:\\X|\n" + std::filesystem::canonical(OnC("WORK")).string() + "\n" + line +
                               "\nC:\\WORK\nC=" + std::filesystem::canonical(OnC()).string() + "\n";
  EXPECT_EQ(Report(), expected);

  // This run writes the same report file again, so it comes after the first report has been
  // checked.
  const UINT second = WinExec("C:\\TOOLS\\SHOW.EXE", SW_SHOWNORMAL);
  EXPECT_GT(second, first) << "instance handles are never given twice";
  EXPECT_TRUE(testhost::WaitUntil([second] { return !ModuleIsLoaded(GetModuleHandle(InstanceReference{second})); }))
      << "the second SHOW.EXE never ended";
}

TEST_F(ProgramsTest, WinExecStartsANativeProgramWithoutExecuteBitsAndARunnerForDosPrograms) {
  std::filesystem::copy_file("/bin/touch", OnC("TOUCH.EXE"));
  // Without the execute bits the host would refuse to run the copy directly, yet WinExec must
  // still start it.
  chmod(OnC("TOUCH.EXE").c_str(), 0644);
  const std::string touched = Prefix("touched");
  EXPECT_EQ(bootstrap::RunAndWait(("C:\\TOUCH.EXE " + touched).c_str(), SW_SHOWNORMAL), 0);
  EXPECT_TRUE(HostExists(touched));

  WriteHostFile(OnC("GAME.EXE"), "MZ a DOS program");
  WriteHostFile(Prefix("runner.sh"), "printf '%s|' \"$@\" > \"$REPORT\"\n");
  // The runner setting has two words, the shell and its script. The host path of the DOS program
  // and then its own arguments follow them, so the script sees GAME.EXE and /X as its words.
  ASSERT_TRUE(HostSetRunner(("/bin/sh " + Prefix("runner.sh")).c_str()));
  EXPECT_EQ(bootstrap::RunAndWait("C:\\GAME.EXE /X", SW_SHOWNORMAL), 0);
  EXPECT_EQ(Report(), std::filesystem::canonical(OnC("GAME.EXE")).string() + "|/X|");
}

TEST_F(ProgramsTest, ModuleHandlesFollowTheRunningProgram) {
  const std::string release = Prefix("release");
  // The script sleeps until the file named by its first argument exists. The test thus decides
  // when the program ends and can look at it while it runs for certain.
  WriteScript("SLEEPER/SETUPMN.EXE", "while [ ! -e \"$1\" ]; do sleep 0.01; done\n");
  EXPECT_EQ(GetModuleHandle("SETUPMN"), 0);
  const UINT instance = WinExec(("C:\\SLEEPER\\SETUPMN.EXE " + release).c_str(), SW_SHOWNORMAL);
  ASSERT_GE(instance, 32u);

  const HMODULE module = GetModuleHandle(InstanceReference{instance});
  EXPECT_NE(module, 0);
  EXPECT_EQ(GetModuleHandle("setupmn"), module) << "names are case-blind";
  EXPECT_EQ(GetModuleHandle("SETUPMN.EXE"), module);
  EXPECT_TRUE(bootstrap::IsModuleLoaded(module));

  // Creating the file releases the script; from here on the module counts as ended.
  WriteHostFile(release, "");
  ASSERT_TRUE(testhost::WaitUntil([module] { return !bootstrap::IsModuleLoaded(module); }))
      << "the released SETUPMN never ended";
  // A lookup by name finds running programs only, while a lookup by instance goes on giving the
  // old module handle. Callers can therefore poll that handle to learn that the program has ended.
  EXPECT_EQ(GetModuleHandle("SETUPMN"), 0);
  EXPECT_EQ(GetModuleHandle(InstanceReference{instance}), module) << "an ended instance keeps its module";
  EXPECT_FALSE(bootstrap::IsModuleLoaded(module));

  // Handles that name nothing are never loaded, and asking does not fault.
  for (const HMODULE stale : {HMODULE{0}, HMODULE{1}, HMODULE{0x1234}, HMODULE{0xFFFF}, HMODULE(module + 1)}) {
    EXPECT_FALSE(bootstrap::IsModuleLoaded(stale)) << stale;
  }
  EXPECT_EQ(GetModuleHandle(InstanceReference{0x7777}), 0);
}

TEST_F(ProgramsTest, StaleRegistryEntriesAreReaped) {
  // An entry left by a process that has gone (a pid that cannot exist) answers nothing and goes.
  const std::string entry = Prefix(".modules/SETUPMN/999999999");
  WriteHostFile(entry, "12345");
  EXPECT_EQ(GetModuleHandle("SETUPMN"), 0);
  EXPECT_FALSE(HostExists(entry));
  // Our own pid with a start time that is not ours: a reused pid, not the program.
  const std::string reused = Prefix(".modules/SETUPMN/" + std::to_string(getpid()));
  WriteHostFile(reused, "1");
  EXPECT_EQ(GetModuleHandle("SETUPMN"), 0);
  EXPECT_FALSE(HostExists(reused));
}

TEST_F(ProgramsTest, ModuleFileNameOfTheTask) {
  WriteHostFile(OnC("DISK/SETUP.EXE"), "x");
  ASSERT_TRUE(SetTaskModuleFile(OnC("DISK/SETUP.EXE").c_str()));
  std::array<char, 64> name;
  name.fill('#');
  EXPECT_EQ(GetModuleFileName(TaskInstance, name.data(), 255), 17);
  EXPECT_STREQ(name.data(), "C:\\DISK\\SETUP.EXE");
  name.fill('#');
  // With a size of 5 there is room for four characters and the terminator, so the result is C:\D
  // and the byte at index 5 keeps its filler.
  EXPECT_EQ(GetModuleFileName(TaskInstance, name.data(), 5), 4) << "cut to size - 1";
  EXPECT_STREQ(name.data(), "C:\\D");
  EXPECT_EQ(name[5], '#');
  // The task itself is found by its module name, like a program started through WinExec.
  EXPECT_EQ(GetModuleHandle("SETUP"), GetModuleHandle(InstanceReference{TaskInstance}));
  EXPECT_TRUE(ModuleIsLoaded(GetModuleHandle("SETUP")));

  // Outside every drive: its folder becomes A:.
  WriteHostFile(Prefix("elsewhere/SETUP.EXE"), "x");
  ASSERT_TRUE(SetTaskModuleFile(Prefix("elsewhere/SETUP.EXE").c_str()));
  EXPECT_EQ(GetModuleFileName(TaskInstance, name.data(), 255), 12);
  EXPECT_STREQ(name.data(), "A:\\SETUP.EXE");
  EXPECT_NE(HostDriveFolder('A'), nullptr);
}

TEST_F(ProgramsTest, WindowsAndSystemDirectories) {
  std::array<char, 256> directory{};
  EXPECT_EQ(GetWindowsDirectory(directory.data(), 256), 10u);
  EXPECT_STREQ(directory.data(), "C:\\WINDOWS");
  EXPECT_EQ(GetSystemDirectory(directory.data(), 256), 17u);
  EXPECT_STREQ(directory.data(), "C:\\WINDOWS\\SYSTEM");
  EXPECT_TRUE(HostExists(OnC("WINDOWS/SYSTEM")));
  // The path has 17 characters and needs 18 bytes. It is not cut as the module file name is: the
  // result is 0 and the buffer holds an empty string.
  EXPECT_EQ(GetSystemDirectory(directory.data(), 17), 0u) << "no room for the terminator";
  EXPECT_STREQ(directory.data(), "");
}

class NetworkTest : public bootstraptest::BootstrapTest {
 protected:
  // The base set-up runs first because the folders made here lie below the prefix it prepares. D:
  // is mapped directly, not through WNetAddConnection, so that the tests can tell a connection
  // from an ordinary drive.
  void SetUp() override {
    BootstrapTest::SetUp();
    share_ = MakeHostFolder("share");
    MakeHostFolder("share/DIR/SUB");
    ASSERT_TRUE(HostAddShare("\\\\SERVER\\SHARE", share_.c_str()));
    ASSERT_TRUE(HostMapDrive('D', MakeHostFolder("d").c_str()));
  }
  std::string share_;
};

TEST_F(NetworkTest, ConnectsALetterToTheShareRoot) {
  // The path names a directory inside the share, but the letter is connected to the share's root.
  // DIR is therefore still part of the path in F:\DIR\SUB below.
  EXPECT_EQ(WNetAddConnection("\\\\server\\share\\dir\\", "", "f:"), WN_SUCCESS);
  ASSERT_NE(HostDriveFolder('F'), nullptr);
  EXPECT_EQ(std::string(HostDriveFolder('F')), std::filesystem::canonical(share_).string());
  EXPECT_EQ(support::ProbePath("F:\\DIR\\SUB"), support::Probe::PathIsDirectory);

  // A connected letter is refused even when the same share is asked for again; it must be
  // cancelled first.
  EXPECT_EQ(WNetAddConnection("\\\\SERVER\\SHARE\\DIR\\", "", "F:"), WN_ALREADY_CONNECTED);
  EXPECT_EQ(WNetCancelConnection("F:", 1), WN_SUCCESS);
  EXPECT_EQ(HostDriveFolder('F'), nullptr);
  EXPECT_EQ(WNetCancelConnection("F:", 1), WN_NOT_CONNECTED);
}

TEST_F(NetworkTest, RefusesTakenLettersUnknownSharesAndMissingDirectories) {
  // The rows show three refusals: a letter in use, a network path that leads to no existing
  // directory of a known share, and a device name that is not exactly a letter and a colon.
  const struct {
    const char* netPath;
    const char* device;
    UINT expected;
  } cases[] = {
      {"\\\\SERVER\\SHARE\\", "D:", WN_ALREADY_CONNECTED},  // a drive already
      {"\\\\SERVER\\SHARE\\", "C:", WN_ALREADY_CONNECTED},
      {"\\\\SERVER\\OTHER\\", "E:", WN_BAD_NETNAME},
      {"\\\\ELSEWHERE\\SHARE\\", "E:", WN_BAD_NETNAME},
      {"\\\\SERVER\\SHARE\\NODIR\\", "E:", WN_BAD_NETNAME},
      {"C:\\WINDOWS", "E:", WN_BAD_NETNAME},
      {"\\\\SERVER\\SHARE\\", "E", WN_BAD_LOCALNAME},
      {"\\\\SERVER\\SHARE\\", "E:\\", WN_BAD_LOCALNAME},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WNetAddConnection(c.netPath, "", c.device), c.expected) << c.netPath << " as " << c.device;
  }
  // An empty name in a buffer of its own size: nothing past its terminator may be read.
  const std::array<char, 1> empty{};
  EXPECT_EQ(WNetAddConnection("\\\\SERVER\\SHARE\\", "", empty.data()), WN_BAD_LOCALNAME);
  EXPECT_EQ(WNetCancelConnection(empty.data(), 1), WN_NOT_CONNECTED);
  // No refused attempt above may leave E: behind.
  EXPECT_EQ(HostDriveFolder('E'), nullptr);
  EXPECT_EQ(WNetCancelConnection("D:", 1), WN_NOT_CONNECTED) << "a drive it did not connect stays";
  EXPECT_NE(HostDriveFolder('D'), nullptr);
}

}  // namespace
