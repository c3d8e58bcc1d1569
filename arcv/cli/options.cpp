// arcv/cli/options: parses the arcv command line into an Options record (table of options, one
// applier per option; the table says which commands accept each one).
#include "arcv/cli/options.h"

#include "pack/archive_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#if defined(__linux__)
#include <sched.h>
#endif

namespace arcv {
namespace {

// Turns the words behind the program name into an Options record, or into a failure with a text
// for the user. ParseCommandLine walks the words once: ParseOptionWord finds an option's row in
// OptionTable and ApplyOption stores its value, the first plain word names the command, and later
// ones are gathered as operands. CheckOperands then hands the operands out and refuses
// combinations that clash. An option is checked against the command known when it is met, so an
// option bound to a command must follow it. A new option needs an enumerator, a table row and a
// case in ApplyOption.
enum class OptionId : std::uint8_t {
  Offset,
  Volume,
  Json,
  Quiet,
  Verbose,
  Progress,
  Help,
  Version,
  Directory,
  JunkPaths,
  Lower,
  Overwrite,
  NoOverwrite,
  Exact,
  ChangeDir,
  Store,
  Paths,
  VolumeSize,
  Output,
  Stub,
  External,
  NoVolumeSearch,
  ToStdout,
  Jobs,
  Fast,
  Exclude,
  FilesFrom,
  NullSeparated,
  Mtime,
  Target,
  ProductName,
  ProductVersion,
  Company,
  Description
};

// Bit per command, so that one table row can say where an option applies.
constexpr unsigned Bit(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned Reading =
    Bit(Command::List) | Bit(Command::Test) | Bit(Command::Extract) | Bit(Command::Info) | Bit(Command::Mount);
// mount shows no progress and writes no JSON document: it runs until it is unmounted.
constexpr unsigned Everywhere =
    Reading | Bit(Command::Create) | Bit(Command::Pack) | Bit(Command::None) | Bit(Command::Help);
// The set still holds None, so --json and --progress may stand before the command word.
constexpr unsigned Reporting = Everywhere & ~Bit(Command::Mount);

struct OptionRow {
  OptionId id;
  char shortName;        // 0: none
  const char* longName;  // without the dashes
  bool takesValue;
  unsigned commands;  // where it applies
};

// A name may stand in two rows if their commands do not overlap: -o is overwrite for extract and
// output for pack. The array's size must match the rows, since a spare element would have a null
// longName that the lookups read as a string.
constexpr std::array<OptionRow, 34> OptionTable{{
    {OptionId::Offset, 0, "offset", true, Reading},
    {OptionId::Volume, 0, "volume", true, Reading},
    {OptionId::Json, 0, "json", false, Reporting},
    {OptionId::Quiet, 'q', "quiet", false, Everywhere},
    {OptionId::Verbose, 'v', "verbose", false, Everywhere},
    {OptionId::Progress, 0, "progress", true, Reporting},
    {OptionId::Help, 'h', "help", false, Everywhere},
    {OptionId::Version, 'V', "version", false, Everywhere},
    {OptionId::Directory, 'd', "directory", true, Bit(Command::Extract)},
    {OptionId::JunkPaths, 'j', "junk-paths", false, Bit(Command::Extract)},
    {OptionId::Lower, 'L', "lower", false, Bit(Command::Extract)},
    {OptionId::Overwrite, 'o', "overwrite", false, Bit(Command::Extract)},
    {OptionId::NoOverwrite, 'n', "no-overwrite", false, Bit(Command::Extract)},
    {OptionId::Exact, 0, "exact", false, Bit(Command::Extract)},
    {OptionId::ChangeDir, 'C', "directory", true, Bit(Command::Create) | Bit(Command::Pack)},
    {OptionId::Store, 0, "store", false, Bit(Command::Create) | Bit(Command::Pack)},
    {OptionId::Paths, 0, "paths", false, Bit(Command::Create) | Bit(Command::Pack)},
    {OptionId::VolumeSize, 0, "volume-size", true, Bit(Command::Create)},
    {OptionId::Output, 'o', "output", true, Bit(Command::Pack)},
    {OptionId::Stub, 0, "stub", true, Bit(Command::Pack)},
    {OptionId::External, 0, "external", false, Bit(Command::Pack)},
    {OptionId::NoVolumeSearch, 0, "no-volume-search", false, Reading},
    {OptionId::ToStdout, 'p', "stdout", false, Bit(Command::Extract)},
    {OptionId::Jobs, 0, "jobs", true,
     Bit(Command::Create) | Bit(Command::Pack) | Bit(Command::Test) | Bit(Command::Extract)},
    {OptionId::Fast, 0, "fast", false, Bit(Command::Create) | Bit(Command::Pack)},
    {OptionId::Exclude, 'x', "exclude", true,
     Bit(Command::List) | Bit(Command::Test) | Bit(Command::Extract) | Bit(Command::Create) | Bit(Command::Pack)},
    {OptionId::FilesFrom, 'T', "files-from", true, Bit(Command::Create) | Bit(Command::Pack)},
    {OptionId::NullSeparated, 0, "null", false, Bit(Command::Create) | Bit(Command::Pack)},
    {OptionId::Mtime, 0, "mtime", true, Bit(Command::Create) | Bit(Command::Pack)},
    {OptionId::Target, 0, "target", true, Bit(Command::Pack)},
    {OptionId::ProductName, 0, "product-name", true, Bit(Command::Pack)},
    {OptionId::ProductVersion, 0, "product-version", true, Bit(Command::Pack)},
    {OptionId::Company, 0, "company", true, Bit(Command::Pack)},
    {OptionId::Description, 0, "description", true, Bit(Command::Pack)},
}};

struct CommandWord {
  const char* word;
  Command command;
};
constexpr std::array<CommandWord, 12> CommandWords{{
    {"list", Command::List},
    {"l", Command::List},
    {"test", Command::Test},
    {"t", Command::Test},
    {"extract", Command::Extract},
    {"x", Command::Extract},
    {"info", Command::Info},
    {"create", Command::Create},
    {"c", Command::Create},
    {"pack", Command::Pack},
    {"mount", Command::Mount},
    {"help", Command::Help},
}};

// The word must match exactly, case included; the short forms are rows of their own. None stands
// for an unknown word.
Command CommandFromWord(std::string_view word) {
  for (const CommandWord& entry : CommandWords) {
    if (word == entry.word) return entry.command;
  }
  return Command::None;
}

// Decimal, or hexadecimal after 0x; the whole text must be the number.
bool ParseUnsigned(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
  int base = 10;
  // "0x" with nothing behind it stays decimal and then fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::uint64_t result = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    result = result * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps the product from wrapping: the largest limit passed in is 2
    // to the 40th, and 16 times that fits easily in 64 bits. `value` is not touched on failure.
    if (result > limit) return false;
  }
  value = result;
  return true;
}

// A byte count with an optional k or m suffix (1024 and 1048576).
bool ParseSize(std::string_view text, std::uint32_t& value) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    char last = text.back();
    if (last == 'k' || last == 'K') unit = 1024;
    if (last == 'm' || last == 'M') unit = 1024 * 1024;
    if (unit != 1) text.remove_suffix(1);
  }
  std::uint64_t count = 0;
  // The count is limited before the multiplication, so the product fits in 64 bits. "4095m" gives
  // 4293918720 and passes; "4096m" gives 4294967296, one too many.
  if (!ParseUnsigned(text, 0xFFFFFFFFu, count) || count * unit > 0xFFFFFFFFu) return false;
  value = static_cast<std::uint32_t>(count * unit);
  return true;
}

