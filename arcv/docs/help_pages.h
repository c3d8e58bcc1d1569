// arcv/docs/help_pages: the help texts (arcv/docs/help) read back as blocks, for the manual page and the
// shell completions that are made from them. The help pages follow a few rules that this
// relies on: blocks are separated by blank lines; a block that starts "Usage: " is a usage; a
// block whose first line is unindented and ends in ':' is a list under that heading, with
// entries indented by two ("  TERM  text", columns parted by two or more blanks), continuation
// lines indented deeper and closing remarks unindented; any other block is a paragraph.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "arcv/cli/options.h"

namespace arcv {

struct HelpEntry {
  std::string term;  // "-d, --directory DIR", "list, l ARCHIVE [PATTERN...]", "130"
  std::string text;  // its description, continuation lines joined
};

struct HelpBlock {
  enum class Kind : std::uint8_t { Usage, List, Paragraph } kind = Kind::Paragraph;
  std::string heading;             // List: the heading without its ':'
  std::vector<std::string> lines;  // as written, the heading included
  std::vector<HelpEntry> entries;  // List: its entries
  std::string remark;              // List: the unindented lines after the entries, joined
};

[[nodiscard]] std::vector<HelpBlock> ReadHelpPage(const std::string& page);

// The commands that have a help page of their own, in the order of the overview.
inline constexpr std::array<Command, 6> PagedCommands{Command::List, Command::Test,   Command::Extract,
                                                      Command::Info, Command::Create, Command::Pack};

// An option as an entry's term gives it: "-d, --directory DIR" is the names -d and --directory
// with the value DIR; "--progress=auto|always|never" is --progress with the values auto,
// always and never.
struct HelpOption {
  std::vector<std::string> names;
  std::string value;                 // the placeholder ("DIR", "N"), or "" for a flag
  std::vector<std::string> choices;  // the values it takes, when they are listed
  std::string text;
};

// Every option of a page's option lists, in the order of the page.
[[nodiscard]] std::vector<HelpOption> HelpOptions(const std::string& page);

// Blanks at both ends removed.
[[nodiscard]] std::string TrimBlanks(const std::string& text);

}  // namespace arcv
