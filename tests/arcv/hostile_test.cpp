// tests/arcv/hostile_test.cpp: no stored name, however hostile, makes arcv write outside the extraction folder or to a
// device, nor put raw control bytes on the terminal.
#include <gtest/gtest.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

const std::vector<std::string> HostileNames = {
    "..\\..\\escape1.txt",
    "\\rooted.txt",
    "C:\\drive.txt",
    "C:..\\drive2.txt",
    "a/../../slash.txt",
    "sub\\..\\..\\..\\up.txt",
    "\\\\server\\share\\unc.txt",
    "CON",
    "NUL.TXT",
    "com1.log",
    "dir\\aux.c",
    "bell\x07\x1b[31m.txt",
    "..",
    "...",
    "",
    "sub\\.\\ok.txt",
};

class ArcvHostileNames : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    std::vector<pack::Member> members;
    for (std::size_t i = 0; i < HostileNames.size(); ++i) {
      members.push_back(MakeMember(HostileNames[i], "member " + std::to_string(i)));
    }
    WriteBytes(Work("evil.arv"), ArchiveOf(members));
  }

  // Extracts into box/dir and checks that box holds nothing but dir and what is below it.
  std::vector<std::string> ExtractInBox(std::vector<std::string> options, int exitCode = 0) {
    std::vector<std::string> args = {"x", "../evil.arv", "-d", "dir"};
    args.insert(args.end(), options.begin(), options.end());
    std::filesystem::create_directories(Work("box"));
    ArcvRun run = RunArcv(Work("box"), args);
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    std::vector<std::string> entries = EntriesBelow(Work("box"));
    for (const std::string& entry : entries) EXPECT_EQ(entry.rfind("dir", 0), 0u) << entry;
    std::vector<std::string> work = EntriesBelow(Work());
    for (const std::string& entry : work) EXPECT_TRUE(entry == "evil.arv" || entry.rfind("box", 0) == 0) << entry;
    for (const std::string& entry : entries) EXPECT_EQ(entry.find("~ARV"), std::string::npos) << entry;
    std::filesystem::remove_all(Work("box"));
    return entries;
  }
};

TEST_F(ArcvHostileNames, EveryMemberLandsInsideTheFolderUnderASafeName) {
  std::vector<std::string> entries = ExtractInBox({"-o"});  // "..", "..." and "" all become "_"
  for (const char* expected :
       {"dir/escape1.txt", "dir/rooted.txt", "dir/drive.txt", "dir/drive2.txt", "dir/a/slash.txt", "dir/sub/up.txt",
        "dir/server/share/unc.txt", "dir/_CON", "dir/_NUL.TXT", "dir/_com1.log", "dir/dir/_aux.c", "dir/bell___3.txt",
        "dir/_", "dir/sub/ok.txt"}) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), expected), entries.end()) << expected;
  }
}

TEST_F(ArcvHostileNames, JunkPathsLowerCaseAndExactModeStayInsideToo) {
  std::vector<std::string> flat = ExtractInBox({"-j", "-L", "-o"});
  EXPECT_NE(std::find(flat.begin(), flat.end(), "dir/unc.txt"), flat.end());
  EXPECT_NE(std::find(flat.begin(), flat.end(), "dir/_con"), flat.end());
  // --exact hands the names to the library, which refuses each one that could lead out (4).
  std::vector<std::string> exact = ExtractInBox({"--exact"}, 4);
  EXPECT_NE(std::find(exact.begin(), exact.end(), "dir/rooted.txt"), exact.end());
}

TEST_F(ArcvHostileNames, ListingShowsControlBytesEscaped) {
  ArcvRun list = RunArcv(Work(), {"list", "evil.arv"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(list.out.find('\x07'), std::string::npos);
  EXPECT_NE(list.out.find("bell\\x07\\x1B[31m.txt"), std::string::npos) << list.out;
  ArcvRun json = RunArcv(Work(), {"list", "--json", "evil.arv"});
  EXPECT_NE(json.out.find("\"name\":\"bell\\u0007\\u001b[31m.txt\",\"path\":\"bell___3.txt\""), std::string::npos)
      << json.out;
}

// A backslash before an 'x' is doubled in a shown name (so that it cannot pass for a \xNN
// escape), but a folder separator is shown as '/' once, whatever follows it.
TEST_F(ArcvTest, TheExtractLineShowsEachSeparatorOnce) {
  WriteBytes(Work("x.arv"), ArchiveOf({MakeMember("sub\\xray.txt", "1"), MakeMember("x\\xx\\x.txt", "2")}));
  ArcvRun run = RunArcv(Work(), {"x", "x.arv", "-d", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "extracted  sub/xray.txt\nextracted  x/xx/x.txt\n");
  EXPECT_EQ(ReadText(Work("out/sub/xray.txt")), "1");
}

}  // namespace
}  // namespace arcvtest
