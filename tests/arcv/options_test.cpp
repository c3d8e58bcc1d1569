// tests/arcv/options_test.cpp: the arcv command-line parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arcv/cli/options.h"

namespace arcv {
namespace {

// Runs word lists through the command-line parser and checks either the Options it fills or the
// error it answers. The words begin with the command, since no program name is passed in front.
// Each parse gets a fresh Options, so no setting carries over from one command line to the next.
// Accepted lines are checked field by field, and refused ones by their message, in part or, where
// a suggestion is expected, in full. The text form of a modification time has its own table,
// checked against the packed DOS value.
ParseResult Parse(std::vector<const char*> words, Options& options) {
  return ParseCommandLine(static_cast<int>(words.size()), words.data(), options);
}

TEST(ParseCommandLine, ReadsCommandsAliasesOperandsAndOptions) {
  Options options;
  // One line mixes the forms that must work together: the alias x, three flags in one cluster, a
  // repeated option with its value after "=" and as the next word, and a hexadecimal number. After
  // "--" even "-odd" is an operand, so it ends up among the patterns.
  ASSERT_TRUE(Parse({"x", "-jLo", "disk.arv", "-d", "out", "SETUP*.*", "--volume=d2.arv", "--volume", "d3.arv",
                     "--offset", "0x5900", "--", "-odd"},
                    options)
                  .ok);
  EXPECT_EQ(options.command, Command::Extract);
  EXPECT_EQ(options.archive, "disk.arv");
  EXPECT_EQ(options.patterns, (std::vector<std::string>{"SETUP*.*", "-odd"}));
  EXPECT_EQ(options.directory, "out");
  EXPECT_TRUE(options.junkPaths && options.lowerCase);
  // For extract, the o in "-jLo" is a flag for overwriting; for pack, below, -o takes the name of
  // the output file. The meaning of the letter depends on the command, so the command has to be
  // known before the options are read.
  EXPECT_EQ(options.overwrite, OverwritePolicy::Always);
  EXPECT_EQ(options.volumes, (std::vector<std::string>{"d2.arv", "d3.arv"}));
  EXPECT_TRUE(options.hasOffset);
  EXPECT_EQ(options.offset, 0x5900u);

  Options pack;
  ASSERT_TRUE(Parse({"pack", "-o", "SETUP.EXE", "a.inf", "b.exe", "--stub=stub", "--external"}, pack).ok);
  EXPECT_EQ(pack.output, "SETUP.EXE");
  // With the output named by -o, each operand of pack is an input file, the first one included.
  EXPECT_EQ(pack.files, (std::vector<std::string>{"a.inf", "b.exe"}));
  EXPECT_EQ(pack.stub, "stub");
  EXPECT_TRUE(pack.external);

  Options create;
  ASSERT_TRUE(Parse({"c", "out.arv", "tree", "-C", "base", "--paths", "--volume-size", "1440k", "--json", "-q",
                     "--progress=never", "--jobs", "12", "--fast"},
                    create)
                  .ok);
  // The suffix k counts 1024 bytes, so 1440k is 1474560.
  EXPECT_EQ(create.volumeSize, 1440u * 1024u);
  // -C of create fills the same field as -d of extract.
  EXPECT_EQ(create.directory, "base");
  EXPECT_TRUE(create.keepPaths && create.json);
  // Verbosity is a signed number, and one -q takes it to -1.
  EXPECT_EQ(create.verbosity, -1);
  EXPECT_EQ(create.progress, ProgressMode::Never);
  EXPECT_EQ(create.jobs, 12u);
  EXPECT_TRUE(create.fastParse);
}

TEST(ParseCommandLine, HelpForms) {
  Options viaWord;
  // The word after help may be an alias too: t stands for test. The parse succeeds without an
  // ARCHIVE, which test would otherwise require.
  ASSERT_TRUE(Parse({"help", "t"}, viaWord).ok);
  EXPECT_TRUE(viaWord.help);
  EXPECT_EQ(viaWord.command, Command::Test);
  Options viaOption;
  ASSERT_TRUE(Parse({"extract", "--help"}, viaOption).ok);
  EXPECT_TRUE(viaOption.help);
  Options tool;
  // Asking for help is the one case here where a line without a command is accepted; an empty line
  // is refused with "no command" in the table below.
  ASSERT_TRUE(Parse({"--help"}, tool).ok);
  EXPECT_EQ(tool.command, Command::None);
}

TEST(ParseCommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<const char*> words;
    // A part of the expected message, not all of it, so wording around it can change without
    // touching the table.
    const char* says;
  };
  // Several rows sit just past a limit: 4294967296 is one more than 32 bits hold, and 0 and 257
  // jobs lie on either side of 1 to 256. The suffix is applied before the size is compared: 5000m
  // is 5242880000 bytes and too large, while 4095m, the largest whole count of m that fits, is
  // 4293918720. Other rows pair options that are valid alone but contradict each other, such as
  // --exact with -L, or that need another one, such as --null without a -T list.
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
      {{"create", "o", "f", "--null"}, "--null says how the names of a -T list are separated"},
      {{"create", "o", "-T", "-", "--files-from=-"}, "-T - reads standard input once"},
      {{"create", "o", "f", "--mtime", "2001-02-30"}, "--mtime needs 'YYYY-MM-DD[ HH:MM[:SS]]' or '@SECONDS'"},
      {{"list", "a.arv", "-T", "list"}, "does not apply to list"},
  };
  for (const Case& c : cases) {
    Options options;
    ParseResult result = Parse(c.words, options);
    EXPECT_FALSE(result.ok) << c.says;
    // The whole message is printed on failure, since a row may be refused for another reason than
    // the one it is meant to test.
    EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
  }
}

