// Tests of the arcv command-line parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcv/cli/options.h"

namespace arcv {
namespace {

ParseResult Parse(std::vector<const char*> words, Options& options) {
  return ParseCommandLine(static_cast<int>(words.size()), words.data(), options);
}

TEST(ParseCommandLine, ReadsCommandsAliasesOperandsAndOptions) {
  Options options;
  ASSERT_TRUE(Parse({"x", "-jLo", "disk.arv", "-d", "out", "SETUP*.*", "--volume=d2.arv", "--volume", "d3.arv",
                     "--offset", "0x5900", "--", "-odd"},
                    options)
                  .ok);
  EXPECT_EQ(options.command, Command::Extract);
  EXPECT_EQ(options.archive, "disk.arv");
  EXPECT_EQ(options.patterns, (std::vector<std::string>{"SETUP*.*", "-odd"}));
  EXPECT_EQ(options.directory, "out");
  EXPECT_TRUE(options.junkPaths && options.lowerCase);
  EXPECT_EQ(options.overwrite, OverwritePolicy::Always);
  EXPECT_EQ(options.volumes, (std::vector<std::string>{"d2.arv", "d3.arv"}));
  EXPECT_TRUE(options.hasOffset);
  EXPECT_EQ(options.offset, 0x5900u);

  Options pack;
  ASSERT_TRUE(Parse({"pack", "-o", "SETUP.EXE", "a.inf", "b.exe", "--stub=stub", "--external"}, pack).ok);
  EXPECT_EQ(pack.output, "SETUP.EXE");
  EXPECT_EQ(pack.files, (std::vector<std::string>{"a.inf", "b.exe"}));
  EXPECT_EQ(pack.stub, "stub");
  EXPECT_TRUE(pack.external);

  Options create;
  ASSERT_TRUE(Parse({"c", "out.arv", "tree", "-C", "base", "--paths", "--volume-size", "1440k", "--json", "-q",
                     "--progress=never", "--jobs", "12", "--fast"},
                    create)
                  .ok);
  EXPECT_EQ(create.volumeSize, 1440u * 1024u);
  EXPECT_EQ(create.directory, "base");
  EXPECT_TRUE(create.keepPaths && create.json);
  EXPECT_EQ(create.verbosity, -1);
  EXPECT_EQ(create.progress, ProgressMode::Never);
  EXPECT_EQ(create.jobs, 12u);
  EXPECT_TRUE(create.fastParse);
}

TEST(ParseCommandLine, HelpForms) {
  Options viaWord;
  ASSERT_TRUE(Parse({"help", "t"}, viaWord).ok);
  EXPECT_TRUE(viaWord.help);
  EXPECT_EQ(viaWord.command, Command::Test);
  Options viaOption;
  ASSERT_TRUE(Parse({"extract", "--help"}, viaOption).ok);
  EXPECT_TRUE(viaOption.help);
  Options tool;
  ASSERT_TRUE(Parse({"--help"}, tool).ok);
  EXPECT_EQ(tool.command, Command::None);
}

TEST(ParseCommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<const char*> words;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"list"}, "needs an ARCHIVE"},
      {{"info", "a", "b"}, "one ARCHIVE"},
      {{"create", "out.arv"}, "at least one FILE"},
      {{"pack"}, "at least one FILE"},
      {{"list", "a.arv", "--bogus"}, "unknown option --bogus"},
      {{"list", "a.arv", "-d", "x"}, "does not apply to list"},
      {{"create", "o", "f", "--offset", "3"}, "does not apply to create"},
      {{"list", "a.arv", "--offset", "12x"}, "--offset needs a number"},
      {{"list", "a.arv", "--offset", "4294967296"}, "--offset needs a number"},
      {{"list", "a.arv", "--offset"}, "needs a value"},
      {{"test", "a.arv", "--progress=sometimes"}, "auto, always or never"},
      {{"create", "o", "f", "--volume-size", "0"}, "above 0"},
      {{"create", "o", "f", "--volume-size", "5000m"}, "is at most 4294967295 bytes (4095m), not '5000m'"},
      {{"create", "o", "f", "--volume-size", "4294967296"}, "is at most 4294967295 bytes"},
      {{"create", "o", "f", "--volume-size", "0x100000000"}, "is at most 4294967295 bytes"},
      {{"create", "o", "f", "--volume-size", "12g"}, "needs a byte count (suffix k or m allowed), not '12g'"},
      {{"x", "a.arv", "--exact", "-L"}, "cannot be used with -L"},
      {{"x", "a.arv", "-p", "--json"}, "cannot be used with --json"},
      {{"create", "o", "f", "--jobs", "0"}, "--jobs needs a count from 1 to 256"},
      {{"create", "o", "f", "--jobs", "257"}, "--jobs needs a count from 1 to 256"},
      {{"pack", "f", "--jobs=many"}, "--jobs needs a count from 1 to 256"},
      {{"pack", "f", "--target=dos"}, "--target takes windows or host, not 'dos'"},
      {{"pack", "f", "--target=host", "--stub", "s"}, "--stub names the stub itself; it cannot be used with --target"},
      {{"create", "o", "f", "--fast=yes"}, "takes no value"},
      {{"x", "a.arv", "--exact", "-n"}, "cannot be used with -n"},
      {{"x", "a.arv", "-o", "-n"}, "-o and -n"},
      {{"x", "a.arv", "-n", "--overwrite"}, "-o and -n"},
      {{"list", "a.arv", "--json=yes"}, "takes no value"},
      {{"help", "nothing"}, "no command named"},
  };
  for (const Case& c : cases) {
    Options options;
    ParseResult result = Parse(c.words, options);
    EXPECT_FALSE(result.ok) << c.says;
    EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace arcv
