// tests/arcv/terminal_test.cpp: arcv on a terminal: it shows progress, asks for a missing volume, and an interrupt
// (Ctrl-C) while a member is half written ends with status 130 and no temporary file left.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "arcv/terminal/console.h"
#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

// A child arcv on a pseudo-terminal, its screen output collected as it comes.
struct TerminalRun {
  pid_t child = -1;
  int master = -1;
  std::string screen;
};

// The terminal: its width and TERM (nullptr: unset).
struct TerminalKind {
  unsigned short columns = 80;
  const char* term = "xterm";
};

TerminalRun StartOnTerminal(const std::string& folder, const std::vector<std::string>& args,
                            const TerminalKind& kind = {}) {
  TerminalRun run;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = kind.columns;
  run.child = forkpty(&run.master, nullptr, nullptr, &size);
  if (run.child == 0) {
    if (kind.term != nullptr) setenv("TERM", kind.term, 1);
    else unsetenv("TERM");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("arcv"));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (chdir(folder.c_str()) == 0) execv(ARCV_BINARY, argv.data());
    _exit(127);
  }
  return run;
}

// Reads the screen until `text` shows; false when the child ends first. The poll limit only
// keeps a broken build from hanging the suite.
bool WaitFor(TerminalRun& run, const std::string& text) {
  while (run.screen.find(text) == std::string::npos) {
    pollfd ready{run.master, POLLIN, 0};
    if (poll(&ready, 1, 30000) <= 0) return false;
    char chunk[512];
    ssize_t got = read(run.master, chunk, sizeof chunk);
    if (got <= 0) return false;
    run.screen.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// Collects the rest of the screen and the exit status. A child that still waits after a
// minute of silence is killed (status -1), so a wrong step fails the test instead of hanging it.
int Finish(TerminalRun& run) {
  char chunk[512];
  for (;;) {
    pollfd ready{run.master, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) {
      kill(run.child, SIGKILL);
      break;
    }
    ssize_t got = read(run.master, chunk, sizeof chunk);
    if (got <= 0) break;
    run.screen.append(chunk, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(run.child, &status, 0);
  close(run.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bar lines drawn on the screen: what stands between each "\r" and the "\x1b[K" behind it.
std::vector<std::string> BarLines(const std::string& screen) {
  std::vector<std::string> lines;
  for (std::size_t at = screen.find('\r'); at != std::string::npos; at = screen.find('\r', at + 1)) {
    std::size_t end = screen.find("\x1b[K", at);
    std::size_t next = screen.find('\r', at + 1);
    if (end == std::string::npos || (next != std::string::npos && next < end) || end == at + 1) continue;
    lines.push_back(screen.substr(at + 1, end - at - 1));
  }
  return lines;
}

class ArcvTerminal : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    pack::Member big = MakeMember("big.bin", std::string(150000, '\0'), pack::Storage::Stored);
    for (std::size_t i = 0; i < big.data.size(); ++i) big.data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    pack::ArchiveOptions options;
    options.maxVolumeSize = 100000;
    pack::WrittenArchive written = pack::WriteArchive({MakeMember("first.txt", "first"), big}, options);
    ASSERT_EQ(written.volumes.size(), 2u);
    WriteBytes(Work("disk.arv"), written.volumes[0]);
    WriteBytes(Work("disk.a02"), written.volumes[1]);
  }
};

TEST_F(ArcvTerminal, AsksForTheNextVolumeAndShowsProgress) {
  TerminalRun run = StartOnTerminal(Work(), {"x", "disk.arv", "-d", "out"});
  // The name arcv create gives volume 2 is there, so it is offered; Enter takes it.
  ASSERT_TRUE(WaitFor(run, "arcv: disk.arv: volume 2 is needed; its path [disk.a02] (- to give up): ")) << run.screen;
  EXPECT_NE(run.screen.find("\r["), std::string::npos) << "a progress bar on the terminal";
  ASSERT_EQ(write(run.master, "\n", 1), 1);
  EXPECT_EQ(Finish(run), 0) << run.screen;
  EXPECT_EQ(TreeOf(Work("out")).at("big.bin").size(), 150000u);
  // stdout shares the terminal: each line clears the bar first instead of running on behind it.
  EXPECT_NE(run.screen.find("\r\x1b[Kextracted  first.txt\r\n"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("\r\x1b[Kextracted  big.bin\r\n"), std::string::npos) << run.screen;
}

TEST_F(ArcvTerminal, InterruptWhileAMemberIsHalfWrittenRemovesItsTemporaryFile) {
  TerminalRun run = StartOnTerminal(Work(), {"x", "disk.arv", "-d", "out"});
  ASSERT_TRUE(WaitFor(run, "(- to give up): ")) << run.screen;
  std::vector<std::string> during = EntriesBelow(Work("out"));
  ASSERT_EQ(during.size(), 2u);  // first.txt and big.bin's temporary file
  EXPECT_EQ(during[1].rfind("~ARV", 0), 0u) << during[1];
  ASSERT_EQ(write(run.master, "\x03", 1), 1);  // Ctrl-C: SIGINT to arcv
  EXPECT_EQ(Finish(run), 130) << run.screen;
  EXPECT_NE(run.screen.find("arcv: interrupted; temporary files removed"), std::string::npos) << run.screen;
  EXPECT_EQ(EntriesBelow(Work("out")), std::vector<std::string>{"first.txt"});
}

TEST_F(ArcvTerminal, AsksBeforeReplacingAnExistingFile) {
  WriteBytes(Work("two.arv"),
             ArchiveOf({MakeMember("a.txt", "new a"), MakeMember("b.txt", "new b"), MakeMember("c.txt", "new c")}));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteText(Work(std::string("out/") + name), "old");
  TerminalRun run = StartOnTerminal(Work(), {"x", "two.arv", "-d", "out"});
  ASSERT_TRUE(WaitFor(run, "arcv: a.txt exists; replace it? [y]es, [n]o, [a]ll, [N]one: ")) << run.screen;
  ASSERT_EQ(write(run.master, "n\n", 2), 2);
  ASSERT_TRUE(WaitFor(run, "arcv: b.txt exists; replace it?")) << run.screen;
  ASSERT_EQ(write(run.master, "a\n", 2), 2);  // all: c.txt is replaced without a question
  EXPECT_EQ(Finish(run), 1) << run.screen;    // a.txt was kept: a warning
  EXPECT_EQ(run.screen.find("c.txt exists"), std::string::npos) << run.screen;
  EXPECT_EQ(ReadText(Work("out/a.txt")), "old");
  EXPECT_EQ(ReadText(Work("out/b.txt")), "new b");
  EXPECT_EQ(ReadText(Work("out/c.txt")), "new c");
}

// The members of one folder go into it one after the other; when another process removes the
// folder between two of them (here while arcv asks about one), the next member makes it again.
TEST_F(ArcvTerminal, AFolderRemovedBetweenMembersIsMadeAgain) {
  WriteBytes(Work("sub.arv"), ArchiveOf({MakeMember("sub\\a.txt", "new a"), MakeMember("sub\\b.txt", "new b"),
                                         MakeMember("sub\\c.txt", "new c")}));
  WriteText(Work("out/sub/b.txt"), "old");
  TerminalRun run = StartOnTerminal(Work(), {"x", "sub.arv", "-d", "out", "--jobs", "1"});
  ASSERT_TRUE(WaitFor(run, "arcv: sub\\b.txt exists; replace it? [y]es, [n]o, [a]ll, [N]one: ")) << run.screen;
  EXPECT_EQ(ReadText(Work("out/sub/a.txt")), "new a");
  std::filesystem::remove_all(Work("out/sub"));
  ASSERT_EQ(write(run.master, "y\n", 2), 2);
  EXPECT_EQ(Finish(run), 4) << run.screen;  // an output error: b.txt's folder was gone when it was written
  EXPECT_EQ(EntriesBelow(Work("out")), (std::vector<std::string>{"sub", "sub/c.txt"}));
  EXPECT_EQ(ReadText(Work("out/sub/c.txt")), "new c");
}

TEST_F(ArcvTerminal, AFailureIsShownOnceWhereStdoutAndStderrShareTheTerminal) {
  WriteBytes(Work("bad.arv"), ArchiveOf({MakeMember("good.txt", "good"), MakeMember("bad.txt", "bad")},
                                        [](pack::BlockImage& block, const pack::BlockPlace& place) {
                                          if (place.member == 1) block.crc ^= 1;
                                        }));
  TerminalRun run = StartOnTerminal(Work(), {"test", "bad.arv"});
  EXPECT_EQ(Finish(run), 2) << run.screen;
  std::size_t first = run.screen.find("Incorrect file checksum");
  ASSERT_NE(first, std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find("Incorrect file checksum", first + 1), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("FAILED  bad.txt  (Incorrect file checksum, 906)"), std::string::npos) << run.screen;
}

TEST_F(ArcvTerminal, AnArchiveOrPackageIsNeverWrittenToTheTerminal) {
  WriteText(Work("a.txt"), "alpha");
  for (std::vector<std::string> args : {std::vector<std::string>{"create", "-", "a.txt"},
                                        std::vector<std::string>{"pack", "--stub", ARCV_STUB, "-o", "-", "a.txt"}}) {
    TerminalRun run = StartOnTerminal(Work(), args);
    EXPECT_EQ(Finish(run), 7) << run.screen;
    EXPECT_NE(run.screen.find("the archive would go to a terminal with OUT '-'"), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find("ARCV"), std::string::npos) << run.screen;
  }
}

// A member with a long stored name, so that a bar line of the old fixed width would not fit.
class ArcvBarWidth : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    pack::Member big = MakeMember("folder\\another folder\\and one more\\a rather long member name.bin",
                                  std::string(300000, '\0'), pack::Storage::Stored);
    for (std::size_t i = 0; i < big.data.size(); ++i) big.data[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
    WriteBytes(Work("long.arv"), ArchiveOf({MakeMember("first.txt", "first"), big}));
  }
};

TEST_F(ArcvBarWidth, EveryBarLineFitsTheTerminalsWidth) {
  for (int width : {40, 80}) {
    SCOPED_TRACE(width);
    const auto columns = static_cast<unsigned short>(width);
    TerminalRun run = StartOnTerminal(Work(), {"test", "long.arv"}, {columns, "xterm"});
    EXPECT_EQ(Finish(run), 0) << run.screen;
    std::vector<std::string> lines = BarLines(run.screen);
    ASSERT_GE(lines.size(), 3u) << run.screen;  // the start, each member, the end
    for (const std::string& line : lines) EXPECT_LT(line.size(), static_cast<std::size_t>(width)) << line;
    // The name is cut from the front, so its end still shows.
    EXPECT_NE(lines.back().find("ame.bin"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("100%"), std::string::npos) << lines.back();
  }
}

TEST_F(ArcvTerminal, ABarAfterTheWindowShrankFitsItsNewWidth) {
  TerminalRun run = StartOnTerminal(Work(), {"x", "disk.arv", "-d", "out"}, {80, "xterm"});
  ASSERT_TRUE(WaitFor(run, "(- to give up): ")) << run.screen;
  std::size_t resized = run.screen.size();
  winsize narrow{};
  narrow.ws_row = 24;
  narrow.ws_col = 30;
  ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &narrow), 0);  // SIGWINCH to arcv
  ASSERT_EQ(write(run.master, "\n", 1), 1);
  EXPECT_EQ(Finish(run), 0) << run.screen;
  std::vector<std::string> before = BarLines(run.screen.substr(0, resized));
  std::vector<std::string> after = BarLines(run.screen.substr(resized));
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty()) << run.screen;
  EXPECT_GE(before.back().size(), 30u) << before.back();
  for (const std::string& line : after) EXPECT_LT(line.size(), 30u) << line;
  EXPECT_EQ(TreeOf(Work("out")).at("big.bin").size(), 150000u);
}

TEST_F(ArcvBarWidth, WhereNoLineCanBeErasedProgressComesAsPlainLines) {
  for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term == nullptr ? "TERM unset" : term);
    TerminalRun run = StartOnTerminal(Work(), {"test", "long.arv"}, {80, term});
    EXPECT_EQ(Finish(run), 0) << run.screen;
    EXPECT_EQ(run.screen.find('\x1b'), std::string::npos) << run.screen;
    for (std::size_t at = run.screen.find('\r'); at != std::string::npos; at = run.screen.find('\r', at + 1)) {
      EXPECT_EQ(run.screen[at + 1], '\n') << "a carriage return only ends a line";
    }
    EXPECT_NE(run.screen.find("arcv: 100% "), std::string::npos) << run.screen;
    std::size_t progressLines = 0;
    for (std::size_t at = run.screen.find("arcv: "); at != std::string::npos; at = run.screen.find("arcv: ", at + 1)) {
      ++progressLines;
    }
    EXPECT_LE(progressLines, 12u) << "one line per tenth at most";
  }
}

