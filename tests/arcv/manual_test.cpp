// tests/arcv/manual_test.cpp: the manual page says everything the help says (it is made from it, so nothing may be lost
// on the way), names every field arcv writes with --json, and its markup keeps text from reading as requests.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/arcv/arcv_test_support.h"
#include "arcv/docs/help.h"
#include "arcv/docs/manual.h"

namespace arcvtest {
namespace {

std::string Collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The page as a reader sees it: requests dropped, font changes and escapes undone, one line.
std::string Rendered(const std::string& page) {
  std::string text;
  std::size_t at = 0;
  while (at < page.size()) {
    std::size_t end = page.find('\n', at);
    if (end == std::string::npos) end = page.size();
    std::string line = page.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '.') {
      const std::size_t space = line.find(' ');
      if (line.rfind(".SS ", 0) != 0 && line.rfind(".SH ", 0) != 0) continue;
      line = line.substr(space + 1);
    }
    text += line + "\n";
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 'f') ++i;  // \fB \fI \fR
    else if (next == '-') out += '-';
    else if (next == 'e') out += '\\';
    // \& stands for nothing
  }
  return Collapsed(out);
}

// Each unit of a help page, as one line of words: a paragraph, a heading, an entry with its
// continuation lines, a remark, an example.
std::vector<std::string> Units(const std::string& help) {
  std::vector<std::string> units;
  std::string current;
  auto flush = [&] {
    if (!Collapsed(current).empty()) units.push_back(Collapsed(current));
    current.clear();
  };
  bool inList = false;
  bool examples = false;
  std::size_t at = 0;
  while (at < help.size()) {
    std::size_t end = help.find('\n', at);
    if (end == std::string::npos) end = help.size();
    const std::string line = help.substr(at, end - at);
    at = end + 1;
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {
      flush();
      inList = false;
      continue;
    }
    if (indent == 0 && line.back() == ':' && line.rfind("Usage: ", 0) != 0) {
      flush();
      units.push_back(line);
      inList = true;
      examples = line == "Examples:";
      continue;
    }
    if (inList && (indent == 2 || indent == 0 || examples)) flush();
    current += line + "\n";
  }
  flush();
  return units;
}

TEST(Manual, HoldsEveryPartOfEveryHelpPage) {
  const std::string page = Rendered(arcv::ManualPage());
  struct Page {
    const char* what;
    arcv::Command command;
  };
  const Page pages[] = {
      {"arcv --help", arcv::Command::None}, {"list", arcv::Command::List}, {"test", arcv::Command::Test},
      {"extract", arcv::Command::Extract},  {"info", arcv::Command::Info}, {"create", arcv::Command::Create},
      {"pack", arcv::Command::Pack},
  };
  for (const Page& help : pages) {
    for (const std::string& unit : Units(arcv::HelpText(help.command))) {
      // The common headings stand as the page's own sections.
      if (unit == "Commands:" || unit == "Common options:" || unit == "Exit status:" || unit == "Environment:" ||
          unit.rfind("Usage: arcv COMMAND", 0) == 0 || unit + "\n" == arcv::CommonPointerText()) {
        continue;
      }
      EXPECT_NE(page.find(unit), std::string::npos) << help.what << ": " << unit;
    }
  }
  for (const std::string& unit : Units(arcv::JsonFieldsText())) {
    EXPECT_NE(page.find(unit), std::string::npos) << "JSON: " << unit;
  }
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                              "JSON OUTPUT", "SEE ALSO"}) {
    EXPECT_NE(arcv::ManualPage().find(std::string(".SH ") + section + "\n"), std::string::npos) << section;
  }
}

// The page is dated: by SOURCE_DATE_EPOCH's day in UTC in a reproducible build, else by the
// release date.
TEST(Manual, CarriesTheDateOfTheReleaseOrOfSourceDateEpoch) {
  EXPECT_EQ(arcv::ManualPage("2026-12-18").rfind(".TH ARCV 1 \"2026-12-18\" \"setup16 " SETUP16_VERSION "\"", 0), 0u);
  struct Case {
    const char* sourceDateEpoch;
    const char* date;
  };
  const Case cases[] = {
      {nullptr, "2026-12-18"}, {"", "2026-12-18"},   {"1700000000", "2023-11-14"},        {"86399", "1970-01-01"},
      {"1e9", "2026-12-18"},   {"-5", "2026-12-18"}, {"99999999999999999", "2026-12-18"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arcv::ManualDate(c.sourceDateEpoch, "2026-12-18"), c.date)
        << (c.sourceDateEpoch ? c.sourceDateEpoch : "unset");
  }
}

TEST(Manual, MarkupKeepsTextFromReadingAsRequests) {
  struct Case {
    const char* text;
    const char* markup;
  };
  const Case cases[] = {
      {"--json", "\\-\\-json"},
      {"C:\\WINDOWS", "C:\\eWINDOWS"},
      {".hidden starts a line", "\\&.hidden starts a line"},
      {"'quoted' starts a line", "\\&'quoted' starts a line"},
      {"in the middle . and '", "in the middle . and '"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(arcv::RoffEscape(c.text), c.markup) << c.text;
}

class ArcvManualJson : public ArcvTest {};

// Every key of every command's --json output is described (as a word of the fields' text).
TEST_F(ArcvManualJson, EveryFieldArcvWritesIsDescribed) {
  WriteBytes(Work("in.arv"), ArchiveOf({MakeMember("a.txt", "aaaa"), MakeMember("b.txt", "bbbb")}));
  WriteText(Work("c.txt"), "cccc");
  WriteText(Work("setupmn.exe"), "#!/bin/sh\n");
  const std::vector<std::vector<std::string>> runs = {
      {"list", "--json", "in.arv"},
      {"test", "--json", "in.arv"},
      {"extract", "--json", "in.arv", "-d", "out"},
      {"info", "--json", "in.arv"},
      {"create", "--json", "new.arv", "c.txt"},
      {"pack", "--json", "--stub", ARCV_STUB, "-o", "SETUP.EXE", "c.txt", "setupmn.exe"},
      {"info", "--json", "SETUP.EXE"},
  };
  const std::string fields = arcv::JsonFieldsText();
  const std::regex key("\"([A-Za-z]+)\":");
  for (const std::vector<std::string>& args : runs) {
    const ArcvRun run = RunArcv(Work(), args);
    ASSERT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
    std::set<std::string> keys;
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), key), end; it != end; ++it) keys.insert((*it)[1]);
    EXPECT_FALSE(keys.empty()) << args[0];
    for (const std::string& name : keys) {
      const std::regex word("(^|[^A-Za-z])" + name + "([^A-Za-z]|$)");
      EXPECT_TRUE(std::regex_search(fields, word))
          << args[0] << " writes \"" << name << "\", which the manual does not describe";
    }
  }
}

}  // namespace
}  // namespace arcvtest
