// tests/arcv/selection_test.cpp: selecting what a command works on: --exclude patterns leave members out of list, test
// and extract and inputs out of create and pack (by PATTERN's DOS rules, on the file's own name); -T lists name more
// inputs, one a line or NUL-separated, from a file or standard input.
#include <gtest/gtest.h>

#include <regex>

#include "tests/arcv/arcv_test_support.h"

namespace arcvtest {
namespace {

class ArcvSelection : public ArcvTest {
 protected:
  // The members' stored names that a --json run reports, in order (backslashes as stored).
  static std::vector<std::string> Names(const ArcvRun& run) {
    std::vector<std::string> names;
    const std::regex name("\"name\":\"((?:[^\"\\\\]|\\\\.)*)\"");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), name), end; it != end; ++it) {
      names.push_back(std::regex_replace((*it)[1].str(), std::regex("\\\\\\\\"), "\\"));
    }
    return names;
  }

  // A tree to archive: files to keep and files and folders to leave out.
  void MakeTree() {
    for (const char* file : {"tree/a.txt", "tree/readme", "tree/b.tmp", "tree/.git/config", "tree/sub/c.txt",
                             "tree/sub/d.tmp", "tree/cvs/e.txt"}) {
      std::filesystem::create_directories(std::filesystem::path(Work(file)).parent_path());
      WriteText(Work(file), std::string("content of ") + file);
    }
  }
};

TEST_F(ArcvSelection, ExcludeLeavesMembersOutOfListTestAndExtract) {
  WriteBytes(Work("a.arv"),
             ArchiveOf({MakeMember("setup.inf", "i"), MakeMember("a.txt", "a"), MakeMember("sub\\b.txt", "b"),
                        MakeMember("ctl3dv2.dll", "d"), MakeMember("readme", "r")}));
  struct Case {
    std::vector<std::string> selection;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      // the member's file name counts, case-blind; its folder does not
      {{"-x", "*.TXT"}, {"setup.inf", "ctl3dv2.dll", "readme"}},
      // '*' is the DOS star: names without an extension only
      {{"-x", "*.txt", "--exclude=*"}, {"setup.inf", "ctl3dv2.dll"}},
      {{"*.*", "-x", "SETUP.*", "-xCTL3D??.DLL"}, {"a.txt", "sub\\b.txt", "readme"}},
      {{"--exclude", "*.*"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection[1]);
    for (const char* command : {"list", "test", "extract"}) {
      std::vector<std::string> args = {command, "a.arv", "--json", "-d", "out", "-o"};
      if (std::string(command) != "extract") args.resize(3);
      args.insert(args.end(), c.selection.begin(), c.selection.end());
      const ArcvRun run = RunArcv(Work(), args);
      EXPECT_LE(run.exitCode, 1) << command << ": " << run.err;
      EXPECT_EQ(Names(run), c.names) << command;
    }
    std::vector<std::string> extracted;
    for (const auto& [path, content] : TreeOf(Work("out"))) extracted.push_back(path);
    EXPECT_EQ(extracted.size(), c.names.size());
    std::filesystem::remove_all(Work("out"));
  }
  const ArcvRun onlyExcluded = RunArcv(Work(), {"list", "a.arv", "*.TXT", "-x", "a.txt", "-x", "b.txt"});
  EXPECT_EQ(onlyExcluded.exitCode, 1);
  EXPECT_NE(onlyExcluded.err.find("no member left in by --exclude matches '*.TXT'"), std::string::npos)
      << onlyExcluded.err;
}

TEST_F(ArcvSelection, ExcludeLeavesFilesAndWholeFoldersOutOfCreateAndPack) {
  MakeTree();
  const std::vector<std::string> exclude = {"-x", "*.TMP", "-x", ".git", "--exclude", "CVS"};
  std::vector<std::string> create = {"create", "--json", "out.arv", "-C", "tree", ".", "--paths"};
  create.insert(create.end(), exclude.begin(), exclude.end());
  const ArcvRun created = RunArcv(Work(), create);
  EXPECT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(Names(created), (std::vector<std::string>{"a.txt", "readme", "sub\\c.txt"}));

  // A FILE named on the command line is matched as well.
  WriteText(Work("setupmn.exe"), "#!/bin/sh\n");
  std::vector<std::string> pack = {"pack",       "--stub",     ARCV_STUB,  "-o",         "P.EXE",
                                   "tree/a.txt", "tree/b.tmp", "tree/sub", "setupmn.exe"};
  pack.insert(pack.end(), exclude.begin(), exclude.end());
  const ArcvRun packed = RunArcv(Work(), pack);
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(Names(RunArcv(Work(), {"list", "--json", "P.EXE"})),
            (std::vector<std::string>{"a.txt", "c.txt", "setupmn.exe"}));
}

TEST_F(ArcvSelection, FileListsNameMoreInputs) {
  MakeTree();
  WriteText(Work("lines.txt"), "a.txt\r\nsub/c.txt\n\nreadme\n");
  WriteText(Work("more.txt"), "sub/c.txt\na.txt\n");
  WriteBytes(Work("nul.txt"), {'s', 'u', 'b', '/', 'c', '.', 't', 'x', 't', 0, 'a', '.', 't', 'x', 't', 0});
  struct Case {
    std::vector<std::string> args;
    std::string input;  // standard input, "" for none
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {{"-T", "lines.txt"}, "", {"a.txt", "sub\\c.txt", "readme"}},
      {{"--files-from=nul.txt", "--null"}, "", {"sub\\c.txt", "a.txt"}},
      // FILEs first, then the list; --exclude applies to the listed names too
      {{"readme", "-T", "-", "-x", "c.*"}, "more.txt", {"readme", "a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"create", "--json", "t.arv", "-C", "tree", "--paths"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunStart setting;
    if (!c.input.empty()) setting.input = Work(c.input);
    const ArcvRun run = RunArcv(Work(), args, setting);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Names(run), c.names);
  }
  WriteText(Work("tree/setupmn.exe"), "#!/bin/sh\n");
  const ArcvRun packed =
      RunArcv(Work(), {"pack", "--stub", ARCV_STUB, "-o", "P.EXE", "-C", "tree", "setupmn.exe", "-T", "more.txt"});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(Names(RunArcv(Work(), {"list", "--json", "P.EXE"})),
            (std::vector<std::string>{"setupmn.exe", "c.txt", "a.txt"}));

  const ArcvRun missing = RunArcv(Work(), {"create", "m.arv", "-T", "missing.txt"});
  EXPECT_EQ(missing.exitCode, 7);
  EXPECT_EQ(missing.err, "arcv: missing.txt: the -T list cannot be read: No such file or directory (2)\n");
  EXPECT_FALSE(Exists(Work("m.arv")));
}

}  // namespace
}  // namespace arcvtest