// A count as ParseSize reads it, whatever its value: digits (or 0x and hex digits) and an
// optional k or m; so a count that ParseSize refuses is too large.
bool IsWellFormedSize(std::string_view text) {
  // The suffix and the prefix must be taken off by the same rules as in ParseSize and
  // ParseUnsigned, or the error text chosen from this answer would be wrong.
  if (!text.empty() && (text.back() == 'k' || text.back() == 'K' || text.back() == 'm' || text.back() == 'M')) {
    text.remove_suffix(1);
  }
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  if (text.empty()) return false;
  for (char c : text) {
    bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!digit) return false;
  }
  return true;
}

ParseResult Fail(std::string text) { return ParseResult{false, std::move(text)}; }

// A calendar date and time that DOS can store (1980 to 2107), packed; false for any other.
bool DosTimeOfFields(int year, int month, int day, int hour, int minute, int second, std::uint32_t& dosTime) {
  constexpr int DaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A leap second (60) is refused. The lower bounds of the time fields are not tested, so callers
  // must pass no negative values.
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February 29 passes for 2000 and 2024 but not for 2100, which divides by 100 and not by 400.
  if (day < 1 || day > DaysIn[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  dosTime = pack::PackDosDateTime(year, month, day, hour, minute, second);
  return true;
}

// `value` is empty for options that take none. A repeated single-value option overwrites the
// earlier one, while --volume, -x and -T add to their lists.
ParseResult ApplyOption(const OptionRow& row, std::string_view value, Options& options) {
  switch (row.id) {
    case OptionId::Offset: {
      std::uint64_t number = 0;
      if (!ParseUnsigned(value, 0xFFFFFFFFu, number)) {
        return Fail("--offset needs a number (decimal or 0x hex), not '" + std::string(value) + "'");
      }
      options.hasOffset = true;
      options.offset = static_cast<std::uint32_t>(number);
      break;
    }
    case OptionId::Volume: options.volumes.emplace_back(value); break;
    case OptionId::Json: options.json = true; break;
    case OptionId::Quiet: options.verbosity = -1; break;
    // Each -v adds one level, but after -q the count starts again at 1, so "-q -v" equals a single
    // -v; a later -q sets -1 again.
    case OptionId::Verbose: options.verbosity = options.verbosity < 0 ? 1 : options.verbosity + 1; break;
    case OptionId::Progress:
      if (value == "auto") options.progress = ProgressMode::Auto;
      else if (value == "always") options.progress = ProgressMode::Always;
      else if (value == "never") options.progress = ProgressMode::Never;
      else return Fail("--progress takes auto, always or never, not '" + std::string(value) + "'");
      break;
    case OptionId::Help: options.help = true; break;
    case OptionId::Version: options.version = true; break;
    case OptionId::Directory:
    // Both options fill the same field; the table lets each command accept just one of them.
    case OptionId::ChangeDir: options.directory = value; break;
    case OptionId::JunkPaths: options.junkPaths = true; break;
    case OptionId::Lower: options.lowerCase = true; break;
    case OptionId::Overwrite:
    case OptionId::NoOverwrite: {
      OverwritePolicy wanted = row.id == OptionId::Overwrite ? OverwritePolicy::Always : OverwritePolicy::Never;
      // Ask means that neither was given, so repeating the same option is accepted and the second
      // of two different ones is refused.
      if (options.overwrite != OverwritePolicy::Ask && options.overwrite != wanted) {
        return Fail("-o and -n exclude each other: replace existing files, or keep them");
      }
      options.overwrite = wanted;
      break;
    }
    case OptionId::Exact: options.exact = true; break;
    case OptionId::Store: options.store = true; break;
    case OptionId::Paths: options.keepPaths = true; break;
    case OptionId::VolumeSize: {
      const std::string given(value);
      if (!ParseSize(value, options.volumeSize)) {
        // ParseSize gives one answer for two errors; this tells a number that is too large from
        // text that is no number.
        if (IsWellFormedSize(value))
          return Fail("--volume-size is at most 4294967295 bytes (4095m), not '" + given + "'");
        return Fail("--volume-size needs a byte count (suffix k or m allowed), not '" + given + "'");
      }
      // Zero in volumeSize stands for "not given" in the later checks, so it cannot be asked for.
      if (options.volumeSize == 0) return Fail("--volume-size needs a byte count above 0, not '" + given + "'");
      break;
    }
    case OptionId::Output: options.output = value; break;
    case OptionId::Stub: options.stub = value; break;
    case OptionId::External: options.external = true; break;
    case OptionId::NoVolumeSearch: options.volumeSearch = false; break;
    case OptionId::ToStdout: options.toStdout = true; break;
    case OptionId::Jobs: {
      std::uint64_t count = 0;
      // Zero is refused because WorkerCount takes it as "choose for me".
      if (!ParseUnsigned(value, MaxJobs, count) || count == 0) {
        return Fail("--jobs needs a count from 1 to " + std::to_string(MaxJobs) + ", not '" + std::string(value) + "'");
      }
      options.jobs = static_cast<unsigned>(count);
      break;
    }
    case OptionId::Fast: options.fastParse = true; break;
    case OptionId::Exclude: options.excludes.emplace_back(value); break;
    case OptionId::FilesFrom:
      // Standard input can be read to its end once, so a second "-" would find nothing; other
      // lists may be repeated.
      if (value == "-" &&
          std::find(options.fileLists.begin(), options.fileLists.end(), "-") != options.fileLists.end()) {
        return Fail("-T - reads standard input once; give it one list");
      }
      options.fileLists.emplace_back(value);
      break;
    case OptionId::NullSeparated: options.nullSeparated = true; break;
    case OptionId::Mtime:
      if (!ParseMtime(value, options.mtime)) {
        return Fail("--mtime needs 'YYYY-MM-DD[ HH:MM[:SS]]' or '@SECONDS' from 1980 to 2107, not '" +
                    std::string(value) + "'");
      }
      // The flag is set after the text has parsed, so it never stands beside a time that was
      // refused.
      options.hasMtime = true;
      break;
    case OptionId::Target:
      if (value == "windows") options.target = StubTarget::Windows;
      else if (value == "host") options.target = StubTarget::Host;
      else return Fail("--target takes windows or host, not '" + std::string(value) + "'");
      break;
    case OptionId::ProductName: options.versionTexts.productName = std::string(value); break;
    case OptionId::ProductVersion: options.versionTexts.productVersion = std::string(value); break;
    case OptionId::Company: options.versionTexts.company = std::string(value); break;
    case OptionId::Description: options.versionTexts.description = std::string(value); break;
  }
  return ParseResult{true, {}};
}

// The number of edits (a character put in, left out or changed, or two neighbours swapped)
// that make one word the other.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits between the first i characters of a and the first j of b; the
  // answer is in the last cell.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Against an empty word every character is one edit, which fills the first column and, below,
  // the first row.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three ways are leaving out a character of a, putting in one of b, and keeping or
      // changing the last pair.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two swapped neighbours cost one edit instead of two changes, so "lsit" is 1 away from
      // "list".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// What a mistyped word most likely meant: the one candidate nearest to it within a quarter of
// its length in edits (at least one), else the one candidate it begins; "" when none is, or
// when two are equally near.
std::string_view Nearest(std::string_view word, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  // The start value is one more than the allowed distance, so the comparison below lets in exactly
  // the allowed ones: up to 1 edit for a word of 3 letters, up to 2 for one of 10.
  std::size_t bestDistance = std::max<std::size_t>(1, word.size() / 4) + 1;
  bool tie = false;
  for (std::string_view candidate : candidates) {
    const std::size_t distance = EditDistance(word, candidate);
    // For "lst", "list" is 1 edit away and wins; "test" needs 2 and is past the limit.
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance && candidate != best) {
      tie = true;
    }
  }
  // A tie does not end the search: the test by beginning below may still settle it.
  if (!best.empty() && !tie) return best;
  std::string_view begun;
  for (std::string_view candidate : candidates) {
    // This catches shortened words that are too many edits away: "prog" finds "progress". The last
    // test keeps a candidate listed twice from competing with itself.
    if (word.empty() || candidate.substr(0, word.size()) != word || candidate == begun) continue;
    // A second candidate with the same beginning makes the word ambiguous: for pack, "pro" begins
    // both "progress" and "product-name", so nothing is suggested.
    if (!begun.empty()) return {};
    begun = candidate;
  }
  return begun;
}

// " (did you mean BEFORE+word+AFTER?)" for the nearest candidate, or "" when none is near.
std::string Suggestion(std::string_view word, const std::vector<std::string_view>& candidates, std::string_view before,
                       std::string_view after) {
  const std::string_view nearest = Nearest(word, candidates);
  if (nearest.empty()) return {};
  return " (did you mean " + std::string(before) + std::string(nearest) + std::string(after) + "?)";
}

std::string UnknownLongOption(std::string_view name, Command command) {
  std::vector<std::string_view> names;
  for (const OptionRow& row : OptionTable) {
    // Options that the command would refuse are left out, so the suggestion is one the user can
    // type there.
    if ((row.commands & Bit(command)) != 0) names.emplace_back(row.longName);
  }
  return "unknown option --" + std::string(name) + Suggestion(name, names, "--", "");
}

std::string CommandSuggestion(std::string_view word) {
  std::vector<std::string_view> words;
  for (const CommandWord& entry : CommandWords) words.emplace_back(entry.word);
  return Suggestion(word, words, "'", "'");
}

std::string UnknownCommand(std::string_view word) {
  return "unknown command '" + std::string(word) + "'" + CommandSuggestion(word);
}

// Prefers the row that the command accepts. If there is none, it returns a row of that name for
// other commands, so the caller can say "does not apply" rather than "unknown"; the caller must
// therefore test the command bit itself.
const OptionRow* FindLong(std::string_view name, Command command) {
  const OptionRow* anyMatch = nullptr;
  for (const OptionRow& row : OptionTable) {
    if (name != row.longName) continue;
    if ((row.commands & Bit(command)) != 0) return &row;
    anyMatch = &row;
  }
  return anyMatch;
}

// Works as FindLong does, which -o needs: it gives the overwrite row for extract and the output
// row for pack.
const OptionRow* FindShort(char name, Command command) {
  const OptionRow* anyMatch = nullptr;
  for (const OptionRow& row : OptionTable) {
    if (row.shortName != name) continue;
    if ((row.commands & Bit(command)) != 0) return &row;
    anyMatch = &row;
  }
  return anyMatch;
}

// Completes the sentence "option ... does not apply", so the words must fit behind it.
std::string Where(Command command) {
  return command == Command::None ? std::string("before a command") : std::string("to ") + CommandName(command);
}

// Reads one argument that starts with '-'; `next` is the index of the following argument and
// moves past a value taken from it.
ParseResult ParseOptionWord(std::string_view word, int argc, const char* const* argv, int& next, Options& options) {
  if (word.substr(0, 2) == "--") {
    std::string_view body = word.substr(2);
    // The first '=' splits the word, so "--product-name=a=b" has the value "a=b". Without one,
    // `equals` is npos and the name is the whole body.
    std::size_t equals = body.find('=');
    std::string_view name = body.substr(0, equals);
    const OptionRow* row = FindLong(name, options.command);
    if (row == nullptr) return Fail(UnknownLongOption(name, options.command));
    if ((row->commands & Bit(options.command)) == 0) {
      return Fail("option --" + std::string(name) + " does not apply " + Where(options.command));
    }
    if (!row->takesValue) {
      if (equals != std::string_view::npos) return Fail("option --" + std::string(name) + " takes no value");
      return ApplyOption(*row, {}, options);
    }
    // An empty text behind the '=' is still a value and is passed on as such.
    if (equals != std::string_view::npos) return ApplyOption(*row, body.substr(equals + 1), options);
    if (next >= argc) return Fail("option --" + std::string(name) + " needs a value");
    // The next word is taken whatever it begins with, which is how "--files-from -" reaches
    // standard input. Moving `next` keeps ParseCommandLine from reading it again.
    return ApplyOption(*row, argv[next++], options);
  }
  // Short options may share one word until one takes a value: "-jLd out" and "-jLdout" both set -j
  // and -L and give -d the value "out".
  for (std::size_t i = 1; i < word.size(); ++i) {
    const OptionRow* row = FindShort(word[i], options.command);
    if (row == nullptr) return Fail(std::string("unknown option -") + word[i]);
    if ((row->commands & Bit(options.command)) == 0) {
      return Fail(std::string("option -") + word[i] + " does not apply " + Where(options.command));
    }
    if (!row->takesValue) {
      ParseResult applied = ApplyOption(*row, {}, options);
      // The letters before a failing one have already been applied to `options`.
      if (!applied.ok) return applied;
      continue;
    }
    if (i + 1 < word.size()) return ApplyOption(*row, word.substr(i + 1), options);
    if (next >= argc) return Fail(std::string("option -") + word[i] + " needs a value");
    return ApplyOption(*row, argv[next++], options);
  }
  return ParseResult{true, {}};
}

ParseResult CheckOperands(Options& options, std::vector<std::string>& operands) {
  // Help and version need no operands, so "extract --help" passes without an archive.
  if (options.help || options.version) return ParseResult{true, {}};
  switch (options.command) {
    case Command::None: return Fail("no command given");
    case Command::Help:
      if (operands.size() > 1) return Fail("help takes at most one command name");
      if (!operands.empty()) {
        Command about = CommandFromWord(operands[0]);
        if (about == Command::None || about == Command::Help) {
          return Fail("no command named '" + operands[0] + "'" + CommandSuggestion(operands[0]));
        }
        // "help extract" becomes the command extract with help set, the same record that "extract
        // --help" gives.
        options.command = about;
      }
      options.help = true;
      return ParseResult{true, {}};
    case Command::List:
    case Command::Test:
    case Command::Extract:
    case Command::Info:
      if (operands.empty()) return Fail(std::string(CommandName(options.command)) + " needs an ARCHIVE");
      if (options.command == Command::Info && operands.size() > 1) return Fail("info takes one ARCHIVE");
      options.archive = operands[0];
      // For list, test and extract, the words behind the archive become patterns; an empty list
      // means that none was given.
      options.patterns.assign(operands.begin() + 1, operands.end());
      break;
    case Command::Create:
      // With a -T list the output name alone is enough, because the files come from the list;
      // without one, at least two operands are needed.
      if (operands.empty() || (operands.size() < 2 && options.fileLists.empty())) {
        return Fail("create needs OUT and at least one FILE (or -T LIST)");
      }
      options.archive = operands[0];
      options.files.assign(operands.begin() + 1, operands.end());
      break;
    case Command::Pack:
      if (operands.empty() && options.fileLists.empty()) {
        return Fail("pack needs at least one FILE (or an .ARV archive, or -T LIST)");
      }
      // Pack has no output operand, unlike create: all its operands are files, and the output
      // comes from -o.
      options.files = operands;
      break;
    case Command::Mount:
      if (operands.size() != 2) return Fail("mount needs an ARCHIVE and a DIR to show it in");
      options.archive = operands[0];
      options.directory = operands[1];
      break;
  }
  if (options.nullSeparated && options.fileLists.empty()) {
    return Fail("--null says how the names of a -T list are separated; it needs -T LIST");
  }
  // This must come after the switch, because for create the "-" is looked for in options.archive,
  // which is filled there.
  if (WritesStandardOutput(options)) {
    if (options.volumeSize != 0) return Fail("--volume-size writes several files; it cannot write to '-' (stdout)");
    if (options.external) return Fail("--external writes two files; it cannot write to '-' (stdout)");
    if (options.json) return Fail("the archive goes to stdout with OUT '-'; it cannot be used with --json");
  }
  if (options.exact && options.overwrite == OverwritePolicy::Never) {
    return Fail("--exact replaces existing files as the bootstrap does; it cannot be used with -n");
  }
  // The members' bytes would mix with a JSON document on the same stream; the text names --json
  // first if both were given.
  if (options.toStdout && (options.json || options.exact)) {
    return Fail(std::string("--stdout writes only the members' bytes to stdout; it cannot be used with ") +
                (options.json ? "--json" : "--exact"));
  }
  if (options.exact && options.lowerCase) {
    return Fail("--exact hands the stored names to the library unchanged; it cannot be used with -L");
  }
  if (options.command == Command::Pack && options.volumeSize != 0) return Fail("pack writes one volume");
  // Default means that --target was not given, so even a target that would suit the stub is
  // refused beside --stub.
  if (!options.stub.empty() && options.target != StubTarget::Default) {
    return Fail("--stub names the stub itself; it cannot be used with --target");
  }
  return ParseResult{true, {}};
}

}  // namespace

