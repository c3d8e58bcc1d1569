// Output errors while a member is written (a full disk, a failing write) are output errors
// (exit 4) with their own code, not a corrupted member, and leave no temporary file. Runs the
// extract command in this process so that the host layer's write faults reach it.
#include <gtest/gtest.h>

#include <cerrno>

#include "archive/messages.h"
#include "platform/posix/host.h"
#include "support/messages.h"
#include "tests/tools/arcv_test_support.h"
#include "tools/session.h"

namespace arcvtest {
namespace {

class ArcvOutputErrors : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    support::ClearMessages();
    archive::RegisterArchiveMessages();
    std::string text;
    for (int line = 0; line < 3000; ++line) text += "line " + std::to_string(line) + "\r\n";
    WriteBytes(Work("a.arv"), ArchiveOf({MakeMember("big.txt", text), MakeMember("small.txt", "small")}));
  }

  // Runs `arcv x a.arv -d out -q` here; answers the exit status and what went to stderr.
  std::pair<tools::ExitCode, std::string> Extract() {
    tools::Session session;
    session.options.command = tools::Command::Extract;
    session.options.archive = Work("a.arv");
    session.options.directory = Work("out");
    session.options.verbosity = -1;
    testing::internal::CaptureStderr();
    tools::RunExtract(session);
    std::string err = testing::internal::GetCapturedStderr();
    tools::ReleaseDrives(session.drives);
    return {session.tally.worst, err};
  }
};

TEST_F(ArcvOutputErrors, FullDiskAndFailedWritesAreOutputErrors) {
  struct Case { const char* what; int error; std::uint32_t partial; std::string line; };
  const Case cases[] = {
      {"disk full", ENOSPC, 100, "big.txt: Disk full (39)\n"},
      {"write fails", EIO, 0, "big.txt: Write error (29)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Work("out"));
    platform::HostInjectFault(platform::HostCall::Write, 1, c.error, c.partial);
    auto [exit, err] = Extract();
    platform::HostClearFaults();
    EXPECT_EQ(exit, tools::ExitCode::OutputError);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(EntriesBelow(Work("out")), std::vector<std::string>{"small.txt"});
  }
}

}  // namespace
}  // namespace arcvtest
