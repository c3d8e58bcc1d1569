// tests/arcv/deep_test.cpp: stored paths whose DOS form under the extraction folder passes the 79 characters that the
// DOS path services keep: they come out where their names say, nothing is made or touched at the cut name, and an
// existing file that deep is seen as existing.
#include <gtest/gtest.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

class ArcvDeep : public ArcvTest {};

// Nine folders of 8 characters: "X:\" and the folders alone are 3 + 9 * 9 = 84 characters.
const std::string Deep = "aaaaaaaa\\bbbbbbbb\\cccccccc\\dddddddd\\eeeeeeee\\ffffffff\\gggggggg\\hhhhhhhh\\iiiiiiii";
// Deep enough for two changes of footing, with an 8.3 name at the end: 3 + 18 * 9 + 12 = 177.
const std::string Deeper = Deep + "\\" + Deep + "\\last1234.txt";

std::string HostForm(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::vector<pack::Member> DeepMembers() {
  return {MakeMember(Deep + "\\deep.txt", "deep"), MakeMember(Deep + "\\sub\\other.txt", "other"),
          MakeMember(Deeper, std::string(300, 'z')), MakeMember("top.txt", "top")};
}

std::vector<std::string> ExpectedEntries() {
  std::vector<std::string> entries = {"top.txt"};
  std::string folder;
  for (const std::string& part : {Deep, Deep}) {
    std::string path = part;
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = std::min(path.find('\\', start), path.size());
      if (!folder.empty()) folder += '/';
      folder += path.substr(start, end - start);
      entries.push_back(folder);
      start = end + 1;
    }
  }
  std::string first = HostForm(Deep);
  entries.insert(entries.end(), {first + "/deep.txt", first + "/sub", first + "/sub/other.txt", HostForm(Deeper)});
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST_F(ArcvDeep, DeepPathsComeOutWhereTheirNamesSay) {
  WriteBytes(Work("deep.arv"), ArchiveOf(DeepMembers()));
  ArcvRun run = RunArcv(Work(), {"x", "deep.arv", "-d", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(EntriesBelow(Work("out")), ExpectedEntries());
  EXPECT_EQ(ReadText(Work("out/" + HostForm(Deep) + "/deep.txt")), "deep");
  EXPECT_EQ(ReadText(Work("out/" + HostForm(Deeper))), std::string(300, 'z'));
}

TEST_F(ArcvDeep, ExactModeFailsDeepPathsAsTheLibraryDoes) {
  // The library's member extraction takes the joined DOS path as it is: past what the DOS path
  // services keep, the create fails and nothing is made for the member.
  WriteBytes(Work("deep.arv"), ArchiveOf(DeepMembers()));
  ArcvRun run = RunArcv(Work(), {"x", "deep.arv", "-d", "out", "--exact"});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_NE(run.err.find(Deep + "\\deep.txt: Path not found (3)\n"), std::string::npos) << run.err;
  EXPECT_EQ(EntriesBelow(Work("out")), std::vector<std::string>{"top.txt"});
}

TEST_F(ArcvDeep, AnExistingDeepFileIsKeptOrReplacedAsAsked) {
  WriteBytes(Work("deep.arv"), ArchiveOf(DeepMembers()));
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    std::string content;
  };
  const std::vector<Case> cases = {{{}, 1, "mine"}, {{"-o"}, 0, std::string(300, 'z')}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(Work("out"));
    WriteText(Work("out/" + HostForm(Deeper)), "mine");
    std::vector<std::string> args = {"x", "deep.arv", "-d", "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ArcvRun run = RunArcv(Work(), args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(ReadText(Work("out/" + HostForm(Deeper))), c.content);
    EXPECT_EQ(EntriesBelow(Work("out")), ExpectedEntries());
  }
  // A folder where the deep member's file would go is an output error; nothing else is touched.
  std::filesystem::remove_all(Work("out"));
  std::filesystem::create_directories(Work("out/" + HostForm(Deeper)));
  ArcvRun run = RunArcv(Work(), {"x", "deep.arv", "-d", "out", "-o"});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_NE(run.err.find("last1234.txt: File or directory access denied (5)\n"), std::string::npos) << run.err;
  EXPECT_EQ(EntriesBelow(Work("out")), ExpectedEntries());
}

}  // namespace
}  // namespace arcvtest