// Tells whether the archive itself goes to stdout. It is false for extract with --stdout, which
// CheckOperands tests on its own.
bool WritesStandardOutput(const Options& options) {
  if (options.command == Command::Create) return options.archive == "-";
  return options.command == Command::Pack && options.output == "-";
}

bool ParseMtime(std::string_view text, std::uint32_t& dosTime) {
  if (!text.empty() && text[0] == '@') {
    std::uint64_t seconds = 0;
    text.remove_prefix(1);
    // The digit test comes first because ParseUnsigned would also take a 0x number. The limit here
    // is wide; DosTimeOfFields decides the real range, so "@315532800", the start of 1980, is the
    // smallest that passes.
    if (text.find_first_not_of("0123456789") != std::string_view::npos || !ParseUnsigned(text, 1ull << 40, seconds)) {
      return false;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc = {};
    if (gmtime_r(&time, &utc) == nullptr) return false;
    // The tm fields count years from 1900 and months from 0. The time is taken in UTC, so the
    // result does not depend on the machine's time zone.
    return DosTimeOfFields(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                           dosTime);
  }
  // Fields of fixed widths with their separators: "YYYY-MM-DD", then " HH:MM", then ":SS".
  const auto digits = [&text](std::size_t at, std::size_t count, int& value) {
    // The length is tested before a character is read, so a short text fails here instead of being
    // read past its end.
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test stands before text[4] and text[7] are read, and must stay there.
  if (!digits(0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(5, 2, month) || text[7] != '-' ||
      !digits(8, 2, day)) {
    return false;
  }
  // The accepted lengths are 10 (date), 16 (with minutes) and 19 (with seconds); anything between
  // or beyond is refused. A 'T' may stand in place of the space.
  if (text.size() > 10) {
    if (text.size() < 16 || (text[10] != ' ' && text[10] != 'T') || !digits(11, 2, hour) || text[13] != ':' ||
        !digits(14, 2, minute)) {
      return false;
    }
    if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !digits(17, 2, second))) return false;
  }
  // Time fields that were not given are still 0, so "2024-02-29" means midnight of that day.
  return DosTimeOfFields(year, month, day, hour, minute, second, dosTime);
}

// None gives the program's own name.
const char* CommandName(Command command) {
  switch (command) {
    case Command::List: return "list";
    case Command::Test: return "test";
    case Command::Extract: return "extract";
    case Command::Info: return "info";
    case Command::Create: return "create";
    case Command::Pack: return "pack";
    case Command::Mount: return "mount";
    case Command::Help: return "help";
    case Command::None: break;
  }
  return "arcv";
}

// argv must start behind the program's name. On failure `options` may already hold the values of
// earlier words.
ParseResult ParseCommandLine(int argc, const char* const* argv, Options& options) {
  std::vector<std::string> operands;
  bool optionsEnded = false;
  int next = 0;
  while (next < argc) {
    std::string_view word = argv[next++];
    // A lone "-" is no option but an operand, which create uses for standard output.
    bool isOption = !optionsEnded && word.size() > 1 && word[0] == '-';
    // The first "--" is dropped and ends the options; a second one is an ordinary word.
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (isOption) {
      ParseResult parsed = ParseOptionWord(word, argc, argv, next, options);
      if (!parsed.ok) return parsed;
      continue;
    }
    // This holds behind "--" too: the first plain word is still the command.
    if (options.command == Command::None) {
      options.command = CommandFromWord(word);
      if (options.command == Command::None) return Fail(UnknownCommand(word));
      continue;
    }
    operands.emplace_back(word);
  }
  return CheckOperands(options, operands);
}

// At most this many workers by default: each holds about half a MiB, so a machine with many
// cores still works within a few tens of MiB.
constexpr unsigned DefaultJobsLimit = 64;

unsigned WorkerCount(const Options& options) {
  // A count the user gave is taken as it is; the default limit applies to the guess below.
  if (options.jobs > 0) return options.jobs;
  unsigned cores = std::thread::hardware_concurrency();
#if defined(__linux__)
  // The cores this process may run on (taskset, a container's limit), not all the machine has:
  // more workers than those only take turns on them.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // If the call fails, the number from hardware_concurrency stays in use.
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    cores = static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  // hardware_concurrency may answer 0 when it does not know, and the lower bound turns that into
  // one worker.
  return std::clamp(cores, 1u, DefaultJobsLimit);
}

}  // namespace arcv
