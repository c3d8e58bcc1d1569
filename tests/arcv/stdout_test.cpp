// tests/arcv/stdout_test.cpp: extract -p (--stdout): the selected members' bytes on stdout in walk order and nothing
// else; failures on stderr with the usual exit status; no file is written; refused with --json.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

// Extracts a three-member archive to stdout in a child arcv and compares stdout, stderr and the
// exit status with exact expectations. The fixture writes that archive afresh for each test; one
// test adds a damaged copy beside it, another points stdout at a device that takes no bytes. Big
// supplies the long middle member, and being deterministic it can be called again to build the
// expected output.
std::string Big() {
  std::string text;
  for (int line = 0; line < 9000; ++line) text += "row " + std::to_string(line * 7919 % 5000) + "\n";
  return text;
}

class ArcvStdout : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    // Both storage kinds are covered, as two.txt is stored explicitly while the others take
    // MakeMember's default.
    WriteBytes(Work("a.arv"), ArchiveOf({MakeMember("one.txt", "first\n"), MakeMember("big.log", Big()),
                                         MakeMember("two.txt", "second\n", pack::Storage::Stored)}));
  }
};

TEST_F(ArcvStdout, SelectedMembersBytesInWalkOrderAndNothingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"x", "-p", "a.arv"}, "first\n" + Big() + "second\n"},
      {{"extract", "a.arv", "--stdout", "*.TXT"}, "first\nsecond\n"},
      {{"x", "a.arv", "TWO.TXT", "ONE.TXT", "-p"}, "first\nsecond\n"},  // walk order, not pattern order
      {{"x", "-p", "-v", "a.arv", "*.LOG"}, Big()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ArcvRun run = RunArcv(Work(), c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    // The archive must still be the only entry, so a member or leftover temporary file in the work
    // folder fails the case.
    EXPECT_EQ(EntriesBelow(Work()), std::vector<std::string>{"a.arv"});
  }
}

TEST_F(ArcvStdout, AFailedMemberIsReportedOnStderrAndTheOthersStillCome) {
  WriteBytes(Work("bad.arv"), ArchiveOf({MakeMember("one.txt", "first\n"), MakeMember("bad.txt", "broken\n"),
                                         MakeMember("two.txt", "second\n")},
                                        [](pack::BlockImage& block, const pack::BlockPlace& place) {
                                          // Flips one bit of the recorded checksum of bad.txt
                                          // (index 1) and leaves its data alone, so only the
                                          // comparison can fail.
                                          if (place.member == 1) block.crc ^= 1;
                                        }));
  ArcvRun run = RunArcv(Work(), {"x", "-p", "bad.arv"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "arcv: bad.arv: bad.txt: Incorrect file checksum (906)\n");
  // Only both ends are compared, 6 bytes and 7 bytes; what bad.txt itself puts between them is
  // left open.
  EXPECT_EQ(run.out.substr(0, 6), "first\n");
  EXPECT_EQ(run.out.substr(run.out.size() - 7), "second\n");
}

TEST_F(ArcvStdout, AnUnwritableStdoutIsAnOutputError) {
  // Every write to /dev/full fails with ENOSPC. The exec lets timeout replace the shell, so its
  // status is the one system() returns, and a hang ends after 60 seconds.
  std::string command =
      "cd '" + Work() + "' && exec timeout -s KILL 60 '" + ARCV_BINARY + "' x -p a.arv >/dev/full 2>../err.txt";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_NE(ReadText(Work("../err.txt")).find("one.txt: standard output: "), std::string::npos)
      << ReadText(Work("../err.txt"));
}

TEST_F(ArcvStdout, RefusedWithJsonAndExact) {
  for (const char* other : {"--json", "--exact"}) {
    ArcvRun run = RunArcv(Work(), {"x", "-p", other, "a.arv"});
    EXPECT_EQ(run.exitCode, 7) << other;
    EXPECT_EQ(run.out, "") << other;
    EXPECT_NE(run.err.find(std::string("cannot be used with ") + other), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace arcvtest
