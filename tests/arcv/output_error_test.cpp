// tests/arcv/output_error_test.cpp: output errors while a member is written (a full disk, a failing write) are output
// errors (exit 4) with their own code, not a corrupted member, and leave no temporary file. Runs the extract command in
// this process so that the host layer's write faults reach it.
#include <gtest/gtest.h>

#include <cerrno>

#include "archive/startup.h"
#include "platform/posix/host.h"
#include "tests/arcv/arcv_test_support.h"
#include "arcv/cli/session.h"

namespace arcvtest {
namespace {

class ArcvOutputErrors : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    archive::RunStartupSteps();
    std::string text;
    for (int line = 0; line < 3000; ++line) text += "line " + std::to_string(line) + "\r\n";
    WriteBytes(Work("a.arv"), ArchiveOf({MakeMember("big.txt", text), MakeMember("small.txt", "small")}));
  }

  // Runs `arcv x a.arv -d out -q` here (with -o when `replace`); answers the exit status and
  // what went to stderr.
  std::pair<arcv::ExitCode, std::string> Extract(bool replace = false) {
    arcv::Session session;
    if (replace) session.options.overwrite = arcv::OverwritePolicy::Always;
    session.options.command = arcv::Command::Extract;
    session.options.archive = Work("a.arv");
    session.options.directory = Work("out");
    session.options.verbosity = -1;
    testing::internal::CaptureStderr();
    arcv::RunExtract(session);
    std::string err = testing::internal::GetCapturedStderr();
    arcv::ReleaseDrives(session.drives);
    return {session.tally.worst, err};
  }
};

TEST_F(ArcvOutputErrors, FullDiskAndFailedWritesAreOutputErrors) {
  struct Case {
    const char* what;
    int error;
    std::uint32_t partial;
    std::string line;
  };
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
    EXPECT_EQ(exit, arcv::ExitCode::OutputError);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(EntriesBelow(Work("out")), std::vector<std::string>{"small.txt"});
  }
}

// -o never loses both files: when the checked file cannot be put in the old one's place (or the
// old one cannot be moved aside first), the old file is there as it was, and no temporary file.
TEST_F(ArcvOutputErrors, AFailedReplacementKeepsTheOldFile) {
  struct Case {
    const char* what;
    unsigned renameThatFails;
  };
  const Case cases[] = {
      {"the first rename fails", 1},
      {"the second rename fails", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Work("out"));
    WriteText(Work("out/big.txt"), "the old file");
    platform::HostInjectFault(platform::HostCall::Rename, c.renameThatFails, EIO);
    auto [exit, err] = Extract(true);
    platform::HostClearFaults();
    EXPECT_EQ(exit, arcv::ExitCode::OutputError);
    EXPECT_NE(err.find("big.txt: "), std::string::npos) << err;
    EXPECT_TRUE(ReadText(Work("out/big.txt")) == "the old file") << "the old file is lost";
    EXPECT_EQ(EntriesBelow(Work("out")), (std::vector<std::string>{"big.txt", "small.txt"}));
  }
  // Without a fault the new file takes the old one's place, and nothing else is left.
  auto [exit, err] = Extract(true);
  EXPECT_EQ(exit, arcv::ExitCode::Ok) << err;
  EXPECT_EQ(ReadText(Work("out/big.txt")).substr(0, 16), "line 0\r\nline 1\r\n");
  EXPECT_EQ(EntriesBelow(Work("out")), (std::vector<std::string>{"big.txt", "small.txt"}));
}

}  // namespace
}  // namespace arcvtest

namespace arcvtest {
namespace {

std::string NoiseText(std::size_t size) {
  std::string text(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  return text;
}

// A file-size limit stops a write as a full disk does (the signal it raises is not the end of
// the run): the usual clean-up follows, the run ends with exit 4, and create and extract
// (in both ways) say the same thing about it.
TEST_F(ArcvTest, AFileSizeLimitIsAFullDiskForEveryWriter) {
  const std::string noise = NoiseText(300000);
  WriteBytes(Work("big.arv"), ArchiveOf({MakeMember("big.bin", noise), MakeMember("small.txt", "small")}));
  WriteText(Work("in/big.bin"), noise);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string line;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"extract", {"x", "-q", "big.arv", "-d", "out"}, "big.bin: Disk full (39)\n", {"small.txt"}},
      {"extract --exact", {"x", "-q", "--exact", "big.arv", "-d", "out"}, "big.bin: Disk full (39)\n", {"small.txt"}},
      {"create", {"create", "-q", "out/new.arv", "in/big.bin"}, "Disk full (39)\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Work("out"));
    std::filesystem::create_directories(Work("out"));
    RunLimits limits;
    limits.seconds = 60;
    limits.outputKiB = 64;
    ArcvRun run = RunArcv(Work(), c.args, limits);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    EXPECT_EQ(EntriesBelow(Work("out")), c.left);
  }
}

}  // namespace
}  // namespace arcvtest
