// platform/dos_names.h: the DOS rules for names that every backend applies alike: which bytes a
// name may hold, the 8.3 form, the cut DOS makes of a longer component, and the match of a name
// against a search pattern in the 11-character form of DOS's directory search, the split of a
// path into its components, and the drive a local device name stands for.
// Pure functions on Windows-1252 / OEM bytes; upper case comes from AnsiUpperChar.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True for a byte DOS accepts in a name (not a blank or control byte, none of "*+,/:;<=>?[\]|).
[[nodiscard]] bool IsNameCharacter(unsigned char c);
// True for a name in 8.3 form (or "." / ".."), any case.
[[nodiscard]] bool IsDosName(std::string_view name);
// True for a component whose base (before its first dot, trailing blanks cut, any case) names a
// DOS or Windows device: CON, NUL, AUX, PRN, CLOCK$, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9 (and
// COM or LPT with a superscript 1, 2 or 3). DOS and Windows answer such a name, with any
// extension and in any directory, with the device instead of a file.
[[nodiscard]] bool IsDeviceName(std::string_view component);
// Cuts a component as DOS does (8 before the dot, 3 after) into `name`; false when the result
// is no valid 8.3 name.
[[nodiscard]] bool CutToDosName(std::string_view component, std::string& name);

// The 11-character form of a name or pattern (8 base, 3 extension, blank-padded, upper case);
// '*' fills the rest of its field with '?'. "." and ".." stand as themselves.
using FcbName = std::array<char, 11>;
[[nodiscard]] FcbName FcbForm(std::string_view name);
// True when every position of the pattern is '?' or equals the name's.
[[nodiscard]] bool FcbMatches(const FcbName& pattern, const FcbName& name);

// The components of a DOS path after its drive, as written (empty, "." and ".." kept): the
// drive's current directory (components joined by '\\') first when `rest` does not start at the
// root, then the components of `rest`, split at each '\\'. A trailing '\\' gives a last empty one.
void SplitDosComponents(std::string_view currentDirectory, const char* rest, std::vector<std::string>& components);

// The drive index (0 = A) of a local device name "X:" (either case, nothing after the colon), as
// the network services take it; -1 for any other name or nullptr.
[[nodiscard]] int DriveOfLocalName(const char* localName);

}  // namespace platform
