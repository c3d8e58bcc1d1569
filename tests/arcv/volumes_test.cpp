// tests/arcv/volumes_test.cpp: later volumes found without a terminal: a script tests, lists and extracts a split
// archive with no --volume; the file of arcv's naming is found beside the last volume, case-blind, only when it is that
// volume; --volume goes first and --no-volume-search turns the search off.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

// Builds one archive of twelve members, splits it into five volumes on disk and runs arcv over the
// first one, checking exit codes, messages and the extracted tree. SetUp writes disk.arv and
// disk.a02 to disk.a05 and keeps the members and the volume bytes, so that a test can compare a
// result with Expected() or put one volume's bytes under another's name. The tests rename, move or
// replace those files before the run. Their file names and indexes depend on a split into exactly
// five volumes, which SetUp asserts.
class ArcvVolumeSearch : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    for (int i = 0; i < 12; ++i) {
      std::string content;
      for (int line = 0; line < 400; ++line)
        content += "file " + std::to_string(i) + " line " + std::to_string(line * 7919 % 1000) + "\n";
      members.push_back(MakeMember("file" + std::to_string(i) + ".txt", content, pack::Storage::Stored));
    }
    pack::ArchiveOptions options;
    // Stored members keep their length in the archive, so the content alone decides the split:
    // about 77,000 bytes at up to 16,000 a volume need five volumes. Changing the line text or the
    // counts can change that number.
    options.maxVolumeSize = 16000;
    pack::WrittenArchive written = pack::WriteArchive(members, options);
    ASSERT_EQ(written.error, "");
    ASSERT_EQ(written.volumes.size(), 5u);
    volumes = written.volumes;
    WriteBytes(Work("disk.arv"), volumes[0]);
    // The index is one below the volume's number: volumes[1] becomes disk.a02 and volumes[4]
    // disk.a05.
    for (std::size_t v = 1; v < volumes.size(); ++v) WriteBytes(Work("disk.a0" + std::to_string(v + 1)), volumes[v]);
  }

  std::map<std::string, std::string> Expected() const {
    std::map<std::string, std::string> tree;
    for (const pack::Member& member : members) tree[member.name] = std::string(member.data.begin(), member.data.end());
    return tree;
  }

  std::vector<pack::Member> members;
  std::vector<std::vector<std::uint8_t>> volumes;
};

TEST_F(ArcvVolumeSearch, FiveVolumesAreTestedListedAndExtractedWithoutVolumeOptions) {
  ArcvRun test = RunArcv(Work(), {"test", "disk.arv"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_NE(test.out.find("All 12 members OK"), std::string::npos) << test.out;
  for (int v = 2; v <= 5; ++v) {
    std::string note = "arcv: disk.arv: volume " + std::to_string(v) + " is disk.a0" + std::to_string(v) +
                       " (found beside volume " + std::to_string(v - 1) + ")\n";
    EXPECT_NE(test.err.find(note), std::string::npos) << test.err;
  }

  ArcvRun list = RunArcv(Work(), {"list", "disk.arv"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("12 members\n"), std::string::npos) << list.out;

  ArcvRun extract = RunArcv(Work(), {"x", "disk.arv", "-d", "out"});
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(TreeOf(Work("out")), Expected());
}

TEST_F(ArcvVolumeSearch, NamesDifferingInCaseAreFoundAndVolumeOptionsGoFirst) {
  std::filesystem::rename(Work("disk.a03"), Work("DISK.A03"));
  // Volume 2 is given elsewhere: volume 3 is looked for beside it, not beside volume 1.
  std::filesystem::create_directories(Work("other"));
  std::filesystem::rename(Work("disk.a02"), Work("other/second.vol"));
  std::filesystem::rename(Work("DISK.A03"), Work("other/DISK.A03"));
  std::filesystem::rename(Work("disk.a04"), Work("other/Disk.A04"));
  std::filesystem::rename(Work("disk.a05"), Work("other/disk.a05"));
  // The name second.vol does not follow the naming, so volume 2 can come only from the option.
  ArcvRun extract = RunArcv(Work(), {"x", "disk.arv", "-d", "out", "--volume", "other/second.vol"});
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(TreeOf(Work("out")), Expected());
  EXPECT_NE(extract.err.find("volume 3 is other/DISK.A03 (found beside volume 2)"), std::string::npos) << extract.err;
  EXPECT_NE(extract.err.find("volume 4 is other/Disk.A04"), std::string::npos) << extract.err;
}

TEST_F(ArcvVolumeSearch, AFileOfAnotherVolumeOrNoSearchDeclinesTheVolume) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string missing;  // the file of the naming for volume 3 holds this instead
  };
  const std::vector<Case> cases = {
      {"the file holds volume 4", {}, "volume 4"},
      {"the file holds no archive", {}, "text"},
      {"the file is a named pipe that nobody writes", {}, "pipe"},
      {"no search", {"--no-volume-search"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a named pipe here: mkfifo would fail on an existing name, and
    // opening the pipe to write would block.
    std::filesystem::remove(Work("disk.a03"));
    if (c.missing == "pipe") {
      ASSERT_EQ(mkfifo(Work("disk.a03").c_str(), 0600), 0);
    } else {
      // With the search off the file holds the right volume 3, so the option alone explains the
      // refusal.
      WriteBytes(Work("disk.a03"), c.missing == "volume 4" ? volumes[3]
                                   : c.missing == "text"   ? std::vector<std::uint8_t>(100, 'x')
                                                           : volumes[2]);
    }
    std::vector<std::string> args = {"test", "disk.arv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Opening a pipe to look at it would wait for a writer: the bound says it did.
    RunLimits limits;
    limits.seconds = 20;
    ArcvRun run = RunArcv(Work(), args, limits);
    EXPECT_EQ(run.exitCode, 5) << run.err;
    // A search finds volume 2 and stops at the bad file for volume 3. Without one, volume 2 is
    // already asked for, although disk.a02 lies beside disk.arv.
    std::string wanted = c.missing.empty() ? "volume 2" : "volume 3";
    EXPECT_NE(run.err.find("arcv: disk.arv: " + wanted + " is needed; give it with --volume PATH\n"), std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace arcvtest
