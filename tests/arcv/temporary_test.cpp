// tests/arcv/temporary_test.cpp: the temporary names of extract (~ARV0000.TMP to ~ARVFFFF.TMP) in a folder that already
// holds them: a free one is found, and when none is free the member fails as an output error instead of the search
// going on for ever.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

class ArcvTemporaryNames : public ArcvTest {};

// Fills the folder with the temporary names 0 to count - 1.
void TakeTemporaryNames(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  for (int number = 0; number < count; ++number) {
    char name[24];
    std::snprintf(name, sizeof name, "/~arv%04x.tmp", static_cast<unsigned>(number));
    std::ofstream(folder + name).put('t');
  }
}

TEST_F(ArcvTemporaryNames, AllTakenIsAnOutputErrorAndTakenNamesAreSkipped) {
  WriteBytes(Work("a.arv"), ArchiveOf({MakeMember("a.txt", "alpha")}));
  RunLimits limits;
  limits.seconds = 60;
  TakeTemporaryNames(Work("full"), 0x10000);
  ArcvRun full = RunArcv(Work(), {"x", "a.arv", "-d", "full"}, limits);
  EXPECT_EQ(full.exitCode, 4) << full.err;
  EXPECT_NE(full.err.find("a.txt: no temporary name is free in its folder"), std::string::npos) << full.err;
  EXPECT_FALSE(Exists(Work("full/a.txt")));

  // The first 4096 names taken: the next free one is found, and used only on the way.
  TakeTemporaryNames(Work("some"), 0x1000);
  ArcvRun some = RunArcv(Work(), {"x", "a.arv", "-d", "some"}, limits);
  EXPECT_EQ(some.exitCode, 0) << some.err;
  EXPECT_EQ(ReadText(Work("some/a.txt")), "alpha");
  EXPECT_EQ(EntriesBelow(Work("some")).size(), 0x1001u) << "nothing left but the folder's files and the member";
  EXPECT_EQ(ReadText(Work("some/~arv0000.tmp")), "t");
}

}  // namespace
}  // namespace arcvtest
