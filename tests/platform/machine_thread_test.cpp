// tests/platform/machine_thread_test.cpp: the machine belongs to the thread that started it: a
// DOS call from another thread stops the program at once (debug and sanitizer builds), and a
// reset machine goes to whichever thread uses it next.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "platform/dos.h"
#include "platform/machine.h"
#include "tests/platform/dos_scratch.h"

namespace dostest {
namespace {

using MachineThreadDeathTest = DosScratchTest;

TEST_F(MachineThreadDeathTest, ADosCallFromAnotherThreadStopsTheProgram) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds do not check the calling thread";
#else
  EXPECT_DEATH(
      {
        std::thread worker([] { (void)platform::DosCurrentDisk(); });
        worker.join();
      },
      "called from a thread other than the one that started the machine");
  // The machine's own thread goes on.
  char directory[65] = {};
  EXPECT_EQ(platform::DosOk, platform::DosGetCurrentDir(0, directory));
#endif
}

TEST_F(MachineThreadDeathTest, AResetMachineBelongsToTheThreadThatUsesItNext) {
  platform::ResetMachine();
  std::uint8_t workerDisk = 0xFF;
  std::thread worker([&workerDisk] {
    workerDisk = platform::DosCurrentDisk();
    platform::ResetMachine();
  });
  worker.join();
  EXPECT_EQ(2, workerDisk);  // a fresh machine stands on C:
  EXPECT_EQ(2, platform::DosCurrentDisk());
}

}  // namespace
}  // namespace dostest
