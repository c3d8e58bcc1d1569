// tests/arcv/damaged_test.cpp: damaged and missing archives give the documented exit status and one stderr line each;
// a failed member never leaves a file, half a file or a temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

using Edit = std::function<void(pack::BlockImage&, const pack::BlockPlace&)>;

std::vector<pack::Member> TwoMembers() {
  return {MakeMember("a.txt", std::string(3000, 'a') + "tail"), MakeMember("b.txt", "bee")};
}

Edit OnMember(std::size_t member, std::function<void(pack::BlockImage&)> edit) {
  return [member, edit](pack::BlockImage& block, const pack::BlockPlace& place) {
    if (place.member == member) edit(block);
  };
}

class ArcvDamaged : public ArcvTest {};

TEST_F(ArcvDamaged, EachDamageGivesItsExitStatusAndMessage) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int exitCode;
    std::string line;  // expected on stderr
    bool aExtracted;   // the first member came out before the damage
    bool bExtracted;   // the sound second member still comes out
  };
  std::vector<std::uint8_t> truncated = ArchiveOf(TwoMembers());
  truncated.resize(truncated.size() - 2);
  std::vector<std::uint8_t> badVersion = ArchiveOf(TwoMembers());
  badVersion[4] = 0x01;
  const std::vector<Case> cases = {
      {"not an archive",
       {'h', 'e', 'l', 'l', 'o'},
       3,
       "arcv: d.arv: no archive found in the file (900)\n",
       false,
       false},
      {"archive version", badVersion, 3, "arcv: d.arv: Incorrect archive version (901)\n", false, false},
      {"first block header",
       ArchiveOf(TwoMembers(), OnMember(0,
                                        [](auto& b) {
                                          b.magic = {'B', 'L', 'C', 'X'};
                                        })),
       3, "arcv: d.arv: Invalid block header (902)\n", false, false},
      {"second block header",
       ArchiveOf(TwoMembers(), OnMember(1,
                                        [](auto& b) {
                                          b.magic = {'X', 'L', 'C', 'K'};
                                        })),
       2, "arcv: d.arv: Invalid block header (902)\n", true, false},
      {"block past the end", truncated, 2,
       "arcv: d.arv: b.txt: the archive ends inside this member's data: Corrupted archive file (903)\n", true, false},
      {"checksum", ArchiveOf(TwoMembers(), OnMember(0, [](auto& b) { b.crc ^= 1; })), 2,
       "arcv: d.arv: a.txt: Incorrect file checksum (906)\n", false, true},
      {"size", ArchiveOf(TwoMembers(), OnMember(0, [](auto& b) { b.unpackedSize += 1; })), 2,
       "arcv: d.arv: a.txt: Corrupted archive file (903)\n", false, true},
      {"no storage method", ArchiveOf(TwoMembers(), OnMember(0, [](auto& b) { b.flags &= 0x0F; })), 2,
       "arcv: d.arv: a.txt: Unknown storage method (905)\n", false, true},
      {"packed data", ArchiveOf(TwoMembers(), OnMember(0, [](auto& b) { b.data[b.data.size() / 2] ^= 0x5A; })), 2,
       "arcv: d.arv: a.txt: ", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Work("d.arv"), c.bytes);
    std::filesystem::remove_all(Work("out"));
    ArcvRun run = RunArcv(Work(), {"x", "d.arv", "-d", "out"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    EXPECT_EQ(Exists(Work("out/a.txt")), c.aExtracted);
    EXPECT_EQ(Exists(Work("out/b.txt")), c.bExtracted);
    for (const std::string& entry : EntriesBelow(Work("out")))
      EXPECT_TRUE(entry == "a.txt" || entry == "b.txt") << entry;
    ArcvRun test = RunArcv(Work(), {"test", "d.arv"});
    EXPECT_EQ(test.exitCode, c.exitCode) << test.err;
    EXPECT_NE(test.err.find(c.line), std::string::npos) << test.err;
  }
  // list reads no data, yet names the member whose block the file cuts short.
  WriteBytes(Work("d.arv"), truncated);
  EXPECT_EQ(RunArcv(Work(), {"list", "d.arv"}).err,
            "arcv: d.arv: b.txt: the archive ends inside this member's data: Corrupted archive file (903)\n");
  ArcvRun missing = RunArcv(Work(), {"list", "missing.arv"});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_EQ(missing.err, "arcv: missing.arv: File not found (2)\n");
}

// An archive header whose size is 0 leads the block walk back onto the header itself, which
// reads as the start of a following archive at the same offset. Every command must end with 903
// for it, alone or behind a sound archive, instead of walking the same bytes again and again.
TEST_F(ArcvDamaged, AnArchiveHeaderOfSizeZeroEndsEveryWalk) {
  const std::vector<std::uint8_t> headerOfSizeZero = {'A', 'R', 'C', 'V', 0, 2};
  std::vector<std::uint8_t> behindSound = ArchiveOf(TwoMembers());
  behindSound.insert(behindSound.end(), headerOfSizeZero.begin(), headerOfSizeZero.end());
  struct Layout {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int exitCode;  // 3: nothing could be read; 2: the sound archive's members were
    std::string error;
  };
  const std::vector<Layout> layouts = {
      {"alone", headerOfSizeZero, 3, "arcv: h.arv: Corrupted archive file (903)\n"},
      {"behind a sound archive", behindSound, 2,
       "arcv: h.arv: archive at offset " + std::to_string(ArchiveOf(TwoMembers()).size()) +
           ": Corrupted archive file (903)\n"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"list", "h.arv"}, {"list", "--json", "h.arv"}, {"test", "h.arv"},           {"test", "--json", "h.arv"},
      {"info", "h.arv"}, {"info", "--json", "h.arv"}, {"x", "h.arv", "-d", "out"},
  };
  for (const Layout& layout : layouts) {
    WriteBytes(Work("h.arv"), layout.bytes);
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(layout.what) + ": " + command[0] + " " + command[1]);
      ArcvRun run = RunArcv(Work(), command, {.seconds = 20, .outputKiB = 256});
      EXPECT_EQ(run.exitCode, layout.exitCode) << run.err;
      EXPECT_NE(run.err.find(layout.error), std::string::npos) << run.err;
      EXPECT_LT(run.out.size(), 4096u);
    }
  }
}

