// tests/arcv/summary_test.cpp: what arcv says at the end of a run on an archive that could not be read, or that stopped
// being readable after some members: the summary never says all is well, and each failure is one line on stderr.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

// Runs test, list, extract and info on missing, damaged, truncated and plain files, then test and
// extract on a set that lacks its second volume. The first test checks how stdout ends and that
// stderr holds one line, using the two text helpers; the second compares stderr whole. Archives
// are built in memory and damaged either through the block-editing callback or by cutting bytes
// off the result.
class ArcvSummary : public ArcvTest {};

// Two members let damage fall before the first or after it, which separates "nothing read" from
// "partly read".
std::vector<pack::Member> TwoMembers() {
  return {MakeMember("a.txt", std::string(3000, 'a') + "tail"), MakeMember("b.txt", "bee")};
}

// Returns the last line with its newline. The search starts at size - 2 to step over the final
// newline: for "one\ntwo\n" (8 characters) it starts at 6, finds the newline at 3 and returns
// "two\n". For a single character the start wraps to a huge value, which rfind treats as the end
// of the text.
std::string LastLine(const std::string& text) {
  if (text.empty()) return {};
  std::size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

// Counts newlines, so an unterminated last line would not be counted.
long Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(ArcvSummary, AnArchiveNotReadToItsEndIsNeverSummedUpAsOk) {
  std::vector<std::uint8_t> cut = ArchiveOf(TwoMembers());
  cut.resize(cut.size() - 2);  // the second block runs past the end of the file
  WriteBytes(Work("cut.arv"), cut);
  // Spoils the first block's magic, so the walk stops before any member: exit 3 and 0 members,
  // where cut.arv still yields one member and exit 2.
  WriteBytes(Work("bad.arv"), ArchiveOf(TwoMembers(), [](pack::BlockImage& block, const pack::BlockPlace& place) {
               if (place.member == 0) block.magic = {'B', 'L', 'C', 'X'};
             }));
  WriteBytes(Work("good.arv"), ArchiveOf(TwoMembers()));
  WriteText(Work("plain.txt"), "no archive in here\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string lastLine;  // how stdout ends; "" when nothing may be written there
  };
  const std::string noneTested = "No member tested: the archive could not be read\n";
  // The exit status follows how far the reading got: 3 when nothing could be read, 2 when it
  // stopped after a member, 1 when the archive was sound but no name matched.
  const std::vector<Case> cases = {
      {{"test", "missing.arv"}, 3, noneTested},
      {{"list", "missing.arv"}, 3, ""},
      {{"extract", "missing.arv", "-d", "out"}, 3, ""},
      {{"info", "missing.arv"}, 3, "missing.arv: no archive (File not found, 2)\n"},
      {{"info", "good.arv", "--offset", "5"}, 3, "  good.arv at offset 5: no archive (Not an archive file, 900)\n"},
      {{"info", "plain.txt"}, 3, "plain.txt: no archive (no archive found in the file, 900)\n"},
      {{"test", "bad.arv"}, 3, noneTested},
      {{"list", "bad.arv"}, 3, "       0         0  0 members; the listing stops here (Invalid block header, 902)\n"},
      {{"test", "cut.arv"}, 2, "1 member OK, but the archive could not be read to its end\n"},
      {{"list", "cut.arv"}, 2, "1 member; the listing stops here (Corrupted archive file, 903)\n"},
      {{"info", "cut.arv"}, 2, "1 member (Corrupted archive file, 903)\n"},
      {{"test", "good.arv", "*.none"}, 1, "No member tested: none matches the patterns\n"},
      {{"list", "good.arv", "--offset", "5"}, 3, ""},
      {{"list", "/dev/null"}, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ArcvRun run = RunArcv(Work(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out.find("All "), std::string::npos) << run.out;
    std::string last = LastLine(run.out);
    // Otherwise lastLine is compared as a suffix, so a row may leave out the start of the line.
    // The min keeps substr in range when the real line is shorter, which then shows as a mismatch
    // instead of an exception.
    if (c.lastLine.empty()) EXPECT_EQ(run.out, "");
    else EXPECT_EQ(last.substr(last.size() - std::min(last.size(), c.lastLine.size())), c.lastLine) << run.out;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
  }
  EXPECT_EQ(RunArcv(Work(), {"list", "/dev/null"}).err,
            "arcv: /dev/null: not a regular file (save what it holds to a file first) (5)\n");
}

TEST_F(ArcvSummary, AMemberCutOffByAMissingVolumeIsOneFailureLine) {
  // Stored data keeps its 6000 bytes, more than the 4000 a volume may hold, so the member must run
  // on into a second volume.
  std::vector<pack::Member> members = {MakeMember("big.bin", std::string(6000, 'x'), pack::Storage::Stored)};
  pack::ArchiveOptions options;
  options.maxVolumeSize = 4000;
  pack::WrittenArchive written = pack::WriteArchive(members, options);
  ASSERT_EQ(written.error, "");
  ASSERT_EQ(written.volumes.size(), 2u);
  // Only volume 1 reaches the disk, so big.bin starts there and cannot be finished.
  WriteBytes(Work("disk.arv"), written.volumes[0]);
  for (const char* command : {"test", "extract"}) {
    SCOPED_TRACE(command);
    ArcvRun run = RunArcv(Work(), {command, "disk.arv"});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.err,
              "arcv: disk.arv: volume 2 is needed; give it with --volume PATH\n"
              "arcv: disk.arv: big.bin: Unable to access required disk (907)\n");
  }
  // A --volume that names no file says so, instead of calling the file no volume.
  struct Case {
    const char* volume;
    const char* why;
  };
  std::filesystem::create_directories(Work("folder"));
  // The reason for the bad path takes the place of the "volume 2 is needed" line, while the
  // member's own failure line and exit status 5 stay the same.
  for (const Case& c : {Case{"gone.a02", "File not found"}, Case{"folder", "a folder, not a volume"}}) {
    SCOPED_TRACE(c.volume);
    ArcvRun run = RunArcv(Work(), {"test", "disk.arv", "--volume", c.volume});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.err, "arcv: " + std::string(c.volume) + ": " + c.why + "\n" +
                           "arcv: disk.arv: big.bin: Unable to access required disk (907)\n");
  }
}

}  // namespace
}  // namespace arcvtest
