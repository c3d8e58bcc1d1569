// arcv/terminal/member_names: what arcv does with member names, which come from the archive and are hostile:
// escaping for a listing or an error line, Windows-1252 to UTF-8 for JSON, the safe relative
// output path under the extraction folder, and the DOS 8.3 names that `arcv create` stores.
// Pure functions over strings; no file is touched here.
#pragma once

#include <string>
#include <string_view>

#include "archive/name_text.h"

namespace arcv {

// The name as a person may see it on a terminal: Windows-1252 letters in UTF-8, every control
// byte (below 0x20, 0x7F, and the bytes 0x80-0x9F that have no letter) as \xNN, and a
// backslash that would read as such an escape ("\x") doubled.
std::string EscapeName(std::string_view storedName);

// Windows-1252 and UTF-8 (the archive module's rules).
using archive::Cp1252ToUtf8;
using archive::Utf8ToCp1252;

struct PathOptions {
  bool junkPaths = false;  // keep only the last component
  bool lowerCase = false;  // 'A'..'Z' and Windows-1252 capitals to lower case
};

// The output path of a stored name, relative to the extraction folder, with backslashes:
// drive prefixes, empty, "." and ".." components are dropped; '/' separates as '\' does;
// each component becomes a DOS 8.3 name, as the emulated machine stores names: trailing dots
// and blanks cut, blanks, control bytes and the characters DOS refuses as '_', the last dot
// before an extension cut to 3 (other dots '_'), the base cut to 8, and a base that names a
// DOS device (CON, NUL, AUX, PRN, COM1-9, LPT1-9, CLOCK$) behind a '_'. Never empty: a name
// that leaves nothing becomes "_".
std::string SafeRelativePath(std::string_view storedName, PathOptions options);

// True when the base of `component` (before its first dot, trailing blanks cut, any case)
// names a DOS device: CON, NUL, AUX, PRN, COM1-9, LPT1-9, CLOCK$.
[[nodiscard]] bool IsDeviceName(std::string_view component);

// True when `component` (Windows-1252 bytes) is a valid DOS 8.3 file name that names no device.
[[nodiscard]] bool IsDosName(std::string_view component);

// Upper to lower case for 'A'..'Z' and the Windows-1252 capitals.
std::string LowerCp1252(std::string_view bytes);

}  // namespace arcv
