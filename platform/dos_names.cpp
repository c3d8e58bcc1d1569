// platform/dos_names.cpp: the DOS name rules and the 8.3 pattern match shared by the backends.
#include "platform/dos_names.h"

#include <cstring>

#include "platform/kernel.h"

namespace platform {

// Tests, cuts and compares DOS names byte by byte and keeps no state between calls. CutToDosName
// shortens a component and lets IsDosName judge the result, which in turn asks IsNameCharacter
// about the bytes. FcbForm brings a name and a pattern into the same fixed layout, so that
// FcbMatches can compare them position by position.
bool IsNameCharacter(unsigned char c) { return c > 0x20 && std::strchr("\"*+,/:;<=>?[\\]|", c) == nullptr; }

// The lengths are checked around the first dot. "A." passes with an empty extension, while ".TXT"
// fails for its empty base and "A.B.C" for its second dot.
bool IsDosName(std::string_view name) {
  if (name == "." || name == "..") return true;
  const std::size_t dot = name.find('.');
  const std::size_t baseLength = dot == std::string_view::npos ? name.size() : dot;
  if (baseLength == 0 || baseLength > 8) return false;
  if (dot != std::string_view::npos) {
    const std::size_t extensionLength = name.size() - dot - 1;
    if (extensionLength > 3 || name.find('.', dot + 1) != std::string_view::npos) return false;
  }
  for (const char c : name) {
    if (c != '.' && !IsNameCharacter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsDeviceName(std::string_view component) {
  std::string base;
  for (const char c : component) {
    if (c == '.') break;
    // Folds a to z by hand, so the bytes above 7Fh reach the port digit test unchanged.
    base += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const std::string_view device : {"CON", "NUL", "AUX", "PRN", "CLOCK$", "CONIN$", "CONOUT$"}) {
    if (base == device) return true;
  }
  // The length test comes first: COM10 has five characters and so is an ordinary name.
  if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  // Windows also takes the superscript digits (Windows-1252 B9h, B2h, B3h) for ports 1 to 3.
  const auto digit = static_cast<unsigned char>(base[3]);
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// "longfilename.text" becomes "longfile.tex", and "FOO." loses its dot. `name` is overwritten even
// when the result is false.
bool CutToDosName(std::string_view component, std::string& name) {
  if (component == "." || component == "..") {
    name = component;
    return true;
  }
  const std::size_t dot = component.find('.');
  std::string_view base = component.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  if (base.size() > 8) base = base.substr(0, 8);
  if (extension.size() > 3) extension = extension.substr(0, 3);
  name = base;
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return IsDosName(name);
}

FcbName FcbForm(std::string_view name) {
  FcbName form;
  form.fill(' ');
  // Copied whole, because the loop below would take the dot as the field separator and leave
  // blanks.
  if (name == "." || name == "..") {
    std::memcpy(form.data(), name.data(), name.size());
    return form;
  }
  std::size_t at = 0;
  std::size_t field = 0, fieldEnd = 8;
  for (const char c : name) {
    if (c == '.' && field == 0) {
      field = 1;
      at = 8;
      fieldEnd = 11;
      continue;
    }
    if (c == '*') {
      while (at < fieldEnd) form[at++] = '?';
      continue;
    }
    if (at < fieldEnd) form[at++] = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  }
  return form;
}

bool FcbMatches(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '?' also matches padding, but a blank matches just a blank: the pattern "A" does not find
    // "A.TXT".
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// Appends to `components` without clearing it or resolving "..": with "A\B" current, "..\C" gives
// A, B, "..", C.
void SplitDosComponents(std::string_view currentDirectory, const char* rest, std::vector<std::string>& components) {
  if (rest[0] != '\\') {
    std::size_t start = 0;
    while (start < currentDirectory.size()) {
      std::size_t end = currentDirectory.find('\\', start);
      if (end == std::string_view::npos) end = currentDirectory.size();
      components.emplace_back(currentDirectory.substr(start, end - start));
      start = end + 1;
    }
  }
  std::string written;
  for (const char* c = rest;; ++c) {
    if (*c == '\0' || *c == '\\') {
      // A leading or doubled '\\' adds nothing; the end of the string adds its component even when
      // empty.
      if (!written.empty() || *c == '\0') components.push_back(written);
      written.clear();
      if (*c == '\0') break;
    } else {
      written.push_back(*c);
    }
  }
}

int DriveOfLocalName(const char* localName) {
  // Checked in order, so that no byte past the terminator of a short name is read.
  if (localName == nullptr || localName[0] == '\0' || localName[1] != ':' || localName[2] != '\0') return -1;
  const unsigned char letter = AnsiUpperChar(static_cast<unsigned char>(localName[0]));
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

}  // namespace platform