TEST_F(ArcvDamaged, AFailedMemberKeepsTheExistingFile) {
  WriteBytes(Work("d.arv"), ArchiveOf(TwoMembers(), OnMember(0, [](auto& b) { b.crc ^= 1; })));
  WriteText(Work("out/a.txt"), "precious");
  ArcvRun run = RunArcv(Work(), {"x", "d.arv", "-d", "out", "-o", "--json"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadText(Work("out/a.txt")), "precious");
  EXPECT_NE(run.out.find("\"name\":\"a.txt\""), std::string::npos);
  EXPECT_NE(run.out.find("\"status\":\"failed\",\"error\":{\"code\":906,\"text\":\"Incorrect file checksum\"}"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"summary\":{\"members\":2,\"failed\":1,\"skipped\":0,\"exitCode\":2}"), std::string::npos);

  // The bootstrap's way: the member is written in place and deleted when it fails, so the
  // existing file is gone. Pinned because package authors use --exact to see exactly that.
  ArcvRun exact = RunArcv(Work(), {"x", "d.arv", "-d", "out", "--exact"});
  EXPECT_EQ(exact.exitCode, 2);
  EXPECT_FALSE(Exists(Work("out/a.txt")));
  EXPECT_EQ(ReadText(Work("out/b.txt")), "bee");
}

TEST_F(ArcvDamaged, AFailedSplitMemberIsOneFailureNotANewMemberPerBlock) {
  std::vector<pack::Member> members = TwoMembers();
  members[0].storage = pack::Storage::Stored;
  members[0].cuts = {1000, 2000};  // three blocks: first, middle, last
  WriteBytes(Work("d.arv"), ArchiveOf(members, OnMember(0, [](auto& b) {
                                        if ((b.flags & 0x0F) == 2) b.data[0] ^= 1;  // damage the first part only
                                      })));
  ArcvRun run = RunArcv(Work(), {"x", "d.arv", "-d", "out", "--json"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "arcv: d.arv: a.txt: Incorrect file checksum (906)\n");
  EXPECT_NE(run.out.find("\"blocks\":3,\"status\":\"failed\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"summary\":{\"members\":2,\"failed\":1,"), std::string::npos) << run.out;
  EXPECT_EQ(EntriesBelow(Work("out")), std::vector<std::string>{"b.txt"});
}

TEST_F(ArcvDamaged, ExistingFilesAreKeptUnlessOverwriteIsGiven) {
  WriteBytes(Work("ok.arv"), ArchiveOf(TwoMembers()));
  WriteText(Work("out/a.txt"), "mine");
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    std::string a;
  };
  const std::vector<Case> cases = {
      {{}, 1, "mine"},  // no terminal: kept, with a warning
      {{"-n"}, 1, "mine"},
      {{"-o"}, 0, std::string(3000, 'a') + "tail"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Work("out"));
    WriteText(Work("out/a.txt"), "mine");
    std::vector<std::string> args = {"x", "ok.arv", "-d", "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ArcvRun run = RunArcv(Work(), args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(ReadText(Work("out/a.txt")), c.a);
    EXPECT_EQ(ReadText(Work("out/b.txt")), "bee");
    if (c.exitCode == 1) {
      EXPECT_EQ(run.err, "arcv: ok.arv: a.txt: exists; kept (-o replaces it)\n");
    }
  }
}

TEST_F(ArcvDamaged, AReadOnlyExistingFileIsAnOutputError) {
  WriteBytes(Work("ok.arv"), ArchiveOf(TwoMembers()));
  WriteText(Work("out/a.txt"), "locked");
  ASSERT_EQ(chmod(Work("out/a.txt").c_str(), 0444), 0);
  ArcvRun run = RunArcv(Work(), {"x", "ok.arv", "-d", "out", "-o"});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_EQ(run.err, "arcv: ok.arv: a.txt: File or directory access denied (5)\n");
  EXPECT_EQ(ReadText(Work("out/a.txt")), "locked");
  EXPECT_EQ(EntriesBelow(Work("out")), (std::vector<std::string>{"a.txt", "b.txt"}));
  chmod(Work("out/a.txt").c_str(), 0644);
}

// prefix, the number and suffix as one string, built by appending (GCC 12 at -O3 warns about a
// literal plus a temporary string).
std::string Numbered(const char* prefix, std::size_t number, const char* suffix) {
  std::string text = prefix;
  text += std::to_string(number);
  text += suffix;
  return text;
}

// Each extracted file carries its member's attributes (read-only as the missing write
// permission, the others beside the file), one at a time and several at once; a member that
// fails leaves nothing, a read-only one included.
TEST_F(ArcvDamaged, ExtractedFilesCarryTheirAttributesAndFailedOnesLeaveNothing) {
  const std::uint8_t attributes[] = {0x00, 0x20, 0x01, 0x21, 0x02, 0x04, 0x27, 0x07};
  std::vector<pack::Member> members;
  for (std::size_t i = 0; i < std::size(attributes); ++i) {
    members.push_back(MakeMember(Numbered("f", i, ".txt"), Numbered("member ", i, "")));
    members.back().attributes = attributes[i];
  }
  members.push_back(MakeMember("bad.txt", "read-only and damaged"));
  members.back().attributes = 0x21;
  WriteBytes(Work("a.arv"), ArchiveOf(members, OnMember(members.size() - 1, [](auto& b) { b.crc ^= 1; })));
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(Work("out"));
    ArcvRun run = RunArcv(Work(), {"x", "a.arv", "-d", "out", "--jobs", jobs});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    for (std::size_t i = 0; i < std::size(attributes); ++i) {
      SCOPED_TRACE(i);
      const std::string path = Work(Numbered("out/f", i, ".txt"));
      EXPECT_EQ(ReadText(path), Numbered("member ", i, ""));
      struct stat status {};
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      EXPECT_EQ((status.st_mode & S_IWUSR) == 0, (attributes[i] & 0x01) != 0);
      unsigned char kept = 0;
      const ssize_t got = getxattr(path.c_str(), "user.setup16.attributes", &kept, 1);
      if (got < 0 && errno == ENOTSUP) continue;  // kept only inside the extracting process
      EXPECT_EQ(got == 1 ? kept & 0x26 : 0, attributes[i] & 0x26);
    }
    EXPECT_EQ(EntriesBelow(Work("out")).size(), std::size(attributes));
  }
}

}  // namespace
}  // namespace arcvtest
