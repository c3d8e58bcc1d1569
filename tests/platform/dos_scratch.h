// tests/platform/dos_scratch.h: a backend-neutral fixture for the DOS services: each test gets
// a fresh, empty scratch directory that is the current drive and directory, on a reset
// machine, and the letter of a second drive that exists. The POSIX build makes both drives of
// temporary host folders (dos_scratch_posix.cpp); the Windows build makes the directory under
// the user's temporary folder and takes another drive Windows has (tests/win32/).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace dostest {

struct Scratch {
  std::string directory;  // DOS path, "X:\DIR\..." without a trailing backslash
  char otherDrive;        // a drive letter other than the scratch directory's
};
// Makes the scratch directory and enters it; false with a message when that fails.
[[nodiscard]] bool EnterScratch(Scratch& scratch, std::string& message);
// Resets the machine and removes the scratch directory (kept when `keep`, its path printed).
void LeaveScratch(const Scratch& scratch, bool keep);
// True when the read-only attribute is enforced for this process (Wine as root ignores it).
[[nodiscard]] bool ReadOnlyEnforced();

class DosScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(EnterScratch(scratch_, message)) << message;
  }
  void TearDown() override { LeaveScratch(scratch_, HasFailure()); }

  // The DOS path of a name inside the scratch directory.
  [[nodiscard]] std::string In(const std::string& relative) const { return scratch_.directory + "\\" + relative; }

  Scratch scratch_{};
};

}  // namespace dostest
