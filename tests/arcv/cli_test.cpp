// tests/arcv/cli_test.cpp: the arcv program as a user first meets it: help, version and usage errors.
#include <gtest/gtest.h>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

class ArcvCli : public ArcvTest {};

// The tool's help lists the common options and the exit codes once; each command's help shows
// its own options and points there.
TEST_F(ArcvCli, HelpOfTheToolAndOfEachCommandHasOptionsExitCodesAndExamples) {
  ArcvRun tool = RunArcv(Work(), {"--help"});
  EXPECT_EQ(tool.exitCode, 0);
  EXPECT_NE(tool.out.find("Exit status:"), std::string::npos);
  EXPECT_NE(tool.out.find("130  interrupted"), std::string::npos);
  EXPECT_NE(tool.out.find("  -q, --quiet"), std::string::npos);
  for (const char* command : {"list", "test", "extract", "info", "create", "pack"}) {
    EXPECT_NE(tool.out.find(command), std::string::npos) << command;
    for (std::vector<std::string> form :
         {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"help", command}}) {
      ArcvRun help = RunArcv(Work(), form);
      EXPECT_EQ(help.exitCode, 0) << command;
      EXPECT_NE(help.out.find(std::string("Usage: arcv ") + command), std::string::npos) << help.out;
      EXPECT_EQ(help.out.find("Exit status:"), std::string::npos) << command;
      EXPECT_EQ(help.out.find("  -q, --quiet"), std::string::npos) << command;
      EXPECT_NE(help.out.find("and the exit status: arcv --help\n"), std::string::npos) << command;
      EXPECT_NE(help.out.find("Examples:\n  arcv "), std::string::npos) << command;
      EXPECT_NE(help.out.find("options:"), std::string::npos) << command;
    }
  }
}

TEST_F(ArcvCli, VersionAndUsageErrors) {
  for (const char* form : {"--version", "-V"}) {
    ArcvRun version = RunArcv(Work(), {form});
    EXPECT_EQ(version.exitCode, 0) << form;
    EXPECT_EQ(version.out, "arcv " SETUP16_VERSION " (setup16)\n") << form;
  }
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{}, "arcv: no command given\n"},
      {{"unpack", "a.arv"}, "arcv: unknown command 'unpack'\n"},
      {{"list"}, "arcv: list needs an ARCHIVE\n"},
      {{"x", "a.arv", "-Z"}, "arcv: unknown option -Z\n"},
  };
  for (const Case& c : cases) {
    ArcvRun run = RunArcv(Work(), c.args);
    EXPECT_EQ(run.exitCode, 7) << c.says;
    EXPECT_EQ(run.err, std::string(c.says) + "arcv: try 'arcv --help' (or 'arcv COMMAND --help')\n");
    EXPECT_EQ(run.out, "");
  }
}

// Off a terminal the bar comes only with --progress=always, and never into a run whose output
// is for a script (--json) or that was asked to be quiet.
TEST_F(ArcvCli, TheProgressBarIsDrawnOnlyWhereItWasAskedFor) {
  WriteBytes(Work("a.arv"), ArchiveOf({MakeMember("a.txt", std::string(20000, 'a'))}));
  struct Case {
    std::vector<std::string> args;
    bool bar;
  };
  const std::vector<Case> cases = {
      {{"test", "a.arv"}, false},
      {{"test", "a.arv", "--progress=always"}, true},
      {{"x", "a.arv", "-d", "out", "-o", "--progress=always"}, true},
      {{"test", "a.arv", "--progress=always", "--json"}, false},
      {{"test", "a.arv", "--progress=always", "-q"}, false},
      {{"list", "a.arv", "--progress=always"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ArcvRun run = RunArcv(Work(), c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A file cannot erase a line: the progress comes as plain lines, without escapes.
    // (a slow run may add the rate between the amounts and the name)
    const std::size_t line = run.err.find("arcv: 100% 19.5 KiB of 19.5 KiB");
    EXPECT_EQ(line != std::string::npos && run.err.find("  a.txt\n", line) != std::string::npos, c.bar) << run.err;
    EXPECT_EQ(run.err.find_first_of("\r\x1b"), std::string::npos) << run.err;
  }
}

TEST_F(ArcvCli, EveryJsonDocumentStartsWithItsFormatVersion) {
  WriteBytes(Work("a.arv"), ArchiveOf({MakeMember("a.txt", "alpha")}));
  WriteText(Work("in.txt"), "input");
  const std::vector<std::vector<std::string>> runs = {{"list", "a.arv"},
                                                      {"test", "a.arv"},
                                                      {"extract", "a.arv", "-d", "out"},
                                                      {"info", "a.arv"},
                                                      {"create", "new.arv", "in.txt"},
                                                      {"list", "missing.arv"}};
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    args.push_back("--json");
    ArcvRun run = RunArcv(Work(), args);
    EXPECT_EQ(run.out.rfind("{\"formatVersion\":1,\"command\":\"" + args[0] + "\",", 0), 0u) << run.out;
  }
}

}  // namespace
}  // namespace arcvtest