// The figures of the bar: binary units named as such, and the rate and time left once a second
// of work has passed.
TEST(ProgressFigures, UnitsAreBinaryAndRateAndTimeLeftComeOnceKnown) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  struct Case {
    std::uint64_t done;
    std::uint64_t total;
    double seconds;
    const char* shown;
  };
  const Case cases[] = {
      {20000, 20000, 0.0, "19.5 KiB of 19.5 KiB"},
      {3 * MiB / 2, 3 * MiB, 0.5, "1.5 MiB of 3.0 MiB"},
      {3 * MiB / 2, 3 * MiB, 2.0, "1.5 MiB of 3.0 MiB, 768.0 KiB/s, 0:02 left"},
      {1024 * MiB, 5 * 1024 * MiB, 100.0, "1.0 GiB of 5.0 GiB, 10.2 MiB/s, 6:40 left"},
      {MiB, 10 * 1024 * MiB, 1.0, "1.0 MiB of 10.0 GiB, 1.0 MiB/s, 2:50:39 left"},
      {3 * MiB, 3 * MiB, 3.0, "3.0 MiB of 3.0 MiB, 1.0 MiB/s"},
      {5 * MiB, 0, 2.0, "5.0 MiB, 2.5 MiB/s"},  // no total: no time left
      {0, 3 * MiB, 5.0, "0.0 KiB of 3.0 MiB"},  // no work yet: no rate
  };
  for (const Case& c : cases) EXPECT_EQ(arcv::ProgressFigures(c.done, c.total, c.seconds), c.shown);
}

}  // namespace
}  // namespace arcvtest
