// Against other processes: while arcv extracts, a second process keeps exchanging a folder inside
// DIR with a symbolic link that leads out of it; whatever the exchanges make of the members,
// nothing lands outside DIR and nothing outside changes. Several extractions into one folder at
// once leave no temporary file of theirs behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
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

// A child process that exchanges the entries `a` and `b` of `folder` again and again; it stops
// by itself after a bounded number of exchanges when nobody kills it first.
pid_t StartExchanging(const std::string& folder, const char* a, const char* b) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int held = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (long round = 0; held >= 0 && round < 20000000; ++round) {
    (void)renameat2(held, a, held, b, RENAME_EXCHANGE);
  }
  _exit(0);
}

void StopExchanging(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  (void)waitpid(child, &status, 0);
}

// 20,000 members in one folder below SUB, a tenth of them deep enough for a path beyond what the
// DOS services take, so that the deep letter is pointed into the exchanged folder too.
std::vector<std::uint8_t> RaceArchive() {
  std::string deep = "SUB";
  for (int level = 0; level < 10; ++level) deep += "\\LEVEL00" + std::to_string(level);
  std::vector<pack::Member> members;
  for (int i = 0; i < 20000; ++i) {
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

    std::vector<std::string> args = {"x", "-q", "race.arv", "-d", dir};
    args.insert(args.end(), modes[m].begin(), modes[m].end());
    const pid_t exchanger = StartExchanging(dir, "SUB", "LINK");
    ASSERT_GT(exchanger, 0);
    RunLimits limits;
    limits.seconds = 240;
    ArcvRun run = RunArcv(Work(), args, limits);
    StopExchanging(exchanger);

    EXPECT_GE(run.exitCode, 0) << "arcv did not end by itself";
    EXPECT_NE(run.exitCode, 137) << "arcv did not end by itself";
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
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(Exists(Work(Numbered("dir/F", i, ".TXT")))) << i;
}

}  // namespace
}  // namespace arcvtest
