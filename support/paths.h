// support/paths.h: path strings (join, split, probe), directory chains, fresh 8.3 names, and the
// DOS path and directory services they rest on (expansion, search, make/remove/change).
// No operation allocates or keeps state; the ones that touch the disk report through
// LastDosError (support/file.h). Every writer takes its destination's capacity: a result that
// would not fit is refused (nullptr, destination unchanged) unless a fixed cut is documented.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/dos.h"
#include "support/status.h"

namespace support {

inline constexpr std::size_t PathCapacity = 256;  // 255 characters and the terminator
using PathBuffer = std::array<char, PathCapacity>;
inline constexpr std::size_t ExpandedPathLimit = 79;   // ExpandFullPath's cut
inline constexpr std::size_t DirectoryPartLimit = 67;  // CopyDirectoryPart's cut
inline constexpr std::size_t BaseNameLimit = 8;        // CopyBaseName's cut

enum class Probe : std::int16_t { PathMissing = -1, PathIsFile = 0, PathIsDirectory = 1 };

using FindRecord = platform::FindRecord;

// ---- Strings --------------------------------------------------------------------------------
// Appends a name to a directory with one backslash between them (one leading backslash of the
// name is dropped). Returns the directory, or nullptr (directory unchanged) when the result
// would not fit the span.
char* JoinPath(std::span<char> directory, const char* name);
// Removes one trailing backslash, except from a lone backslash and a drive root (X:\).
char* RemoveTrailingBackslash(char* path);
// Just after the last backslash, else after the last colon, else 0.
[[nodiscard]] std::size_t NamePosition(const char* path);
// The first '.' at or after NamePosition, else the terminator's position.
[[nodiscard]] std::size_t ExtensionPosition(const char* path);
// Copies from NamePosition / ExtensionPosition to the end; nullptr (dest unchanged) when it
// does not fit.
char* CopyNamePart(std::span<char> dest, const char* path);
char* CopyExtension(std::span<char> dest, const char* path);
// Copies the directory part, cut to 67 characters (and to the span); dest may be path itself.
char* CopyDirectoryPart(std::span<char> dest, const char* path);
// Copies the base name, cut to 8 characters (and to the span).
char* CopyBaseName(std::span<char> dest, const char* path);
// True when the file-name part holds '*' or '?'.
[[nodiscard]] bool HasWildcard(const char* path);
// Four / eight upper-case hexadecimal digits; nullptr (dest unchanged) when dest is too short.
char* FormatHexWord(std::span<char> dest, std::uint16_t value);
char* FormatHexLong(std::span<char> dest, std::uint32_t value);

// ---- Platform path and directory services -----------------------------------------------------
// The full upper-case form X:\... of a path, cut to 79 characters (and to the span): drive,
// current directory, components cut to 8.3, "." and ".." resolved. Touches no error state.
char* ExpandFullPath(std::span<char> dest, const char* path);
// Find first (into `record`, made the transfer area) / find next; LastDosError = 0 or the code.
Status SearchFirst(const char* pattern, std::uint8_t attributeMask, FindRecord& record);
Status SearchNext(FindRecord& record);
Status DosMakeDirectory(const char* path);
Status DosRemoveDirectory(const char* path);
// Selects the drive of "X:..." (15 when it does not exist) and changes to the directory.
Status ChangeDriveAndDirectory(const char* path);

// ---- Directory utilities ------------------------------------------------------------------------
// PathMissing with LastDosError 3 also for a path whose full form exceeds 79 characters (its
// cut form would name something else; a trailing backslash as the 80th character does not count).
[[nodiscard]] Probe ProbePath(const char* path);
// 0 when made or already there; 3 for the root of a missing drive or a path whose full form
// exceeds 79 characters (nothing is made); else the first failing make-directory's code.
// Directories made before a failure stay.
Status MakeDirectoryChain(const char* path);
// Writes "XXXXXXXX.EXT" from the clock at the start of dest; nullptr (dest unchanged) when it
// does not fit.
char* MakeUniqueName(std::span<char> dest, const char* extension);
// Deletes the files of a directory and then removes it; what cannot go stays. An empty path, a
// drive root, and a path the services would cut to another one (over 79 characters) are left alone.
void EmptyAndRemoveDirectory(const char* directory);

}  // namespace support
