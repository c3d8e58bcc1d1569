// tests/arcv/roundtrip_test.cpp: arcv create then arcv extract gives the files back byte for byte, in one volume and in
// several; list and test agree with what was written.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

// Content of file number `index`: the kinds that stress the stored and compressed paths
// (empty, one byte, sizes at the 8192-byte chunk edges, text, noise, long runs, a large one).
std::string ContentOf(unsigned index) {
  std::uint32_t seed = 0x9E3779B9u * (index + 1);
  auto noise = [&seed](std::size_t size) {
    std::string text(size, '\0');
    for (char& c : text) {
      seed = seed * 1664525u + 1013904223u;
      c = static_cast<char>(seed >> 24);
    }
    return text;
  };
  std::string text;
  switch (index % 9) {
    case 0: return "";
    case 1: return std::string(1, static_cast<char>(index));
    case 2: return noise(8191 + index % 3);  // 8191, 8192, 8193
    case 3:
      for (unsigned line = 0; line < 150 + index; ++line)
        text += "line " + std::to_string(line * index) + " of a text\r\n";
      return text;
    case 4: return noise(100 + index * 7);
    case 5: return std::string(20000 + index, static_cast<char>(index % 3 == 0 ? 0 : 'z'));
    case 6: return noise(300) + std::string(5000, 'a') + noise(300);
    case 7: return index == 7 ? noise(70000) + std::string(70000, ' ') : "[setup]\r\nkey=value\r\n";
    default: return noise(16384);
  }
}

class ArcvRoundTrip : public ArcvTest {
 protected:
  // A tree of 300 files in 10 folders, plus a few at the top.
  std::map<std::string, std::string> MakeTree() {
    std::map<std::string, std::string> tree;
    for (unsigned i = 0; i < 300; ++i) {
      std::string name = i < 6 ? "top" : "d";
      if (i >= 6) name += std::to_string(i % 10) + "/f";
      name += std::to_string(i);
      name += i < 6 ? ".dat" : ".bin";
      tree[name] = ContentOf(i);
      WriteText(Work("tree/" + name), tree[name]);
    }
    return tree;
  }
};

