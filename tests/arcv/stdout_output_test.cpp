// tests/arcv/stdout_output_test.cpp: "-" as the output of create and pack: the archive or package goes to standard
// output (the same bytes a file gets), the report to stderr, nothing named "-" is made and no temporary is left; where
// one stream cannot hold the output (volumes, two files, JSON beside it) it is a usage error, and "./-" still names a
// file.
#include <gtest/gtest.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

class ArcvStdoutOutput : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    std::filesystem::create_directories(Work("tmp"));
    WriteText(Work("a.txt"), std::string(30000, 'a'));
    WriteText(Work("b.txt"), "bee");
    setting.environment = {"TMPDIR=" + Work("tmp")};
  }
  RunStart setting;
};

TEST_F(ArcvStdoutOutput, CreateAndPackWriteWhatAFileWouldHold) {
  struct Case {
    std::vector<std::string> toFile;
    std::vector<std::string> toStdout;
    const char* file;
    const char* report;  // the start of the report line, on stderr with "-"
  };
  const std::vector<Case> cases = {
      {{"create", "f.arv", "a.txt", "b.txt"}, {"create", "-", "a.txt", "b.txt"}, "f.arv", "created -: 2 members"},
      {{"pack", "--stub", ARCV_STUB, "-o", "F.EXE", "a.txt", "setupmn.exe"},
       {"pack", "--stub", ARCV_STUB, "-o", "-", "a.txt", "setupmn.exe"},
       "F.EXE",
       "packed -: 2 members"},
  };
  WriteText(Work("setupmn.exe"), "#!/bin/sh\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toFile[0]);
    const ArcvRun file = RunArcv(Work(), c.toFile, setting);
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const ArcvRun out = RunArcv(Work(), c.toStdout, setting);
    EXPECT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out, ReadText(Work(c.file)));
    EXPECT_EQ(out.err.rfind(c.report, 0), 0u) << out.err;
    EXPECT_FALSE(Exists(Work("-")));
    EXPECT_EQ(EntriesBelow(Work("tmp")), std::vector<std::string>{});
  }
  // What went out reads back as the archive it is.
  WriteText(Work("piped.arv"), RunArcv(Work(), {"create", "-", "a.txt"}, setting).out);
  EXPECT_NE(RunArcv(Work(), {"test", "piped.arv"}).out.find("All 1 member OK"), std::string::npos);
}

TEST_F(ArcvStdoutOutput, WhereOneStreamCannotHoldTheOutputItIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"create", "-", "a.txt", "--volume-size", "10k"}, "--volume-size writes several files"},
      {{"pack", "--stub", ARCV_STUB, "-o", "-", "--external", "a.txt"}, "--external writes two files"},
      {{"create", "-", "a.txt", "--json"}, "it cannot be used with --json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const ArcvRun run = RunArcv(Work(), c.args, setting);
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ArcvRun named = RunArcv(Work(), {"create", "./-", "a.txt"}, setting);
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_TRUE(Exists(Work("-")));
  EXPECT_EQ(named.out.rfind("created ./-: 1 member", 0), 0u) << named.out;
}

}  // namespace
}  // namespace arcvtest