TEST(ParseCommandLine, SelectionAndReproducibleOptions) {
  Options create;
  // Short options also take their value in the same word: "-T-" is -T with the value "-", which
  // stands for standard input. Lists and exclusions may be repeated and keep their order.
  ASSERT_TRUE(Parse({"c", "out.arv", "-x", "*.TMP", "--exclude=CVS", "-T", "list.txt", "-T-", "--null", "--mtime",
                     "2001-02-03 04:05:06"},
                    create)
                  .ok);
  // Without a list, create refuses a line that names no FILE; here the two lists satisfy that rule
  // and the operands stay empty.
  EXPECT_EQ(create.files, std::vector<std::string>{}) << "-T stands in for the FILEs";
  EXPECT_EQ(create.excludes, (std::vector<std::string>{"*.TMP", "CVS"}));
  EXPECT_EQ(create.fileLists, (std::vector<std::string>{"list.txt", "-"}));
  EXPECT_TRUE(create.nullSeparated && create.hasMtime);
  Options list;
  // After the command word, -x is an exclusion with its value attached; a bare x in first place
  // would be the extract command. The pattern and the exclusion go into separate fields.
  ASSERT_TRUE(Parse({"list", "a.arv", "*.*", "-x*.DLL"}, list).ok);
  EXPECT_EQ(list.patterns, std::vector<std::string>{"*.*"});
  EXPECT_EQ(list.excludes, std::vector<std::string>{"*.DLL"});
}

TEST(ParseMtime, TakesADateAsWrittenOrSecondsInUtc) {
  struct Case {
    const char* text;
    bool ok;
    // Date in the upper 16 bits, as years since 1980 times 512, plus month times 32, plus day;
    // time in the lower 16, as hours times 2048, plus minutes times 32, plus half the seconds.
    // Refused rows carry 0, which is not compared.
    std::uint32_t dosTime;
  };
  // For 2001-02-03 the date half is 21 * 512 + 2 * 32 + 3 = 0x2A43, and for 04:05:06 the time half
  // is 4 * 2048 + 5 * 32 + 3 = 0x20A3. Seven seconds halve to 3 as well, so the second row has the
  // same value. Seven bits for the year reach from 1980 to 2107, which is why the years on either
  // side are refused. Digits must be complete, as "2001-2-3" shows, and nothing may follow the
  // time.
  const Case cases[] = {
      {"2001-02-03 04:05:06", true, 0x2A4320A3},
      {"2001-02-03 04:05:07", true, 0x2A4320A3},  // DOS keeps even seconds
      {"2001-02-03T04:05:06", true, 0x2A4320A3},
      {"2001-02-03 04:05", true, 0x2A4320A0},
      {"2001-02-03", true, 0x2A430000},
      {"2000-02-29", true, 0x285D0000},
      {"@1000000000", true, 0x2B290DD4},  // 2001-09-09 01:46:40 UTC
      {"2107-12-31 23:59:58", true, 0xFF9FBF7D},
      {"1979-12-31", false, 0},
      {"2108-01-01", false, 0},
      {"2001-02-30", false, 0},
      {"1900-02-29", false, 0},
      {"2001-2-3", false, 0},
      {"2001-02-03 4:05", false, 0},
      {"2001-02-03 24:00", false, 0},
      {"2001-02-03 04:05:06 UTC", false, 0},
      {"@", false, 0},
      {"@-5", false, 0},
      {"@0x10", false, 0},
      {"@0", false, 0},  // 1970: DOS cannot hold it
      {"tomorrow", false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t dosTime = 0;
    EXPECT_EQ(ParseMtime(c.text, dosTime), c.ok) << c.text;
    // The value is compared only after success; what a refused text leaves in dosTime is not laid
    // down by this test.
    if (c.ok) {
      EXPECT_EQ(dosTime, c.dosTime) << c.text;
    }
  }
}

// A mistyped command or long option gets the nearest that exists, when one is near.
TEST(ParseCommandLine, SuggestsWhatAMistypedWordMeant) {
  struct Case {
    std::vector<const char*> words;
    // The whole message this time, so a row without a suggestion also proves that none was added.
    const char* says;
  };
  // One missing letter ("lst") or two swapped neighbours ("extarct", "--jbos") are near enough for
  // a suggestion. "unpack" is two letters longer than "pack" and gets none. "--junk" lacks six
  // characters of "--junk-paths" but is its beginning, and that counts as near too.
  const std::vector<Case> cases = {
      {{"lst", "a.arv"}, "unknown command 'lst' (did you mean 'list'?)"},
      {{"extarct", "a.arv"}, "unknown command 'extarct' (did you mean 'extract'?)"},
      {{"crate", "o", "f"}, "unknown command 'crate' (did you mean 'create'?)"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"unpack", "a.arv"}, "unknown command 'unpack'"},
      {{"help", "pakc"}, "no command named 'pakc' (did you mean 'pack'?)"},
      {{"list", "a.arv", "--exlude=x"}, "unknown option --exlude (did you mean --exclude?)"},
      {{"create", "o", "f", "--volumesize", "1k"}, "unknown option --volumesize (did you mean --volume-size?)"},
      {{"x", "a.arv", "--no-overwite"}, "unknown option --no-overwite (did you mean --no-overwrite?)"},
      {{"test", "a.arv", "--jbos", "2"}, "unknown option --jbos (did you mean --jobs?)"},
      {{"x", "a.arv", "--junk"}, "unknown option --junk (did you mean --junk-paths?)"},
      {{"list", "a.arv", "--bogus"}, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    Options options;
    const ParseResult result = Parse(c.words, options);
    EXPECT_FALSE(result.ok) << c.says;
    EXPECT_EQ(result.error, c.says);
  }
}

}  // namespace
}  // namespace arcv
