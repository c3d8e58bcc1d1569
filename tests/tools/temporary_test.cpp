// The temporary names of extract (~ARV0000.TMP to ~ARVFFFF.TMP) in a folder that already holds
// them: a free one is found, and when none is free the member fails as an output error instead
// of the search going on for ever.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/tools/arcv_test_support.h"

namespace arcvtest {
namespace {

class ArcvTemporaryNames : public ArcvTest {};

TEST_F(ArcvTemporaryNames, AllTakenIsAnOutputErrorAndOneFreeNameIsFound) {
  WriteBytes(Work("a.arv"), ArchiveOf({MakeMember("a.txt", "alpha")}));
  std::filesystem::create_directories(Work("out"));
  for (int number = 0; number < 0x10000; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "~arv%04x.tmp", number);
    std::ofstream(Work("out/") + name).put('t');
  }
  RunLimits limits;
  limits.seconds = 60;
  ArcvRun taken = RunArcv(Work(), {"x", "a.arv", "-d", "out"}, limits);
  EXPECT_EQ(taken.exitCode, 4) << taken.err;
  EXPECT_NE(taken.err.find("a.txt: no temporary name is free in its folder"), std::string::npos) << taken.err;
  EXPECT_FALSE(Exists(Work("out/a.txt")));

  // One name left free near the end of the range: it is found, and used only on the way.
  std::filesystem::remove(Work("out/~arvff00.tmp"));
  ArcvRun one = RunArcv(Work(), {"x", "a.arv", "-d", "out"}, limits);
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(ReadText(Work("out/a.txt")), "alpha");
  EXPECT_FALSE(Exists(Work("out/~arvff00.tmp")));
  EXPECT_EQ(ReadText(Work("out/~arv0000.tmp")), "t");  // the folder's own files untouched
}

}  // namespace
}  // namespace arcvtest
