// tools/manual: the arcv(1) page from the help texts. The help pages follow a few rules that
// this reads back: blocks are separated by blank lines; a block that starts "Usage: " is a
// usage; a block whose first line is unindented and ends in ':' is a list under that heading,
// with entries indented by two ("  TERM  text"), continuation lines indented deeper and closing
// remarks unindented; any other block is a paragraph.
#include "tools/manual.h"

#include <algorithm>
#include <array>
#include <vector>

#include "tools/help.h"

#ifndef SETUP16_VERSION
#error "SETUP16_VERSION must be defined by the build"
#endif

namespace tools {
namespace {

using Lines = std::vector<std::string>;

struct Entry {
  std::string term;
  std::string text;
};

struct Block {
  enum class Kind : std::uint8_t { Usage, List, Paragraph } kind = Kind::Paragraph;
  std::string heading;         // List: the heading without its ':'
  Lines lines;                 // as written, heading included
  std::vector<Entry> entries;  // List: its entries
  std::string remark;          // List: unindented lines after the entries
};

std::size_t Indent(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? line.size() : first;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Blank pieces add nothing, so the joined text gets no doubled spaces.
void Join(std::string& text, const std::string& more) {
  if (more.empty()) return;
  if (!text.empty()) text += ' ';
  text += more;
}

// The columns of an entry line, split where two or more blanks stand.
Lines Columns(const std::string& line) {
  Lines columns;
  std::size_t at = Indent(line);
  while (at < line.size()) {
    std::size_t gap = line.find("  ", at);
    if (gap == std::string::npos) gap = line.size();
    columns.push_back(line.substr(at, gap - at));
    at = line.find_first_not_of(' ', gap);
    if (at == std::string::npos) break;
  }
  return columns;
}

Block ReadBlock(const Lines& lines) {
  Block block;
  block.lines = lines;
  const std::string& first = lines.front();
  if (first.rfind("Usage: ", 0) == 0) {
    block.kind = Block::Kind::Usage;
    return block;
  }
  if (Indent(first) != 0 || first.back() != ':') return block;
  block.kind = Block::Kind::List;
  block.heading = first.substr(0, first.size() - 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t indent = Indent(line);
    if (indent == 0) {
      Join(block.remark, Trim(line));
    } else if (indent == 2 || block.entries.empty()) {
      Lines columns = Columns(line);
      Entry entry;
      entry.text = columns.size() > 1 ? columns.back() : std::string();
      if (columns.size() > 1) columns.pop_back();
      for (const std::string& column : columns) Join(entry.term, column);
      block.entries.push_back(entry);
    } else {
      Join(block.entries.back().text, Trim(line));
    }
  }
  return block;
}

std::vector<Block> ReadPage(const std::string& page) {
  std::vector<Block> blocks;
  Lines lines;
  std::size_t at = 0;
  while (at < page.size()) {
    std::size_t end = page.find('\n', at);
    if (end == std::string::npos) end = page.size();
    const std::string line = page.substr(at, end - at);
    at = end + 1;
    if (!Trim(line).empty()) {
      lines.push_back(line);
      continue;
    }
    if (!lines.empty()) blocks.push_back(ReadBlock(lines));
    lines.clear();
  }
  if (!lines.empty()) blocks.push_back(ReadBlock(lines));
  return blocks;
}

// Needs at least one capital and no small letter: "ARCHIVE" and "FILE..." pass, "Name" and "8.3"
// do not.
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
    // Commas are set aside so that they follow the word in the plain font. "-o, --output FILE"
    // becomes \fB\-o\fR, \fB\-\-output\fR \fIFILE\fR.
    while (!word.empty() && word.back() == ',') {
      tail += ',';
      word.pop_back();
    }
    if (!out.empty()) out += ' ';
    if (!word.empty() && word[0] == '-') {
      // Only the word is escaped; escaping the finished string would turn the font codes
      // themselves into visible text.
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
  for (const std::string& line : lines) Join(text, Trim(line));
  return ".PP\n" + RoffEscape(text) + "\n";
}

// Lines kept as they are (usages, examples).
std::string Verbatim(const Lines& lines) {
  std::string out = ".PP\n.nf\n";
  // Escaped line by line, since each line could begin with a dot that roff would take as a
  // request, even between .nf and .fi.
  for (const std::string& line : lines) out += RoffEscape(line) + "\n";
  return out + ".fi\n";
}

// .TP takes the next line as the tag and what follows as its indented text, so a term has to stay
// on one line. The heading is left out where a section title already gives it.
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
  for (std::string& line : lines) line = Trim(line);
  return Verbatim(lines);
}

std::string Render(const Block& block) {
  switch (block.kind) {
    case Block::Kind::Usage: return Verbatim(block.lines);
    case Block::Kind::Paragraph: return Paragraph(block.lines);
    case Block::Kind::List: break;
  }
  // Examples are parsed as a list too, but they are command lines whose breaks must stay, so they
  // are printed from lines and not from entries.
  if (block.heading == "Examples") return ".PP\nExamples:\n" + Examples(block);
  return List(block, true);
}

// The pointer leads into blocks and is valid only as long as that vector lives unchanged.
const Block* FindList(const std::vector<Block>& blocks, const std::string& heading) {
  for (const Block& block : blocks) {
    if (block.kind == Block::Kind::List && block.heading == heading) return &block;
  }
  return nullptr;
}

// True when a command page's block only repeats lines of the tool page's block of that heading
// (the common options and the exit codes, which the page shows once).
bool RepeatsToolBlock(const Block& block, const std::vector<Block>& tool) {
  if (block.kind != Block::Kind::List || block.heading == "Examples") return false;
  const Block* shown = FindList(tool, block.heading);
  if (shown == nullptr) return false;
  // The block may be a subset of the tool's: a page listing two of the exit codes in the same
  // words is dropped. A single line that differs keeps the whole block.
  return std::all_of(block.lines.begin(), block.lines.end(), [shown](const std::string& line) {
    return std::find(shown->lines.begin(), shown->lines.end(), line) != shown->lines.end();
  });
}

// Makes a sentence fit after "arcv \-": "Creates archives." becomes "creates archives". Only an
// ASCII first letter and one final dot change.
std::string Lowered(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

constexpr std::array<Command, 6> Commands{Command::List, Command::Test,   Command::Extract,
                                          Command::Info, Command::Create, Command::Pack};

}  // namespace

std::string RoffEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      // \e prints a backslash; a bare one would start a roff escape.
      out += "\\e";
    } else if (c == '-') {
      // \- prints a real minus sign, so options can be searched for and copied from the page; a
      // plain "-" may come out as a hyphen.
      out += "\\-";
    } else {
      out += c;
    }
  }
  // \& has no width but keeps a first "." or "'" from marking a request. Only the start is looked
  // at, so text with several lines must be passed line by line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ManualPage() {
  const std::vector<Block> tool = ReadPage(HelpText(Command::None));
  std::string page = ".TH ARCV 1 \"\" \"setup16 " SETUP16_VERSION "\" \"User Commands\"\n";

  // The name line: the first sentence of the overview.
  std::string summary;
  const auto first = std::find_if(tool.begin(), tool.end(),
                                  [](const Block& block) { return block.kind == Block::Kind::Paragraph; });
  if (first != tool.end()) {
    for (const std::string& line : first->lines) Join(summary, Trim(line));
  }
  summary = summary.substr(0, summary.find(". "));
  page += ".SH NAME\narcv \\- " + RoffEscape(Lowered(summary)) + "\n";

  std::string synopsis;
  page += ".SH SYNOPSIS\n.nf\n";
  for (const Command command : Commands) {
    for (const Block& block : ReadPage(HelpText(command))) {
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
                            block.heading == "Exit status" || block.heading == "Examples";
    if (block.kind != Block::Kind::Usage && !ownSection) page += Render(block);
  }

  page += ".SH COMMANDS\n";
  if (const Block* commands = FindList(tool, "Commands")) page += List(*commands, false);
  for (const Command command : Commands) {
    page += ".SS " + std::string(CommandName(command)) + "\n";
    for (const Block& block : ReadPage(HelpText(command))) {
      if (!RepeatsToolBlock(block, tool)) page += Render(block);
    }
  }

  if (const Block* common = FindList(tool, "Common options")) page += ".SH OPTIONS\n" + List(*common, false);
  if (const Block* exits = FindList(tool, "Exit status")) page += ".SH EXIT STATUS\n" + List(*exits, false);

  page += ".SH JSON OUTPUT\n";
  for (const Block& block : ReadPage(JsonFieldsText())) page += Render(block);

  page += ".SH FILES\n.TP\n.I ../libexec/setup16/SETUP\n" +
          RoffEscape("from the folder of arcv: the bootstrap program that pack copies when --stub "
                     "is not given (or SETUP in arcv's own folder when only that exists).") +
          "\n";
  if (const Block* examples = FindList(tool, "Examples")) page += ".SH EXAMPLES\n" + Examples(*examples);
  return page;
}

}  // namespace tools
