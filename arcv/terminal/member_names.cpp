// arcv/terminal/member_names: escaping, character set conversion and safe output paths of member names.
#include "arcv/terminal/member_names.h"

#include "archive/name_text.h"
#include "platform/dos_names.h"

#include <array>
#include <cstdint>
#include <vector>

namespace arcv {
namespace {

// Stored names are turned into two forms here: visible text for people, and a relative path made
// of DOS 8.3 components. For a path the name is cut at both kinds of slash, each piece is made
// into a DOS name on its own, and the survivors are joined with backslashes; lower case is applied
// last. The work is done on Windows-1252 bytes, one byte per character, which is what makes the
// cuts to 8 and 3 and the case changes simple. No state is kept between calls.
bool IsControl(unsigned char byte) {
  // From 0x80 to 0x9F a byte is a control only when its code point equals the byte itself; 0x80,
  // the euro sign, counts as a letter.
  return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0 && archive::Cp1252CodePoint(byte) == byte);
}

constexpr std::string_view HexDigits = "0123456789ABCDEF";

bool IsRefusedInName(unsigned char byte) {
  constexpr std::string_view Refused = "\"*+,/:;<=>?[\\]|";
  return byte <= 0x20 || IsControl(byte) || Refused.find(static_cast<char>(byte)) != std::string_view::npos;
}

// One component as a DOS name the emulated machine stores as it is: trailing dots and blanks
// cut, refused characters as '_', the last dot separating a base of at most 8 characters from
// an extension of at most 3 (earlier dots become '_'), a device base behind a '_'. Empty when
// nothing is left.
std::string SafeComponent(std::string_view raw) {
  while (!raw.empty() && (raw.back() == '.' || raw.back() == ' ')) raw.remove_suffix(1);
  // A piece of only dots and blanks, such as "...", ends here and the caller drops it.
  if (raw.empty()) return {};
  // Trailing dots are gone by now, so a dot found here has at least one character after it.
  // "my.long name.html" splits into "my_long_name" and "html", and the cuts below make it
  // "my_long_.htm".
  std::size_t dot = raw.rfind('.');
  std::string base;
  std::string extension;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto byte = static_cast<unsigned char>(raw[i]);
    char safe = IsRefusedInName(byte) || (byte == '.' && i != dot) ? '_' : raw[i];
    if (i == dot) continue;
    (dot != std::string_view::npos && i > dot ? extension : base) += safe;
  }
  // A leading dot leaves no base: ".profile" becomes "_.pro".
  if (base.empty()) base.push_back('_');
  if (base.size() > 8) base.resize(8);
  if (extension.size() > 3) extension.resize(3);
  std::string name = extension.empty() ? base : base + "." + extension;
  // Checked on the finished name, so "con.txt" becomes "_con.txt". The longest device name,
  // CLOCK$, has six characters, so the added '_' keeps the base within 8.
  if (IsDeviceName(name)) name.insert(name.begin(), '_');
  return name;
}

}  // namespace

std::string EscapeName(std::string_view storedName) {
  std::string out;
  for (std::size_t i = 0; i < storedName.size(); ++i) {
    auto byte = static_cast<unsigned char>(storedName[i]);
    if (IsControl(byte)) {
      out += "\\x";
      out += HexDigits[byte >> 4];
      out += HexDigits[byte & 0x0F];
    } else if (byte == '\\' && i + 1 < storedName.size() && storedName[i + 1] == 'x') {
      // A stored backslash followed by 'x' is doubled so that it cannot be taken for an escape
      // written above; other backslashes stay single.
      out += "\\\\";
    } else {
      out += archive::Cp1252ToUtf8(storedName.substr(i, 1));
    }
  }
  return out;
}

std::string LowerCp1252(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    // Capital and small letter are one byte each, so the length never changes: 0xC4 becomes 0xE4,
    // 0x8A becomes 0x9A, and 0x9F alone jumps to 0xFF. 0xD7 is the multiplication sign and has no
    // small form.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte + 32);
    else if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) c = static_cast<char>(byte + 32);
    else if (byte == 0x8A || byte == 0x8C || byte == 0x8E) c = static_cast<char>(byte + 16);
    else if (byte == 0x9F) c = static_cast<char>(0xFF);
  }
  return out;
}

std::string SafeRelativePath(std::string_view storedName, PathOptions options) {
  // A drive prefix ("C:") says where DOS would have put the file, never where we do.
  if (storedName.size() >= 2 && storedName[1] == ':') storedName.remove_prefix(2);
  std::vector<std::string> components;
  std::size_t start = 0;
  // `<=` lets an empty last piece or an empty name pass through once; `start` then becomes size +
  // 1 and ends the loop. "C:\..\dir/file.text" yields "dir\file.tex".
  while (start <= storedName.size()) {
    std::size_t end = storedName.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = storedName.size();
    std::string_view raw = storedName.substr(start, end - start);
    start = end + 1;
    if (raw.empty() || raw == "." || raw == "..") continue;
    std::string safe = SafeComponent(raw);
    if (!safe.empty()) components.push_back(std::move(safe));
  }
  // The last component that survived is kept, so "a\b\.." gives "b".
  if (options.junkPaths && components.size() > 1) components.erase(components.begin(), components.end() - 1);
  std::string path;
  for (const std::string& component : components) {
    if (!path.empty()) path += '\\';
    path += component;
  }
  if (path.empty()) path.push_back('_');
  return options.lowerCase ? LowerCp1252(path) : path;
}

bool IsDeviceName(std::string_view component) { return platform::IsDeviceName(component); }

bool IsDosName(std::string_view component) {
  constexpr std::string_view Allowed = "!#$%&'()-@^_`{}~";
  // The first dot splits the name here, so a second dot falls into the extension and is refused
  // below.
  std::size_t dot = component.find('.');
  std::string_view base = component.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (extension.find('.') != std::string_view::npos) return false;
  for (char c : component) {
    auto byte = static_cast<unsigned char>(c);
    bool letterOrDigit = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
    // Small letters pass, while blanks and the whole range 0x80-0x9F are refused, letters
    // included.
    if (c == '.' || letterOrDigit || byte >= 0xA0 || Allowed.find(c) != std::string_view::npos) continue;
    return false;
  }
  return !IsDeviceName(component);
}

}  // namespace arcv
