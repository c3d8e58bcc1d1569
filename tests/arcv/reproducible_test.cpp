// tests/arcv/reproducible_test.cpp: reproducible archives: with SOURCE_DATE_EPOCH set the same files give the same
// archive and package whatever the time zone and the order in which their folder lists them, times later than it stored
// as it; --mtime gives every member one time, as written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <regex>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t Epoch = 1700000000;  // 2023-11-14 22:13:20 UTC

class ArcvReproducible : public ArcvTest {
 protected:
  // The same tree under `root`, its files made in the given order: a folder lists them in the
  // order they were made on most file systems. One file is newer than Epoch, one older, one
  // read-only.
  void MakeTree(const std::string& root, bool reversed) {
    struct File {
      const char* name;
      std::int64_t time;
    };
    std::vector<File> files = {{"a.txt", Epoch - 86400 * 400}, {"b.txt", Epoch + 86400 * 30},
                               {"sub/c.dat", Epoch - 7},       {"sub/d.txt", Epoch - 5000},
                               {"z.txt", Epoch - 3},           {"setupmn.exe", Epoch - 9}};  // pack's installer
    if (reversed) std::reverse(files.begin(), files.end());
    for (const File& file : files) {
      const std::string path = Work(root + "/" + file.name);
      fs::create_directories(fs::path(path).parent_path());
      WriteText(path, std::string(2000, file.name[0]) + file.name);
      const timespec times[2] = {{file.time, 0}, {file.time, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    ASSERT_EQ(chmod(Work(root + "/z.txt").c_str(), 0444), 0);
  }

  std::string Build(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    RunStart setting;
    setting.environment = environment;
    const ArcvRun run = RunArcv(Work(), command, setting);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadText(Work(command[0] == "create" ? command[1] : command[4]));
  }

  // "name time" of each member, as list --json shows them.
  std::vector<std::string> Times(const std::string& archive) {
    const ArcvRun run = RunArcv(Work(), {"list", "--json", archive});
    std::vector<std::string> times;
    const std::regex member("\"name\":\"([^\"]*)\".*?\"time\":\"([^\"]*)\"");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), member), end; it != end; ++it) {
      times.push_back((*it)[1].str() + " " + (*it)[2].str());
    }
    return times;
  }
};

TEST_F(ArcvReproducible, TheSameFilesGiveTheSameBytesInAnyTimeZoneAndFolderOrder) {
  MakeTree("one", false);
  MakeTree("two", true);
  const std::string epoch = "SOURCE_DATE_EPOCH=" + std::to_string(Epoch);
  for (const char* command : {"create", "pack"}) {
    SCOPED_TRACE(command);
    const auto build = [&](const std::string& tree, const std::string& out, const std::vector<std::string>& env) {
      if (std::string(command) == "create") return Build({"create", out, "-C", tree, ".", "--paths"}, env);
      return Build({"pack", "--stub", ARCV_STUB, "-o", out, "-C", tree, ".", "--paths"}, env);
    };
    const std::string east = build("one", "east.out", {epoch, "TZ=JST-9"});
    const std::string west = build("two", "west.out", {epoch, "TZ=EST5EDT"});
    EXPECT_FALSE(east.empty());
    EXPECT_EQ(east, west) << "the bytes depend on the time zone or the folders' order";
    // Without the variable, member times are local times: the zone shows.
    EXPECT_NE(build("one", "local-east.out", {"TZ=JST-9"}), build("one", "local-west.out", {"TZ=EST5EDT"}));
  }
  // Times are in UTC, and the file newer than the epoch gets the epoch; the read-only
  // attribute comes from the permission bits, whoever runs arcv.
  EXPECT_EQ(Times("east.out"),
            (std::vector<std::string>{"a.txt 2022-10-10 22:13:20", "b.txt 2023-11-14 22:13:20",
                                      "setupmn.exe 2023-11-14 22:13:10", "sub\\\\c.dat 2023-11-14 22:13:12",
                                      "sub\\\\d.txt 2023-11-14 20:50:00", "z.txt 2023-11-14 22:13:16"}));
  const ArcvRun listed = RunArcv(Work(), {"list", "east.out", "Z.TXT"});
  EXPECT_NE(listed.out.find("R..A  2023-11-14 22:13:16"), std::string::npos) << listed.out;
}

TEST_F(ArcvReproducible, MtimeGivesEveryMemberOneTime) {
  MakeTree("one", false);
  struct Case {
    const char* mtime;
    const char* shown;
  };
  const Case cases[] = {
      {"2001-02-03 04:05:06", "2001-02-03 04:05:06"},
      {"2001-02-03 04:05:07", "2001-02-03 04:05:06"},  // DOS keeps even seconds
      {"2001-02-03 04:05", "2001-02-03 04:05:00"},
      {"1980-01-01", "1980-01-01 00:00:00"},
      {"@1000000000", "2001-09-09 01:46:40"},  // in UTC, whatever TZ says
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mtime);
    // --mtime wins over SOURCE_DATE_EPOCH, and no zone changes it.
    (void)Build({"create", "m.arv", "-C", "one", ".", "--mtime", c.mtime}, {"TZ=JST-9", "SOURCE_DATE_EPOCH=5"});
    for (const std::string& member : Times("m.arv")) {
      EXPECT_EQ(member.substr(member.find(' ') + 1), c.shown) << member;
    }
  }
  RunStart badEpoch;
  badEpoch.environment = {"SOURCE_DATE_EPOCH=yesterday"};
  const ArcvRun run = RunArcv(Work(), {"create", "bad.arv", "one"}, badEpoch);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.err, "arcv: SOURCE_DATE_EPOCH must be a count of seconds since 1970, not 'yesterday'\n");
  EXPECT_FALSE(Exists(Work("bad.arv")));
}

}  // namespace
}  // namespace arcvtest
