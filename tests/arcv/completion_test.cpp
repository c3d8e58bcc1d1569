// tests/arcv/completion_test.cpp: the shell completions, made from the help texts, work as the help describes: the bash
// one is run (with stand-ins for the bash-completion helpers it calls) and must offer each command's every option and
// the right kind of value after an option; the zsh one is run with a stand-in _arguments and must hand it an argument
// rule for every option of each command.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/arcv/arcv_test_support.h"
#include "arcv/docs/completion.h"
#include "arcv/docs/help.h"

namespace arcvtest {
namespace {

// The option words of a help page's option lists ("  -d, --directory DIR  ..." gives -d and
// --directory; "--progress=auto|..." gives --progress).
std::set<std::string> HelpOptions(arcv::Command command) {
  std::set<std::string> options;
  std::istringstream lines(arcv::HelpText(command));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("  -", 0) != 0) continue;
    const std::string term = line.substr(2, line.find("  ", 2) - 2);
    std::istringstream words(term);
    std::string word;
    while (words >> word) {
      if (word[0] != '-') continue;
      word = word.substr(0, word.find_first_of(",="));
      options.insert(word);
    }
  }
  return options;
}

class ArcvCompletion : public ArcvTest {
 protected:
  void SetUp() override {
    ArcvTest::SetUp();
    WriteText(Work("arcv.bash"), arcv::BashCompletion());
    WriteText(Work("_arcv"), arcv::ZshCompletion());
  }
  // What the bash completion offers for the words of a command line (the last one being the
  // word under the cursor), one offer per line.
  std::set<std::string> Offers(const std::vector<std::string>& words) {
    std::string script =
        "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; cur=${words[cword]};"
        " prev=${words[cword-1]}; }\n"
        "_filedir() { COMPREPLY=(\"files:$*\"); }\n"
        "compopt() { :; }\n"
        "complete() { :; }\n"
        "source \"$1\"\n"
        "COMP_WORDS=(";
    for (const std::string& word : words) script += "'" + word + "' ";
    script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n_arcv\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const ArcvRun run = RunProgram("/bin/bash", Work(), {"-c", script, "bash", Work("arcv.bash")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::set<std::string> offers;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty()) offers.insert(line);
    }
    return offers;
  }
};

TEST_F(ArcvCompletion, BashOffersEveryOptionOfEachCommand) {
  struct Case {
    const char* word;
    arcv::Command command;
  };
  const Case cases[] = {
      {"list", arcv::Command::List},       {"l", arcv::Command::List},    {"test", arcv::Command::Test},
      {"extract", arcv::Command::Extract}, {"x", arcv::Command::Extract}, {"info", arcv::Command::Info},
      {"create", arcv::Command::Create},   {"pack", arcv::Command::Pack},
  };
  for (const Case& c : cases) {
    const std::set<std::string> offers = Offers({"arcv", c.word, "-"});
    for (const std::string& option : HelpOptions(c.command)) {
      const bool offered = offers.count(option) != 0 || offers.count(option + "=") != 0;
      EXPECT_TRUE(offered) << "the bash completion of '" << c.word << "' does not offer " << option
                           << ", which its help lists";
    }
  }
  const std::set<std::string> first = Offers({"arcv", ""});
  for (const char* word : {"list", "test", "extract", "info", "create", "pack", "help", "-V", "--version", "--help"}) {
    EXPECT_EQ(first.count(word), 1u) << word;
  }
}

TEST_F(ArcvCompletion, BashOffersTheRightKindOfValue) {
  const std::string archives = "files:@(arv|ARV|exe|EXE|a[0-9][0-9]|A[0-9][0-9])";
  struct Case {
    std::vector<std::string> words;
    std::set<std::string> offers;
  };
  const std::vector<Case> cases = {
      {{"arcv", "x", "a.arv", "-d", ""}, {"files:-d"}},
      {{"arcv", "create", "-C", ""}, {"files:-d"}},
      {{"arcv", "pack", "-o", ""}, {"files:"}},
      {{"arcv", "x", "-o", ""}, {archives}},  // extract's -o takes no value
      {{"arcv", "list", ""}, {archives}},
      {{"arcv", "test", "--volume", ""}, {"files:"}},
      {{"arcv", "--json", "info", ""}, {archives}},
      {{"arcv", "create", "out.arv", ""}, {"files:"}},
      {{"arcv", "list", "--progress=a"}, {"auto", "always"}},
      {{"arcv", "list", "--progress", "n"}, {"never"}},
      {{"arcv", "help", "p"}, {"pack"}},
      {{"arcv", "list", "--offset", ""}, {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    EXPECT_EQ(Offers(c.words), c.offers) << line;
  }
}

// zsh hands each command's option specs to _arguments; the stand-in prints them, one a line.
TEST_F(ArcvCompletion, ZshHasASpecForEveryOptionOfEachCommand) {
  if (!Exists("/bin/zsh") && !Exists("/usr/bin/zsh")) GTEST_SKIP() << "no zsh on this host";
  struct Case {
    const char* word;
    arcv::Command command;
  };
  const Case cases[] = {
      {"", arcv::Command::None},     {"list", arcv::Command::List},       {"l", arcv::Command::List},
      {"test", arcv::Command::Test}, {"extract", arcv::Command::Extract}, {"x", arcv::Command::Extract},
      {"info", arcv::Command::Info}, {"create", arcv::Command::Create},   {"pack", arcv::Command::Pack},
  };
  for (const Case& c : cases) {
    const std::string script =
        std::string("_arguments() { [[ $1 == -C ]] && shift; printf '%s\\n' \"$@\"; state=arguments; }\n") +
        "_describe() { :; }\nwords=(" + c.word + " a.arv)\nsource ./_arcv\n";
    const ArcvRun run = RunProgram("zsh", Work(), {"-f", "-c", script});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& option : HelpOptions(c.command)) {
      bool found = false;
      for (const char* form : {"[", "=[", "+["})
        found = found || run.out.find("*" + option + form) != std::string::npos;
      EXPECT_TRUE(found) << "the zsh completion of '" << c.word << "' has no argument rule for " << option;
    }
  }
}

}  // namespace
}  // namespace arcvtest
