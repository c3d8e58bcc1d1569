// tests/win32/programs_test.cpp: starting programs on Windows: WinExec's answers for the starts
// that fail, instance handles, the module test through the process handle, GetModuleHandle of a
// name across the machine, the DOS forms of the directories, and the installer wait, which must
// block instead of spinning and must end on WM_QUIT. The started program is CHILD.EXE, built
// beside this suite (and its copy SETUPMN.EXE).
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bootstrap/launch.h"
#include "platform/dos.h"
#include "platform/programs.h"
#include "platform/windows.h"
#include "tests/platform/dos_scratch.h"

namespace {

using dostest::DosScratchTest;

// Cuts the suite's own path behind its last backslash and appends the name: C:\T\SUITE.EXE with
// CHILD.EXE gives C:\T\CHILD.EXE. The backslash stays in the path, so the name must not begin with
// one.
std::string BesideThisProgram(const char* name) {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  char* slash = std::strrchr(path, '\\');
  if (slash != nullptr) slash[1] = '\0';
  return std::string(path) + name;
}

// The processor time this process has used, in seconds.
double ProcessorSeconds() {
  ::FILETIME created{}, ended{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
  // A FILETIME is a 64-bit count in two halves. The high half is widened before the shift, because
  // shifting a 32-bit value by 32 is undefined in C++.
  const auto ticks = [](const ::FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  // The ticks are 100 ns long, so 1,500,000 in the kernel and 500,000 in user code make 0.2 s.
  // Started programs are not counted, only this process with all its threads.
  return (ticks(kernel) + ticks(user)) / 1e7;
}

class ProgramsTest : public DosScratchTest {
 protected:
  void SetUp() override {
    DosScratchTest::SetUp();
    ASSERT_TRUE(::CopyFileA(BesideThisProgram("CHILD.EXE").c_str(), In("CHILD.EXE").c_str(), FALSE))
        << "CHILD.EXE is built beside the suite";
  }
  // Waits (bounded) until the module of an instance is no longer loaded.
  bool EndsWithin(platform::HINSTANCE instance, unsigned long milliseconds) {
    // The module is looked up once, while the instance is known, and the loop then polls that one
    // handle.
    const platform::HMODULE module = platform::GetModuleHandle(platform::InstanceReference{instance});
    // Time is counted in sleeps and not by a clock: 10000 allows 500 checks, 20 ms apart.
    for (unsigned long waited = 0; waited < milliseconds; waited += 20) {
      if (!platform::ModuleIsLoaded(module)) return true;
      ::Sleep(20);
    }
    return false;
  }
};

struct RefusedStart {
  const char* name;
  const char* program;  // inside the scratch directory
  platform::UINT expected;
};

TEST_F(ProgramsTest, RefusedStartsAnswerTheirDosCodes) {
  ASSERT_EQ(0, platform::DosMakeDir("FOLDER.EXE"));
  FILE* text = std::fopen(In("TEXT.EXE").c_str(), "wb");
  ASSERT_NE(nullptr, text);
  std::fputs("not a program\r\n", text);
  std::fclose(text);
  // WinExec reports failure by a value below 32. NOPROG.EXE lacks only the file (2), while
  // NODIR\CHILD.EXE already lacks its directory (3); the last two rows exist under a program's
  // extension, so the name alone cannot decide the answer.
  const RefusedStart cases[] = {
      {"a missing program", "NOPROG.EXE", 2},
      {"a missing directory", "NODIR\\CHILD.EXE", 3},
      {"a directory", "FOLDER.EXE", 5},
      {"a file that is no program", "TEXT.EXE", 11},
  };
  for (const RefusedStart& c : cases) {
    EXPECT_EQ(c.expected, platform::WinExec(In(c.program).c_str(), platform::SW_SHOWNORMAL)) << c.name;
  }
}

TEST_F(ProgramsTest, StartedProgramsGetFreshInstancesAndTheirModuleEndsWithThem) {
  // The sleep keeps both programs alive while the handles are compared and the module is looked
  // up; without it they could end before the checks.
  const std::string line = In("CHILD.EXE") + " --sleep 300";
  const platform::UINT first = platform::WinExec(line.c_str(), platform::SW_SHOWNORMAL);
  const platform::UINT second = platform::WinExec(line.c_str(), platform::SW_SHOWNORMAL);
  ASSERT_GE(first, 32u);
  ASSERT_GT(second, first) << "an instance handle is never given twice";
  const platform::HMODULE module = platform::GetModuleHandle(platform::InstanceReference{first});
  EXPECT_NE(0, module);
  EXPECT_TRUE(platform::ModuleIsLoaded(module)) << "the program sleeps 300 ms";
  EXPECT_TRUE(EndsWithin(first, 10000)) << "CHILD.EXE did not end within 10 s";
  EXPECT_TRUE(EndsWithin(second, 10000)) << "CHILD.EXE did not end within 10 s";
  EXPECT_FALSE(platform::ModuleIsLoaded(0));
  EXPECT_FALSE(platform::ModuleIsLoaded(0x7777)) << "a stale handle is not loaded";
  char name[256] = {};
  // Both programs have ended by now, so this asks that the file name of an instance can still be
  // read afterwards.
  EXPECT_GT(platform::GetModuleFileName(static_cast<platform::HINSTANCE>(first), name, 256), 0);
  EXPECT_EQ(In("CHILD.EXE"), name);
}

TEST_F(ProgramsTest, AFullInstanceTableAnswersNotEnoughMemory) {
  // The 4 s must outlast all 32 starts. If the first program ended earlier, its slot would be free
  // and the 33rd start would succeed instead of answering 8.
  const std::string line = In("CHILD.EXE") + " --sleep 4000";
  std::vector<platform::UINT> started;
  for (int i = 0; i < 32; ++i) {
    const platform::UINT instance = platform::WinExec(line.c_str(), platform::SW_SHOWNORMAL);
    ASSERT_GE(instance, 32u) << "start " << i << " failed with " << instance;
    started.push_back(instance);
  }
  EXPECT_EQ(8u, platform::WinExec(line.c_str(), platform::SW_SHOWNORMAL)) << "32 programs still run";
  for (const platform::UINT instance : started) {
    EXPECT_TRUE(EndsWithin(static_cast<platform::HINSTANCE>(instance), 20000)) << "CHILD.EXE did not end within 20 s";
  }
  // No --sleep here, and no SETUPCHD.TXT is put into the scratch directory, so this program ends
  // at once.
  const platform::UINT again = platform::WinExec(In("CHILD.EXE").c_str(), platform::SW_SHOWNORMAL);
  EXPECT_GT(again, started.back()) << "an ended program's slot is taken again, with a fresh handle";
  EXPECT_TRUE(EndsWithin(static_cast<platform::HINSTANCE>(again), 10000));
}

TEST_F(ProgramsTest, TheInstallerOfAnotherProcessIsSeenByName) {
  ASSERT_TRUE(::CopyFileA(BesideThisProgram("SETUPMN.EXE").c_str(), In("SETUPMN.EXE").c_str(), FALSE));
  EXPECT_EQ(0, platform::GetModuleHandle("SETUPMN")) << "no installer runs yet";
  // Started by Windows itself, not through this layer: only the machine's process list knows it.
  std::string line = In("SETUPMN.EXE") + " --sleep 5000";
  ::STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  ::PROCESS_INFORMATION started{};
  // CreateProcess may write into its command line, hence the non-const string. With no separate
  // program name, Windows takes the program from the unquoted line, which works because the
  // scratch path is in 8.3 form and has no blanks.
  ASSERT_TRUE(::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
  EXPECT_NE(0, platform::GetModuleHandle("SETUPMN"));
  EXPECT_NE(0, platform::GetModuleHandle("setupmn")) << "module names compare case-blind";
  ::TerminateProcess(started.hProcess, 0);
  // TerminateProcess returns before the process is gone, so the wait must come before the last
  // check that the name is no longer found.
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(started.hProcess, 10000)) << "the installer did not end";
  ::CloseHandle(started.hProcess);
  ::CloseHandle(started.hThread);
  EXPECT_EQ(0, platform::GetModuleHandle("SETUPMN"));
}

TEST_F(ProgramsTest, TheWaitBlocksInsteadOfSpinning) {
  const std::string line = In("CHILD.EXE") + " --sleep 2000";
  // A wait that polls without pause would use close to 2 s of processor time for this 2 s program;
  // the limit of 0.1 s leaves room for starting it and for message handling.
  const double before = ProcessorSeconds();
  const ::DWORD startedAt = ::GetTickCount();
  EXPECT_EQ(0, bootstrap::RunAndWait(line.c_str(), platform::SW_SHOWNORMAL));
  const double used = ProcessorSeconds() - before;
  std::printf("the wait for a 2 s program: %lu ms, %.3f s of processor time\n",
              static_cast<unsigned long>(::GetTickCount() - startedAt), used);
  EXPECT_EQ(0, platform::GetModuleHandle("CHILD")) << "the wait ended while the program still ran";
  EXPECT_LT(used, 0.1) << "the wait spins: " << used << " s of processor time";
}

TEST_F(ProgramsTest, AQuitDuringTheWaitEndsIt) {
  const std::string line = In("CHILD.EXE") + " --sleep 5000";
  // The id is taken here, on the thread that will wait; inside the lambda the same call would name
  // the poster's thread and the message would miss the wait.
  const ::DWORD waiter = ::GetCurrentThreadId();
  std::thread poster([waiter] {
    ::Sleep(300);
    ::PostThreadMessageW(waiter, 0x0012, 0, 0);  // WM_QUIT
  });
  // The quit comes after about 0.3 s and the program would sleep 5 s, so this answer can only come
  // from the message.
  EXPECT_EQ(bootstrap::QuitDuringWait, bootstrap::RunAndWait(line.c_str(), platform::SW_SHOWNORMAL));
  // The thread must be joined before it goes out of scope, as destroying a joinable std::thread
  // ends the whole program.
  poster.join();
}

TEST_F(ProgramsTest, DirectoriesComeInTheirShortUpperCaseForm) {
  char windows[256] = {};
  char system[256] = {};
  ASSERT_GT(platform::GetWindowsDirectory(windows, 256), 0u);
  ASSERT_GT(platform::GetSystemDirectory(system, 256), 0u);
  for (const char* directory : {windows, system}) {
    EXPECT_EQ(':', directory[1]) << directory;
    for (const char* c = directory; *c != '\0'; ++c) EXPECT_FALSE(*c >= 'a' && *c <= 'z') << directory;
  }
  // Filled with x so that the zero expected in the first place proves that the call wrote it. Four
  // characters cannot hold a path such as C:\WINDOWS.
  char tooSmall[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(0u, platform::GetWindowsDirectory(tooSmall, 4));
  EXPECT_EQ('\0', tooSmall[0]);
  ASSERT_TRUE(platform::StartTask(0, nullptr, {}));
  char own[256] = {};
  EXPECT_GT(platform::GetModuleFileName(platform::TaskInstance, own, 256), 0) << "the task's own file";
}

}  // namespace
