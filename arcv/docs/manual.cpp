// arcv/docs/manual: the arcv(1) page from the help texts, read back by arcv/docs/help_pages: the tool's
// overview gives the name, description, commands, options, exit status and examples; each
// command's page its own section, without the parts it repeats from the overview.
#include "arcv/docs/manual.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "arcv/docs/help.h"
#include "arcv/docs/help_pages.h"

#ifndef SETUP16_VERSION
#error "SETUP16_VERSION must be defined by the build"
#endif

namespace arcv {
namespace {

using Lines = std::vector<std::string>;
using Block = HelpBlock;
using Entry = HelpEntry;

void Join(std::string& text, const std::string& more) {
  if (more.empty()) return;
  if (!text.empty()) text += ' ';
  text += more;
}

bool IsPlaceholder(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
         std::none_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// An entry's term: options in bold, placeholders (ARCHIVE, DIR) in italics.
std::string FormatTerm(const std::string& term) {
  std::string out;
  std::size_t at = 0;
  while (at < term.size()) {
    std::size_t end = term.find(' ', at);
    if (end == std::string::npos) end = term.size();
    std::string word = term.substr(at, end - at);
    std::string tail;
    while (!word.empty() && word.back() == ',') {
      tail += ',';
      word.pop_back();
    }
    if (!out.empty()) out += ' ';
    if (!word.empty() && word[0] == '-') {
      out += "\\fB" + RoffEscape(word) + "\\fR";
    } else if (IsPlaceholder(word)) {
      out += "\\fI" + RoffEscape(word) + "\\fR";
    } else {
      out += RoffEscape(word);
    }
    out += tail;
    at = end + 1;
  }
  return out;
}

std::string Paragraph(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) Join(text, TrimBlanks(line));
  return ".PP\n" + RoffEscape(text) + "\n";
}

// Lines kept as they are (usages, examples).
std::string Verbatim(const Lines& lines) {
  std::string out = ".PP\n.nf\n";
  for (const std::string& line : lines) out += RoffEscape(line) + "\n";
  return out + ".fi\n";
}

std::string List(const Block& block, bool withHeading) {
  std::string out;
  if (withHeading) out += ".PP\n" + RoffEscape(block.heading) + ":\n";
  for (const Entry& entry : block.entries) {
    out += ".TP\n" + FormatTerm(entry.term) + "\n";
    if (!entry.text.empty()) out += RoffEscape(entry.text) + "\n";
  }
  if (!block.remark.empty()) out += ".PP\n" + RoffEscape(block.remark) + "\n";
  return out;
}

std::string Examples(const Block& block) {
  Lines lines(block.lines.begin() + 1, block.lines.end());
  for (std::string& line : lines) line = TrimBlanks(line);
  return Verbatim(lines);
}

std::string Render(const Block& block) {
  switch (block.kind) {
    case Block::Kind::Usage: return Verbatim(block.lines);
    case Block::Kind::Paragraph: return Paragraph(block.lines);
    case Block::Kind::List: break;
  }
  if (block.heading == "Examples") return ".PP\nExamples:\n" + Examples(block);
  return List(block, true);
}

const Block* FindList(const std::vector<Block>& blocks, const std::string& heading) {
  for (const Block& block : blocks) {
    if (block.kind == Block::Kind::List && block.heading == heading) return &block;
  }
  return nullptr;
}

// True for a command page's line that points to the tool's help for the common options and
// the exit codes: the page has sections of its own for them.
bool PointsToToolHelp(const Block& block) {
  return block.kind == Block::Kind::Paragraph && block.lines.size() == 1 &&
         block.lines[0] + "\n" == CommonPointerText();
}

std::string Lowered(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string RoffEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ManualDate(const char* sourceDateEpoch, const std::string& releaseDate) {
  if (sourceDateEpoch == nullptr || sourceDateEpoch[0] == '\0') return releaseDate;
  const std::string_view text(sourceDateEpoch);
  if (text.size() > 12 || text.find_first_not_of("0123456789") != std::string_view::npos) return releaseDate;
  const auto seconds = static_cast<std::time_t>(std::stoll(std::string(text)));
  std::tm utc = {};
  char day[16];
  if (gmtime_r(&seconds, &utc) == nullptr || std::strftime(day, sizeof day, "%Y-%m-%d", &utc) == 0) return releaseDate;
  return day;
}

std::string ManualPage(const std::string& date) {
  const std::vector<Block> tool = ReadHelpPage(HelpText(Command::None));
  std::string page = ".TH ARCV 1 \"" + date + "\" \"setup16 " SETUP16_VERSION "\" \"User Commands\"\n";

  // The name line: the first sentence of the overview.
  std::string summary;
  const auto first =
      std::find_if(tool.begin(), tool.end(), [](const Block& block) { return block.kind == Block::Kind::Paragraph; });
  if (first != tool.end()) {
    for (const std::string& line : first->lines) Join(summary, TrimBlanks(line));
  }
  summary = summary.substr(0, summary.find(". "));
  page += ".SH NAME\narcv \\- " + RoffEscape(Lowered(summary)) + "\n";

  std::string synopsis;
  page += ".SH SYNOPSIS\n.nf\n";
  for (const Command command : PagedCommands) {
    for (const Block& block : ReadHelpPage(HelpText(command))) {
      if (block.kind != Block::Kind::Usage) continue;
      for (const std::string& line : block.lines) {
        std::string usage = line.rfind("Usage: ", 0) == 0 ? line.substr(7) : line;
        synopsis += RoffEscape(usage) + "\n";
      }
    }
  }
  page += synopsis + ".fi\n";

  // The overview's paragraphs, and any list that has no section of its own below.
  page += ".SH DESCRIPTION\n";
  for (const Block& block : tool) {
    const bool ownSection = block.heading == "Commands" || block.heading == "Common options" ||
                            block.heading == "Exit status" || block.heading == "Environment" ||
                            block.heading == "Examples";
    if (block.kind != Block::Kind::Usage && !ownSection) page += Render(block);
  }

  page += ".SH COMMANDS\n";
  if (const Block* commands = FindList(tool, "Commands")) page += List(*commands, false);
  for (const Command command : PagedCommands) {
    page += ".SS " + std::string(CommandName(command)) + "\n";
    for (const Block& block : ReadHelpPage(HelpText(command))) {
      if (!PointsToToolHelp(block)) page += Render(block);
    }
  }

  if (const Block* common = FindList(tool, "Common options")) page += ".SH OPTIONS\n" + List(*common, false);
  if (const Block* exits = FindList(tool, "Exit status")) page += ".SH EXIT STATUS\n" + List(*exits, false);
  if (const Block* environment = FindList(tool, "Environment")) {
    page += ".SH ENVIRONMENT\n" + List(*environment, false);
  }

  page += ".SH JSON OUTPUT\n";
  for (const Block& block : ReadHelpPage(JsonFieldsText())) page += Render(block);

  page += ".SH FILES\n.TP\n.I ../libexec/setup16/SETUP\n" +
          RoffEscape(
              "from the folder of arcv: the host's bootstrap program, which pack copies with --target host "
              "(or SETUP in arcv's own folder when only that exists).") +
          "\n.TP\n.I ../libexec/setup16/SETUP.EXE\n" +
          RoffEscape(
              "from the folder of arcv: the Windows bootstrap program (a 32-bit Windows program), which pack "
              "copies by default where it is installed (or SETUP.EXE in arcv's own folder).") +
          "\n";
  if (const Block* examples = FindList(tool, "Examples")) page += ".SH EXAMPLES\n" + Examples(*examples);
  page += ".SH SEE ALSO\n" +
          RoffEscape(
              "The documents of setup16 in share/doc/setup16/ of the install (README.md; "
              "SETUP-ON-THE-HOST.md for SETUP, the bootstrap that pack copies). "
              "Tools for other archive formats: ") +
          "\n.BR bsdtar (1),\n.BR unzip (1).\n";
  return page;
}

}  // namespace arcv