TEST_F(ArcvRoundTrip, CreateThenExtractGivesEveryFileBack) {
  std::map<std::string, std::string> tree = MakeTree();
  ArcvRun create = RunArcv(Work(), {"create", "all.arv", "-C", "tree", ".", "--paths"});
  ASSERT_EQ(create.exitCode, 0) << create.err;
  EXPECT_NE(create.out.find("created all.arv: 300 members"), std::string::npos) << create.out;

  ArcvRun test = RunArcv(Work(), {"test", "all.arv", "-q"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_EQ(test.out, "");

  ArcvRun extract = RunArcv(Work(), {"extract", "all.arv", "-d", "out/nested"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(TreeOf(Work("out/nested")), tree);
  EXPECT_EQ(EntriesBelow(Work("out/nested")).size(), tree.size() + 10) << "only the files and their 10 folders";
}

TEST_F(ArcvRoundTrip, SeveralVolumesReadBackWithVolumeOptions) {
  std::map<std::string, std::string> tree = MakeTree();
  ArcvRun create = RunArcv(Work(), {"create", "disk.arv", "-C", "tree", ".", "--paths", "--volume-size", "200k"});
  ASSERT_EQ(create.exitCode, 0) << create.err;
  std::vector<std::string> volumeArgs;
  std::size_t volumes = 1;
  for (; Exists(Work("disk.a" + std::string(volumes + 1 < 10 ? "0" : "") + std::to_string(volumes + 1))); ++volumes) {
    std::string name = "disk.a" + std::string(volumes + 1 < 10 ? "0" : "") + std::to_string(volumes + 1);
    volumeArgs.insert(volumeArgs.end(), {"--volume", name});
  }
  ASSERT_GE(volumes, 3u) << create.out;
  EXPECT_LE(std::filesystem::file_size(Work("disk.arv")), 200u * 1024u);

  std::vector<std::string> extractArgs = {"x", "disk.arv", "-d", "out"};
  extractArgs.insert(extractArgs.end(), volumeArgs.begin(), volumeArgs.end());
  ArcvRun extract = RunArcv(Work(), extractArgs);
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(TreeOf(Work("out")), tree);

  // Without the later volumes (and their search) a script is never asked: the request is
  // declined, exit 5.
  ArcvRun declined = RunArcv(Work(), {"test", "disk.arv", "--no-volume-search"});
  EXPECT_EQ(declined.exitCode, 5);
  EXPECT_NE(declined.err.find("arcv: disk.arv: volume 2 is needed; give it with --volume PATH\n"), std::string::npos)
      << declined.err;
  // The member the missing volume cuts off carries the failure; the walk's end adds no second line.
  const std::string failureLine = ": Unable to access required disk (907)\n";
  std::size_t failure = declined.err.find(failureLine);
  EXPECT_NE(failure, std::string::npos) << declined.err;
  EXPECT_EQ(declined.err.find("(907)", failure + failureLine.size()), std::string::npos) << declined.err;

  ArcvRun exact = RunArcv(Work(), {"x", "disk.arv", "--exact", "-d", "exact", "--no-volume-search"});
  EXPECT_EQ(exact.exitCode, 5) << exact.err;

  // The wrong file for volume 2 is refused by its volume number; the member it cuts off fails.
  ArcvRun wrong = RunArcv(Work(), {"x", "disk.arv", "-d", "wrong", "--volume", "disk.a03"});
  EXPECT_EQ(wrong.exitCode, 5);
  EXPECT_NE(wrong.err.find("arcv: disk.arv: the file given for volume 2 is volume 3\n"), std::string::npos)
      << wrong.err;
  for (const std::string& entry : EntriesBelow(Work("wrong"))) EXPECT_EQ(entry.find("~ARV"), std::string::npos);
}

TEST_F(ArcvRoundTrip, JsonListingDescribesEveryMember) {
  WriteText(Work("in/readme.txt"), "hello");
  WriteText(Work("in/zeros.bin"), std::string(10000, '\0'));
  ASSERT_EQ(RunArcv(Work(), {"create", "two.arv", "in/readme.txt", "in/zeros.bin"}).exitCode, 0);
  ArcvRun list = RunArcv(Work(), {"list", "--json", "two.arv"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(
      list.out.rfind(
          "{\"formatVersion\":1,\"command\":\"list\",\"archives\":[{\"file\":\"two.arv\",\"offset\":0,\"volume\":1,"
          "\"position\":1,\"status\":{\"code\":0,\"text\":\"OK\"},\"members\":[{\"name\":\"readme.txt\","
          "\"path\":\"readme.txt\",\"method\":\"stored\",\"size\":5,\"packedSize\":5,",
          0),
      0u)
      << list.out;
  EXPECT_NE(list.out.find("{\"name\":\"zeros.bin\",\"path\":\"zeros.bin\",\"method\":\"compressed\",\"size\":10000,"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("\"summary\":{\"members\":2,\"failed\":0,\"skipped\":0,\"exitCode\":0}}\n"),
            std::string::npos);

  // DOS's '*' selects only names without an extension; a pattern that selects nothing warns.
  ArcvRun star = RunArcv(Work(), {"extract", "two.arv", "*", "-d", "out"});
  EXPECT_EQ(star.exitCode, 1);
  EXPECT_EQ(star.err,
            "arcv: two.arv: no member matches '*' (a pattern without a dot matches only names without an "
            "extension; '*.*' matches every name)\n");
  EXPECT_EQ(RunArcv(Work(), {"extract", "two.arv", "*.*", "-d", "out"}).exitCode, 0);
  EXPECT_EQ(TreeOf(Work("out")).size(), 2u);
}

TEST_F(ArcvRoundTrip, CreateRefusesNamesThatAreNotDosNames) {
  WriteText(Work("in/readme.txt"), "x");
  WriteText(Work("in/Long File Name.txt"), "x");
  WriteText(Work("in/sub/readme.txt"), "y");
  WriteText(Work("in/Con.txt"), "z");
  ArcvRun bad = RunArcv(Work(), {"create", "bad.arv", "in"});
  EXPECT_EQ(bad.exitCode, 7);
  EXPECT_NE(bad.err.find("'Long File Name.txt' is not a valid DOS 8.3 name (7)"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("'Con.txt' names a DOS device (7)"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("same stored name 'readme.txt'"), std::string::npos) << bad.err;
  EXPECT_FALSE(Exists(Work("bad.arv")));
}

// Enough names that the table of names taken grows several times: a duplicate late in the
// walk is still found, and named with the file it repeats; with --paths the two are apart.
TEST_F(ArcvRoundTrip, CreateFindsADuplicateAmongManyNames) {
  for (int k = 0; k < 1500; ++k) WriteText(Work("in/a/f" + std::to_string(k) + ".txt"), std::to_string(k));
  WriteText(Work("in/b/f1234.txt"), "again");
  ArcvRun flat = RunArcv(Work(), {"create", "flat.arv", "in"});
  EXPECT_EQ(flat.exitCode, 7);
  EXPECT_EQ(flat.err,
            "arcv: in/b/f1234.txt: same stored name 'f1234.txt' as in/a/f1234.txt (--paths keeps folders apart) "
            "(7)\n");
  EXPECT_FALSE(Exists(Work("flat.arv")));
  ArcvRun kept = RunArcv(Work(), {"create", "kept.arv", "--paths", "in"});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(kept.out, "created kept.arv: 1501 members, 4895 bytes packed into 4895, 1 volume\n");
}

TEST_F(ArcvRoundTrip, CreateNeverTakesInItsOwnEarlierOutput) {
  WriteText(Work("in/a.txt"), "a");
  ASSERT_EQ(RunArcv(Work("in"), {"create", "self.arv", "."}).exitCode, 0);
  ArcvRun again = RunArcv(Work("in"), {"create", "self.arv", "."});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "created self.arv: 1 member, 1 bytes packed into 1, 1 volume\n");
}

}  // namespace
}  // namespace arcvtest
