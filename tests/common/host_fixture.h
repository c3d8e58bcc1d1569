// tests/common/host_fixture.h: the shared test fixture over the real host layer: each test gets
// a fresh temporary folder as the prefix (its sub-folder "c" is drive C), a pinned clock and a
// reset host; the folder is kept (and its path printed) when the test fails.
// Also helper assertions that print DOS codes with their texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/host.h"

namespace testhost {

// 15 August 1995, 14:30:45.67, tick count 0x00011234 (both tick counts end in 1234h).
inline constexpr platform::HostClock PinnedClock{{1995, 8, 15, 2}, {14, 30, 45, 67}, 0x00011234u, 0};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host path of a file or folder below the prefix, e.g. Prefix("c/WINDOWS").
  [[nodiscard]] std::string Prefix(const std::string& relative = "") const;
  // Host path below drive C's folder.
  [[nodiscard]] std::string OnC(const std::string& relative = "") const { return Prefix("c/" + relative); }
  // A fresh host folder below the prefix (outside every drive), made on the way.
  std::string MakeHostFolder(const std::string& relative) const;
  // Writes a host file (folders made on the way) / reads one whole ("" when missing).
  void WriteHostFile(const std::string& hostPath, const std::string& content) const;
  [[nodiscard]] std::string ReadHostFile(const std::string& hostPath) const;
  [[nodiscard]] bool HostExists(const std::string& hostPath) const;

  // Runs HostStartUp with these settings in the environment (and no other SETUP16_ variable),
  // restoring the environment afterwards. The prefix defaults to the test's folder.
  bool StartUpWith(const std::vector<std::pair<std::string, std::string>>& settings);

 private:
  std::string prefix_;
};

// Waits until `done` holds, asking every millisecond, for at most `seconds`; false when it never
// did. Every wait of a test is bounded, so a fault fails its test with the caller's message
// instead of hanging the suite until ctest gives up on it.
[[nodiscard]] bool WaitUntil(const std::function<bool()>& done, int seconds = 20);

// DOS codes with their texts: "expected 5 (File or directory access denied), got 2 (File not found)".
::testing::AssertionResult DosCodeIs(const char* expectedText, const char* actualText, unsigned expected,
                                     unsigned actual);

}  // namespace testhost

#define EXPECT_DOS_CODE(expected, actual) EXPECT_PRED_FORMAT2(::testhost::DosCodeIs, expected, actual)
#define ASSERT_DOS_CODE(expected, actual) ASSERT_PRED_FORMAT2(::testhost::DosCodeIs, expected, actual)
#define EXPECT_LAST_DOS_ERROR(expected) EXPECT_DOS_CODE(expected, ::support::LastDosError)
