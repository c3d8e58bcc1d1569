// tests/arcv/edges_test: the edges of what arcv reads and writes: a file larger than 2 GiB, an
// input that is the archive being written, a member without a name, a stored date that cannot
// exist.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

namespace fs = std::filesystem;

class ArcvEdges : public ArcvTest {};

// The file's end lies past what a 32-bit seek reaches: the archive in its first bytes is read
// as it is in a file cut short (trailing zeros end the walk with 902 in both).
TEST_F(ArcvEdges, AnArchiveInAFileLargerThan2GiBIsRead) {
  const std::vector<std::uint8_t> archive = ArchiveOf({MakeMember("one.txt", "first\n"), MakeMember("two.txt", "2\n")});
  WriteBytes(Work("huge.bin"), archive);
  fs::resize_file(Work("huge.bin"), 3ull << 30);  // sparse: no disk space taken
  std::vector<std::uint8_t> small = archive;
  small.resize(archive.size() + 4096, 0);
  WriteBytes(Work("small.bin"), small);
  ArcvRun huge = RunArcv(Work(), {"test", "huge.bin"});
  ArcvRun cut = RunArcv(Work(), {"test", "small.bin"});
  EXPECT_EQ(huge.out, "OK      one.txt\nOK      two.txt\n2 members OK, but the archive could not be read to its end\n");
  EXPECT_EQ(huge.out, cut.out);
  EXPECT_EQ(huge.exitCode, cut.exitCode);
  EXPECT_EQ(huge.err, "arcv: huge.bin: Invalid block header (902)\n");
}

// As bsdtar does: the archive being written is not read in as a member of itself (it would be
// lost when the new one replaces it); a line says so, and the rest is written.
TEST_F(ArcvEdges, TheOutputIsNotAddedToItself) {
  WriteText(Work("a.txt"), "a\n");
  WriteText(Work("setupmn.exe"), "#!/bin/sh\n");
  ASSERT_EQ(RunArcv(Work(), {"create", "-q", "a.arv", "a.txt"}).exitCode, 0);
  ASSERT_EQ(RunArcv(Work(), {"pack", "-q", "--target", "host", "-o", "p.exe", "setupmn.exe"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string said;
    std::string output;
    std::string member;  // the one member the output holds
  };
  const std::vector<Case> cases = {
      {{"create", "-q", "a.arv", "a.arv", "a.txt"},
       "arcv: a.arv: the output itself; not added to itself\n",
       "a.arv",
       "a.txt"},
      {{"pack", "-q", "--target", "host", "-o", "p.exe", "p.exe", "setupmn.exe"},
       "arcv: p.exe: the output itself; not added to itself\n",
       "p.exe",
       "setupmn.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ArcvRun run = RunArcv(Work(), c.args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, c.said);
    ArcvRun list = RunArcv(Work(), {"list", "--json", c.output});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("\"summary\":{\"members\":1,"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"name\":\"" + c.member + "\""), std::string::npos) << list.out;
  }
}

TEST_F(ArcvEdges, AMemberWithoutANameIsNamedAsSuchInItsLine) {
  WriteBytes(Work("e.arv"), ArchiveOf({MakeMember("", "data\n", pack::Storage::Stored)},
                                      [](pack::BlockImage& block, const pack::BlockPlace&) { block.crc ^= 1; }));
  ArcvRun test = RunArcv(Work(), {"test", "e.arv"});
  EXPECT_EQ(test.exitCode, 2);
  EXPECT_EQ(test.err, "arcv: e.arv: (member without a name): Incorrect file checksum (906)\n");
  EXPECT_EQ(test.out.rfind("FAILED  (member without a name)  (Incorrect file checksum, 906)\n", 0), 0u) << test.out;
}

// Month 14 of 1995 is listed as the date the extracted file gets: February 1996.
TEST_F(ArcvEdges, ADateThatCannotExistIsListedAsTheDateApplied) {
  pack::Member member = MakeMember("odd.txt", "odd\n");
  member.timeStamp = static_cast<std::uint32_t>((15u << 9 | 14u << 5 | 3u) << 16 | (10u << 11 | 20u << 5 | 5u));
  WriteBytes(Work("d.arv"), ArchiveOf({member}));
  ArcvRun list = RunArcv(Work(), {"list", "d.arv"});
  EXPECT_NE(list.out.find("  1996-02-03 10:20:10  "), std::string::npos) << list.out;
  ArcvRun json = RunArcv(Work(), {"list", "--json", "d.arv"});
  EXPECT_NE(json.out.find("\"time\":\"1996-02-03 10:20:10\""), std::string::npos) << json.out;
  ASSERT_EQ(RunArcv(Work(), {"x", "-q", "d.arv", "-d", "out"}).exitCode, 0);
  struct stat status {};
  ASSERT_EQ(stat(Work("out/odd.txt").c_str(), &status), 0);
  std::tm local{};
  localtime_r(&status.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 1996);
  EXPECT_EQ(local.tm_mon + 1, 2);
  EXPECT_EQ(local.tm_mday, 3);
}

}  // namespace
}  // namespace arcvtest
