// tests/arcv/stdin_test.cpp: "-" as ARCHIVE: list, test, extract and info read the archive from standard input through
// a temporary copy, shown as "-", that is gone when arcv ends, also after an interrupt.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

// Feeds arcv an archive on standard input and checks its exit code, its output and that its
// temporary copy is gone. SetUp stores a two-member archive and an empty tmp folder that becomes
// arcv's TMPDIR, so any entry found there after a run is a leftover copy. FromStdin runs arcv
// through a shell with a file as input; the size test pipes from a producer, and the interrupt
// test forks so that it can signal arcv while the pipe is still open.
class ArcvStdin : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    std::filesystem::create_directories(Work("tmp"));
    WriteBytes(Work("a.arv"), ArchiveOf({MakeMember("one.txt", "first\n"), MakeMember("two.txt", "second\n")}));
  }

  // Runs arcv with stdin from `input` and TMPDIR in the test's folder.
  ArcvRun FromStdin(const std::vector<std::string>& args, const std::string& input) {
    // Output goes one level above Work(), outside the folder arcv runs in. The 60 s limit turns a
    // hang into a failed exit code.
    std::string command =
        "cd '" + Work() + "' && TMPDIR='" + Work("tmp") + "' exec timeout -s KILL 60 '" + ARCV_BINARY + "'";
    // Single quotes keep the shell from expanding an argument; one that holds an apostrophe itself
    // would break the command.
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " <'" + input + "' >../out.txt 2>../err.txt";
    int status = std::system(command.c_str());
    ArcvRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(Work("../out.txt"));
    run.err = ReadText(Work("../err.txt"));
    return run;
  }
};

TEST_F(ArcvStdin, EachReadingCommandTakesTheArchiveFromStandardInput) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // a piece of what stdout must hold
  };
  const std::vector<Case> cases = {
      {{"list", "-"}, "Archive - at offset 0: volume 1"},
      {{"test", "-"}, "All 2 members OK"},
      {{"x", "-", "-d", "out"}, "extracted  two.txt"},
      {{"x", "-p", "-", "ONE.TXT"}, "first\n"},
      {{"info", "-"}, "-: archive\n"},
      {{"list", "--json", "-"}, "\"file\":\"-\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ArcvRun run = FromStdin(c.args, Work("a.arv"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_EQ(EntriesBelow(Work("tmp")), std::vector<std::string>{}) << "the copy is removed";
  }
  EXPECT_EQ(ReadText(Work("out/one.txt")), "first\n");
}

TEST_F(ArcvStdin, NoArchiveOnStandardInputIsReportedAsDash) {
  WriteText(Work("text"), "no archive here\n");
  for (const std::string& input : {Work("text"), std::string("/dev/null")}) {
    ArcvRun run = FromStdin({"test", "-"}, input);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err.rfind("arcv: -: ", 0), 0u) << run.err;
    EXPECT_EQ(EntriesBelow(Work("tmp")), std::vector<std::string>{});
  }
}

// The copy is bounded: input that does not start as an archive or a program is refused before
// anything is written, and the copy stops at 2 GiB, the most an archive can be.
TEST_F(ArcvStdin, TheCopyIsBoundedByWhatAnArchiveCanBe) {
  struct Case {
    std::string producer;
    std::string said;
  };
  // "yes" never ends, so that case finishes only if arcv stops reading early. The last producer
  // sends 4 + 2147483700 = 2147483704 bytes, 56 more than 2 GiB (2147483648), and starts with ARCV
  // to get past the check of the first bytes.
  const std::vector<Case> cases = {
      {"yes",
       "arcv: -: standard input holds no archive: it starts neither with an archive's \"ARCV\" nor with a "
       "program (a setup package); save it to a file to have it searched (5)\n"},
      {"true", "arcv: -: standard input is empty (5)\n"},
      {"(printf ARCV; head -c 2147483700 /dev/zero)",
       "arcv: -: standard input holds more than 2 GiB, more than an archive can be; stopped reading it (5)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.producer);
    // A pipeline's status is that of its last command, so a producer cut off when arcv stops
    // reading does not affect the result.
    const std::string command = "cd '" + Work() + "' && " + c.producer + " | TMPDIR='" + Work("tmp") +
                                "' timeout -s KILL 60 '" + ARCV_BINARY + "' list - >../out.txt 2>../err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadText(Work("../err.txt")), c.said);
    EXPECT_EQ(EntriesBelow(Work("tmp")), std::vector<std::string>{});
  }
}

TEST_F(ArcvStdin, AnInterruptWhileStandardInputIsCopiedRemovesTheCopy) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    close(input[0]);
    close(input[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    setenv("TMPDIR", Work("tmp").c_str(), 1);
    execl(ARCV_BINARY, "arcv", "list", "-", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit keeps the child from running the test program's exit
    // handlers, and 127 then fails the check for 130.
    _exit(127);
  }
  close(input[0]);
  // Starting with ARCV gets the input accepted, and 5004 bytes fit a Linux pipe's default buffer,
  // so this write does not wait for the child to read.
  std::string head = "ARCV" + std::string(5000, 'A');
  ASSERT_EQ(write(input[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // The copy has begun once the temporary folder holds it (bounded wait: 20 s).
  bool copying = false;
  for (int tries = 0; tries < 2000 && !copying; ++tries) {
    for (const std::string& entry : EntriesBelow(Work("tmp")))
      copying = copying || entry.find("stdin.arv") != std::string::npos;
    if (!copying) usleep(10000);
  }
  EXPECT_TRUE(copying) << "no copy of standard input appeared";
  kill(child, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int tries = 0; tries < 2000 && ended == 0; ++tries) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  // The blocking waitpid after SIGKILL reaps the child, so no process outlives the test.
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "arcv did not end within 20 s of SIGTERM";
  }
  // Closed only after arcv has ended: an earlier close would give it end of input, and it could
  // finish without the signal.
  close(input[1]);
  // arcv must handle SIGTERM and exit by itself; death by the signal would make WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(EntriesBelow(Work("tmp")), std::vector<std::string>{});
}

}  // namespace
}  // namespace arcvtest
