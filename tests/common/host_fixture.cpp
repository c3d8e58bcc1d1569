// tests/common/host_fixture.cpp: the temporary prefix per test, the environment for start-up
// tests, and the DOS code assertion.
#include "tests/common/host_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/file.h"
#include "support/messages.h"

namespace testhost {
namespace {

// The variables StartUpWith saves, clears and puts back. A setting missing from this list would
// leak in from the caller's shell, and a test's value for it would stay set afterwards.
constexpr const char* SettingNames[] = {"SETUP16_PREFIX", "SETUP16_DRIVES", "SETUP16_SHARES",
                                        "SETUP16_WINDIR", "SETUP16_SCREEN", "SETUP16_RUNNER"};

std::string MakeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/setup16-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

// Read-only files and folders must become writable again before they can be removed.
void MakeWritable(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    if (entry.is_symlink(ignored)) continue;
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ignored);
  }
}

}  // namespace

void HostTest::SetUp() {
  prefix_ = MakeTemporaryFolder();
  ASSERT_FALSE(prefix_.empty()) << "no temporary folder";
  platform::ResetMachine();
  ASSERT_TRUE(platform::HostSetPrefix(prefix_.c_str()));
  platform::HostPinClock(PinnedClock);
  support::LastDosError = 0;
}

void HostTest::TearDown() {
  platform::ResetMachine();
  if (HasFailure()) {
    std::fprintf(stderr, "kept the test's folder: %s\n", prefix_.c_str());
    return;
  }
  std::error_code ignored;
  MakeWritable(prefix_);
  std::filesystem::remove_all(prefix_, ignored);
}

std::string HostTest::Prefix(const std::string& relative) const {
  return relative.empty() ? prefix_ : prefix_ + "/" + relative;
}

std::string HostTest::MakeHostFolder(const std::string& relative) const {
  const std::string folder = Prefix(relative);
  std::filesystem::create_directories(folder);
  return folder;
}

void HostTest::WriteHostFile(const std::string& hostPath, const std::string& content) const {
  std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
  std::ofstream(hostPath, std::ios::binary) << content;
}

std::string HostTest::ReadHostFile(const std::string& hostPath) const {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool HostTest::HostExists(const std::string& hostPath) const {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(hostPath, ignored));
}

bool HostTest::StartUpWith(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : SettingNames) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  }
  setenv("SETUP16_PREFIX", prefix_.c_str(), 1);
  for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
  platform::ResetMachine();
  const bool started = platform::HostStartUp();
  platform::HostPinClock(PinnedClock);
  for (const char* name : SettingNames) unsetenv(name);
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  return started;
}

::testing::AssertionResult DosCodeIs(const char* expectedText, const char* actualText, unsigned expected,
                                     unsigned actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  const std::string expectedMessage = support::MessageText(static_cast<std::uint16_t>(expected));
  const std::string actualMessage = support::MessageText(static_cast<std::uint16_t>(actual));
  return ::testing::AssertionFailure() << actualText << " is DOS code " << actual << " (" << actualMessage
                                       << "), expected " << expectedText << " = " << expected << " (" << expectedMessage
                                       << ")";
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(1000);
  }
  return true;
}

}  // namespace testhost
