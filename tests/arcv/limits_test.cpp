// tests/arcv/limits_test.cpp: arcv under the host's limits: no thread to be had, memory running out, a reader of stdout
// that goes away or a stdout that cannot be written. Each ends with arcv's own message and exit status, never an abort,
// and leaves no temporary file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

namespace fs = std::filesystem;

std::string Text(int seed) {
  std::string text;
  for (int line = 0; text.size() < 200000; ++line) {
    text += "line ";
    text += std::to_string(line * seed % 7919);
    text += '\n';
  }
  return text;
}

// The address-space limits below leave nothing for the shadow memory of a sanitizer's runtime.
bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

class ArcvLimits : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    fs::create_directories(Work("in"));
    fs::create_directories(Work("tmp"));
    std::vector<pack::Member> members;
    for (int i = 1; i <= 12; ++i) {
      std::string name = "f";
      name += std::to_string(i);
      name += ".txt";
      WriteText(Work("in/") + name, Text(i));
      members.push_back(MakeMember(name, Text(i)));
    }
    WriteBytes(Work("a.arv"), ArchiveOf(members));
  }

  // A shell command line in the work folder with TMPDIR inside it.
  ArcvRun Shell(const std::string& line) { return RunShell(Work(), line, {"TMPDIR=" + Work("tmp")}); }

  void ExpectNoTemporary() {
    EXPECT_EQ(EntriesBelow(Work("tmp")), std::vector<std::string>{}) << "a temporary folder was left";
    for (const std::string& entry : EntriesBelow(Work())) {
      EXPECT_EQ(entry.find(".arcv-"), std::string::npos) << entry << " was left";
      EXPECT_EQ(entry.find("~ARV"), std::string::npos) << entry << " was left";
    }
  }
};

// Each new thread asks for as much address space as the stack limit, which is more than the
// whole limit: no worker can be made, and the calling thread does all the work.
TEST_F(ArcvLimits, NoThreadToBeHadMeansTheCallingThreadWorksAlone) {
  if (UnderSanitizer()) GTEST_SKIP() << "a sanitizer's runtime takes more address space than the limit leaves";
  RunLimits noThreads;
  noThreads.stackKiB = 4u << 20;
  noThreads.memoryKiB = 2u << 20;
  const std::vector<std::vector<std::string>> cases = {
      {"test", "--jobs", "4", "a.arv"},
      {"x", "-q", "--jobs", "4", "a.arv", "-d", "out"},
      {"create", "-q", "--jobs", "4", "made.arv", "-C", "in", "."},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0]);
    ArcvRun run = RunArcv(Work(), args, noThreads);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectNoTemporary();
  }
  EXPECT_EQ(TreeOf(Work("out")), TreeOf(Work("in")));
  ASSERT_TRUE(Exists(Work("made.arv")));
  EXPECT_EQ(RunArcv(Work(), {"test", "-q", "made.arv"}).exitCode, 0);
}

// test and extract with --jobs hold members read ahead, up to 64 MB: under a 40 MB limit the
// run stops with "out of memory" and exit 3, and neither a member's temporary file nor the copy
// of standard input is left.
TEST_F(ArcvLimits, MemoryRunningOutEndsTheRunWithItsMessage) {
  if (UnderSanitizer()) GTEST_SKIP() << "a sanitizer's runtime takes more address space than the limit leaves";
  std::vector<pack::Member> members;
  std::uint32_t state = 2463534242u;
  for (int i = 0; i < 5; ++i) {
    std::string bytes(8u << 20, '\0');
    for (char& c : bytes) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      c = static_cast<char>(state);
    }
    std::string name = "r";
    name += std::to_string(i);
    name += ".bin";
    members.push_back(MakeMember(name, bytes, pack::Storage::Stored));
  }
  WriteBytes(Work("big.arv"), ArchiveOf(members));
  for (const char* line :
       {"ulimit -v 40000; $ARCV test -q --jobs 2 big.arv", "ulimit -v 40000; $ARCV x -q --jobs 2 big.arv -d out",
        "ulimit -v 40000; $ARCV test -q --jobs 2 - <big.arv"}) {
    SCOPED_TRACE(line);
    ArcvRun run = Shell(line);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("arcv: out of memory; temporary files removed\n"), std::string::npos) << run.err;
    ExpectNoTemporary();
  }
}

// A reader that stops early, with SIGPIPE taken as it comes or ignored, and a full disk as stdout:
// the first failed write ends the run, one line says why, exit 4, the copy of stdin removed.
TEST_F(ArcvLimits, TheFirstFailedWriteToStdoutEndsTheRun) {
  struct Case {
    std::string line;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"$ARCV x -p a.arv | head -c 10 >/dev/null", "arcv: a.arv: f1.txt: standard output: Broken pipe (29)\n"},
      {"trap \"\" PIPE; $ARCV x -p - <a.arv | head -c 10 >/dev/null",
       "arcv: -: f1.txt: standard output: Broken pipe (29)\n"},
      {"$ARCV x -p - <a.arv >/dev/full", "arcv: -: f1.txt: standard output: Disk full (39)\n"},
      {"$ARCV list - <a.arv >/dev/full", "arcv: standard output: Disk full (39)\n"},
      {"$ARCV test --jobs 3 - <a.arv >/dev/full", "arcv: standard output: Disk full (39)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ArcvRun run = Shell(c.line);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_EQ(run.err, c.said);
    ExpectNoTemporary();
  }
}

}  // namespace
}  // namespace arcvtest
