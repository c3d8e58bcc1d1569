// arcv/docs/help_pages: reading the help texts back as blocks, entries and options.
#include "arcv/docs/help_pages.h"

namespace arcv {
namespace {

std::size_t Indent(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? line.size() : first;
}

void Join(std::string& text, const std::string& more) {
  if (more.empty()) return;
  if (!text.empty()) text += ' ';
  text += more;
}

// The columns of an entry line, split where two or more blanks stand.
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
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

HelpBlock ReadBlock(const std::vector<std::string>& lines) {
  HelpBlock block;
  block.lines = lines;
  const std::string& first = lines.front();
  if (first.rfind("Usage: ", 0) == 0) {
    block.kind = HelpBlock::Kind::Usage;
    return block;
  }
  if (Indent(first) != 0 || first.back() != ':') return block;
  block.kind = HelpBlock::Kind::List;
  block.heading = first.substr(0, first.size() - 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t indent = Indent(line);
    if (indent == 0) {
      Join(block.remark, TrimBlanks(line));
    } else if (indent == 2 || block.entries.empty()) {
      std::vector<std::string> columns = Columns(line);
      HelpEntry entry;
      if (columns.size() > 1) {
        entry.text = columns.back();
        columns.pop_back();
      }
      for (const std::string& column : columns) Join(entry.term, column);
      block.entries.push_back(entry);
    } else {
      Join(block.entries.back().text, TrimBlanks(line));
    }
  }
  return block;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

}  // namespace

std::string TrimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<HelpBlock> ReadHelpPage(const std::string& page) {
  std::vector<HelpBlock> blocks;
  std::vector<std::string> lines;
  for (const std::string& line : Split(page, '\n')) {
    if (!TrimBlanks(line).empty()) {
      lines.push_back(line);
      continue;
    }
    if (!lines.empty()) blocks.push_back(ReadBlock(lines));
    lines.clear();
  }
  if (!lines.empty()) blocks.push_back(ReadBlock(lines));
  return blocks;
}

std::vector<HelpOption> HelpOptions(const std::string& page) {
  std::vector<HelpOption> options;
  for (const HelpBlock& block : ReadHelpPage(page)) {
    if (block.kind != HelpBlock::Kind::List) continue;
    for (const HelpEntry& entry : block.entries) {
      if (entry.term.empty() || entry.term[0] != '-') continue;
      HelpOption option;
      option.text = entry.text;
      for (std::string word : Split(entry.term, ' ')) {
        if (!word.empty() && word.back() == ',') word.pop_back();
        if (word.empty()) continue;
        if (word[0] != '-') {
          option.value = word;
          continue;
        }
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) {
          option.value = word.substr(equals + 1);
          option.choices = Split(option.value, '|');
          word.resize(equals);
        }
        option.names.push_back(word);
      }
      options.push_back(option);
    }
  }
  return options;
}

}  // namespace arcv
