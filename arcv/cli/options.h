// arcv/cli/options: the arcv command line as one plain record, and the parser that fills it.
// The parser only reads argv; it opens no file and prints nothing (usage errors come back as text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arcv {

enum class Command : std::uint8_t { None, List, Test, Extract, Info, Create, Pack, Mount, Help };
enum class OverwritePolicy : std::uint8_t { Ask, Always, Never };
enum class ProgressMode : std::uint8_t { Auto, Always, Never };
// The stub pack copies without --stub: the Windows one when it is installed, else the host's.
enum class StubTarget : std::uint8_t { Default, Windows, Host };

// The texts of the Windows stub's version resource that pack --product-name, --product-version,
// --company and --description set (as given, UTF-8); unset ones keep the stub's own.
struct VersionTexts {
  std::optional<std::string> productName;
  std::optional<std::string> productVersion;
  std::optional<std::string> company;
  std::optional<std::string> description;
};

inline constexpr unsigned MaxJobs = 256;  // --jobs at most

struct Options {
  Command command = Command::None;
  std::string archive;                // ARCHIVE (list, test, extract, info, mount) or OUT (create)
  std::vector<std::string> patterns;  // member patterns (list, test, extract)
  std::vector<std::string> files;     // input files (create, pack)

  // reading
  bool hasOffset = false;
  std::uint32_t offset = 0;
  std::vector<std::string> volumes;  // answers to volume requests, in order
  bool volumeSearch = true;          // off a terminal, later volumes are looked for beside the last

  // extract
  std::string directory;   // -d DIR (extract), -C DIR (create) or DIR (mount)
  bool junkPaths = false;  // -j
  bool lowerCase = false;  // -L
  bool exact = false;      // --exact
  bool toStdout = false;   // -p, --stdout: the members' bytes to stdout
  OverwritePolicy overwrite = OverwritePolicy::Ask;

  // create and pack
  bool store = false;                       // --store
  bool keepPaths = false;                   // --paths
  std::uint32_t volumeSize = 0;             // --volume-size; 0 = one volume
  std::string output;                       // pack -o OUT
  std::string stub;                         // pack --stub
  bool external = false;                    // pack --external
  StubTarget target = StubTarget::Default;  // pack --target
  VersionTexts versionTexts;                // pack --product-name ... --description
  bool fastParse = false;                   // --fast: the lookahead parse instead of the best
  unsigned jobs = 0;                        // --jobs N: members worked on at once; 0 = one per core

  // selecting members and inputs
  std::vector<std::string> excludes;   // -x PATTERN: members (list, test, extract) or inputs left out
  std::vector<std::string> fileLists;  // -T FILE (create, pack): more FILEs, one a line ("-": stdin)
  bool nullSeparated = false;          // --null: the -T lists are separated by NUL bytes

  // reproducible output (create, pack)
  bool hasMtime = false;
  std::uint32_t mtime = 0;  // --mtime: every member's DOS date and time

  // common
  bool json = false;
  int verbosity = 0;  // -q: -1, default 0, -v: 1 (each -v adds one)
  ProgressMode progress = ProgressMode::Auto;
  bool help = false;  // --help (of the tool, or of `command`)
  bool version = false;
};

struct ParseResult {
  bool ok = false;
  std::string error;  // the usage error, when !ok
};

// Fills `options` from the arguments after the program name. Options may stand before or
// after the operands; "--" ends them. `arcv help CMD` is the same as `arcv CMD --help`.
[[nodiscard]] ParseResult ParseCommandLine(int argc, const char* const* argv, Options& options);

const char* CommandName(Command command);

// "-" as OUT (create) or -o OUT (pack): the archive or package goes to standard output.
[[nodiscard]] bool WritesStandardOutput(const Options& options);

// The DOS date (high 16 bits) and time of --mtime's TIME: "YYYY-MM-DD[ HH:MM[:SS]]" as written
// (seconds kept to DOS's 2-second steps), or "@SECONDS" since 1970 in UTC; false when TIME is
// neither or lies outside 1980 to 2107.
[[nodiscard]] bool ParseMtime(std::string_view text, std::uint32_t& dosTime);

// The number of workers --jobs asks for (one per core this process may run on, at most 64, by
// default).
[[nodiscard]] unsigned WorkerCount(const Options& options);

}  // namespace arcv
