// tests/arcv/race_test.cpp: confinement against other processes: while arcv extracts, a second process exchanges
// a folder inside DIR with a symbolic link that leads out of it, a fixed number of times for each
// member; whatever the exchanges make of the members, nothing lands outside DIR and nothing
// outside changes. Several extractions into one folder at once leave no temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

// prefix, the number and suffix as one string; built by appending, as GCC 12 at -O3 takes a
// literal plus a temporary string for an overlapping copy.
std::string Numbered(const char* prefix, int number, const char* suffix) {
  std::string text = prefix;
  text += std::to_string(number);
  text += suffix;
  return text;
}

namespace fs = std::filesystem;

// Every member's line (`x -v` says each one extracted; a failure says why on stderr) is matched
// by this many exchanges, so the race spans the whole extraction and its work is fixed: members
// times exchanges, however the scheduler interleaves the two processes.
constexpr int ExchangesPerLine = 8;
constexpr int RaceMembers = 6000;

struct RacedRun {
  int exitCode = -1;
  long exchanges = 0;
};

// Runs arcv with `args` in `folder`, its stdout and stderr into a pipe of one page that a second
// process reads: for each line it exchanges the entries `a` and `b` of `exchanged`
// ExchangesPerLine times, so that arcv, which waits once the page is full, is never far ahead.
// The exchanges end with arcv's output.
RacedRun RunWhileExchanging(const std::string& folder, const std::vector<std::string>& args,
                            const std::string& exchanged, const char* a, const char* b) {
  RacedRun result;
  int lines[2];
  int counted[2];
  if (pipe2(lines, O_CLOEXEC) != 0 || pipe2(counted, O_CLOEXEC) != 0) return result;
  (void)fcntl(lines[1], F_SETPIPE_SZ, 4096);
  const pid_t exchanger = fork();
  if (exchanger == 0) {
    close(lines[1]);  // so that the read sees the end once arcv has ended
    const int held = open(exchanged.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    long exchanges = 0;
    char piece[512];
    for (ssize_t got; held >= 0 && (got = read(lines[0], piece, sizeof piece)) > 0;) {
      for (ssize_t i = 0; i < got; ++i) {
        if (piece[i] != '\n') continue;
        for (int k = 0; k < ExchangesPerLine; ++k, ++exchanges) (void)renameat2(held, a, held, b, RENAME_EXCHANGE);
      }
    }
    (void)write(counted[1], &exchanges, sizeof exchanges);
    _exit(0);
  }
  const pid_t arcv = fork();
  if (arcv == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    dup2(lines[1], STDOUT_FILENO);
    dup2(lines[1], STDERR_FILENO);
    std::vector<std::string> words = {"timeout", "-s", "KILL", "240", ARCV_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp("timeout", argv.data());
    _exit(127);
  }
  close(lines[0]);
  close(lines[1]);
  close(counted[1]);
  int status = 0;
  if (arcv > 0 && waitpid(arcv, &status, 0) == arcv && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (exchanger > 0) {
    (void)waitpid(exchanger, nullptr, 0);
    if (read(counted[0], &result.exchanges, sizeof result.exchanges) != sizeof result.exchanges) result.exchanges = 0;
  }
  close(counted[0]);
  return result;
}

// RaceMembers members in one folder below SUB, a tenth of them deep enough for a path beyond
// what the DOS services take, so that the deep letter is pointed into the exchanged folder too.
std::vector<std::uint8_t> RaceArchive() {
  std::string deep = "SUB";
  for (int level = 0; level < 10; ++level) deep += "\\LEVEL00" + std::to_string(level);
  std::vector<pack::Member> members;
  for (int i = 0; i < RaceMembers; ++i) {
    std::string folder = i % 10 == 0 ? deep : "SUB";
    members.push_back(
        MakeMember(folder + "\\F" + std::to_string(i) + ".TXT", "member " + std::to_string(i), pack::Storage::Stored));
  }
  return ArchiveOf(members);
}

class ArcvRace : public ArcvTest {};

TEST_F(ArcvRace, AFolderExchangedForALinkOutsideGetsNothingOutside) {
  WriteBytes(Work("race.arv"), RaceArchive());
  const std::vector<std::vector<std::string>> modes = {{}, {"--exact"}};
  for (std::size_t m = 0; m < modes.size(); ++m) {
    const std::string dir = Work("dir" + std::to_string(m));
    const std::string outside = Work("outside" + std::to_string(m));
    SCOPED_TRACE(modes[m].empty() ? "extract" : "extract --exact");
    fs::create_directories(dir + "/SUB");
    fs::create_directories(outside);
    WriteText(outside + "/CANARY.TXT", "untouched");
    fs::permissions(outside + "/CANARY.TXT", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory_symlink(outside, dir + "/LINK");

    std::vector<std::string> args = {"x", "-v", "race.arv", "-d", dir};
    args.insert(args.end(), modes[m].begin(), modes[m].end());
    const RacedRun run = RunWhileExchanging(Work(), args, dir, "SUB", "LINK");

    EXPECT_GE(run.exitCode, 0) << "arcv did not end by itself";
    EXPECT_NE(run.exitCode, 137) << "arcv did not end by itself";
    EXPECT_GE(run.exchanges, long{ExchangesPerLine} * RaceMembers) << "a line for every member, each raced";
    EXPECT_EQ(EntriesBelow(outside), std::vector<std::string>{"CANARY.TXT"});
    EXPECT_EQ(ReadText(outside + "/CANARY.TXT"), "untouched");
    EXPECT_EQ(fs::status(outside + "/CANARY.TXT").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// Two --exact extractions into one folder, started together, of archives that hold the same
// name with different bytes: the library writes in place, so a second writer of the same file is
// refused (32) instead of both writing into it, and the file is always one member whole.
TEST_F(ArcvRace, TwoExactExtractionsIntoOneFolderNeverBothWriteAFile) {
  std::string contents[2];
  for (int which = 0; which < 2; ++which) {
    for (int line = 0; contents[which].size() < 6000000; ++line) {
      contents[which] += std::string(which == 0 ? "first " : "second ") + std::to_string(line) + "\r\n";
    }
    WriteBytes(Work(Numbered("a", which, ".arv")), ArchiveOf({MakeMember("BIG.TXT", contents[which])}));
  }
  fs::create_directories(Work("dir"));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(Work("dir/BIG.TXT"));
    ArcvRun runs[2];
    // Each run in a folder of its own, whose parent holds what it printed.
    auto extract = [&](int which) {
      const std::string folder = Work(Numbered("run", which, "/here"));
      fs::create_directories(folder);
      runs[which] = RunArcv(folder, {"x", "-q", "--exact", Work(Numbered("a", which, ".arv")), "-d", Work("dir")});
    };
    std::thread first(extract, 0);
    std::thread second(extract, 1);
    first.join();
    second.join();
    for (const ArcvRun& run : runs) {
      if (run.exitCode == 0) continue;
      EXPECT_EQ(run.exitCode, 4) << run.err;
      EXPECT_NE(run.err.find("(32)"), std::string::npos) << "refused otherwise: " << run.err;
    }
    EXPECT_TRUE(runs[0].exitCode == 0 || runs[1].exitCode == 0) << "both were refused";
    const std::string left = ReadText(Work("dir/BIG.TXT"));
    EXPECT_TRUE(left == contents[0] || left == contents[1]) << "the file holds bytes of both";
  }
}

// Four runs of extract -o into one folder that already holds the members, round after round: each
// run moves the old files aside under temporary names while the others take names of the same
// kind, and the files each run replaces are the ones the others just placed.
TEST_F(ArcvRace, ConcurrentReplacingExtractionsLeaveNoTemporary) {
  std::vector<pack::Member> members;
  for (int i = 0; i < 60; ++i) {
    members.push_back(MakeMember(Numbered("F", i, ".TXT"), Numbered("member ", i, "\n"), pack::Storage::Stored));
  }
  WriteBytes(Work("a.arv"), ArchiveOf(members));
  fs::create_directories(Work("dir"));
  ASSERT_EQ(RunArcv(Work(), {"x", "-q", "a.arv", "-d", "dir"}).exitCode, 0);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<BackgroundRun> runs;
    for (int which = 0; which < 4; ++which) runs.push_back(StartArcv(Work(), {"x", "-q", "-o", "a.arv", "-d", "dir"}));
    for (BackgroundRun& run : runs) {
      const int status = WaitArcv(run, std::chrono::seconds(60));
      EXPECT_TRUE(status == 0 || status == 4) << status;
    }
    for (const std::string& entry : EntriesBelow(Work("dir"))) {
      ASSERT_EQ(entry.rfind("~ARV", 0), std::string::npos) << entry << " was left behind";
    }
  }
  // No two runs ever share a temporary file, so each file holds its own member.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(ReadText(Work(Numbered("dir/F", i, ".TXT"))), Numbered("member ", i, "\n"));
}

}  // namespace
}  // namespace arcvtest
