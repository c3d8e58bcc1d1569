// support/directories.cpp: the path and directory services over DOS (expansion, search, make,
// remove and change directory) and the utilities built on them (probe, directory chain, fresh
// name, empty-and-remove). The only state touched is process-wide: LastDosError, the transfer
// area, the current drive and the error mode.
#include <array>
#include <cstring>

#include "platform/dos.h"
#include "platform/kernel.h"
#include "support/oem_path.h"
#include "support/file.h"
#include "support/paths.h"

namespace support {
namespace {

Status Store(platform::DosError error) {
  LastDosError = error;
  return error;
}

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The expansion's working text: generous enough that only inputs of several hundred
// characters are cut (safely) before the 79-character result is taken from it.
struct Expansion {
  std::array<char, 2 * PathCapacity> text{};
  std::size_t length = 0;

  void Put(char c) {
    if (length + 1 < text.size()) text[length++] = c;
  }
  bool EndsWith(const char* tail) const {
    const std::size_t n = std::strlen(tail);
    return length >= n && std::memcmp(text.data() + length - n, tail, n) == 0;
  }
  // Drops "\." or "\.." just written; after "\.." also the parent, unless at the drive.
  void ResolveComponent() {
    if (EndsWith("\\.")) {
      length -= 2;
    } else if (EndsWith("\\..")) {
      length -= 3;
      if (length > 0 && text[length - 1] != ':') {
        while (length > 0 && text[length - 1] != '\\') --length;
        if (length > 0) --length;
      }
    }
  }
};

// Writes the current directory of a drive letter (and a backslash) when it is not the root.
void PutCurrentDirectory(Expansion& out, char drive) {
  if (drive < 'A' || drive > 'Z') return;
  char directory[65];
  if (platform::DosGetCurrentDir(static_cast<std::uint8_t>(drive - 'A' + 1), directory) != platform::DosOk) return;
  if (directory[0] == '\0') return;
  platform::OemToAnsi(directory, directory);
  for (const char* c = directory; *c != '\0'; ++c) out.Put(*c);
  out.Put('\\');
}

bool IsDriveRoot(const char* path) { return path[0] != '\0' && std::strcmp(path + 1, ":\\") == 0; }

// The full form of a path before the 79-character cut.
void Expand(Expansion& out, const char* path) {
  char drive = 0;
  const char* rest = path;
  if (path[0] != '\0' && path[1] == ':') {
    drive = UpperLetter(path[0]);
    rest = path + 2;
  } else {
    drive = static_cast<char>('A' + platform::DosCurrentDisk());
  }
  out.Put(drive);
  out.Put(':');
  if (rest[0] != '\\') {
    out.Put('\\');
    PutCurrentDirectory(out, drive);
  }
  int count = 8;  // characters still taken in this component before (8) or after (3) a dot
  for (const char* c = rest; *c != '\0'; ++c) {
    if (*c == '\\') {
      out.ResolveComponent();
      out.Put('\\');
      count = 8;
    } else if (*c == '.') {
      out.Put('.');
      count = 3;
    } else if (count > 0) {
      out.Put(*c);
      --count;
    }
  }
  out.ResolveComponent();
  if (out.length > 0 && out.text[out.length - 1] == ':') out.Put('\\');
}

// True when cutting a text to 79 characters makes it name another file or folder. A trailing
// backslash alone past the cut changes nothing: the name ends there either way.
bool CutRenames(const char* text, std::size_t length) {
  return length > ExpandedPathLimit && !(length == ExpandedPathLimit + 1 && text[ExpandedPathLimit] == '\\');
}

// True when the full form of a path is longer than the expansion keeps and its cut form names
// another file or folder, so nothing may be probed or made for it.
bool ExpansionIsCut(const char* path) {
  Expansion out;
  Expand(out, path);
  return CutRenames(out.text.data(), out.length);
}

}  // namespace

char* ExpandFullPath(std::span<char> dest, const char* path) {
  if (dest.empty()) return nullptr;
  Expansion out;
  Expand(out, path);
  std::size_t length = out.length < ExpandedPathLimit ? out.length : ExpandedPathLimit;
  if (length > dest.size() - 1) length = dest.size() - 1;
  std::memcpy(dest.data(), out.text.data(), length);
  dest[length] = '\0';
  platform::AnsiUpper(dest.data());
  return dest.data();
}

Status SearchFirst(const char* pattern, std::uint8_t attributeMask, FindRecord& record) {
  OemPath oemPath;
  ToOemPath(oemPath, pattern);
  platform::DosSetTransferArea(&record);
  const platform::DosError error = platform::DosFindFirst(oemPath.data(), attributeMask);
  if (error == platform::DosOk) platform::OemToAnsi(record.name, record.name);
  return Store(error);
}

Status SearchNext(FindRecord& record) {
  platform::DosSetTransferArea(&record);
  const platform::DosError error = platform::DosFindNext();
  if (error == platform::DosOk) platform::OemToAnsi(record.name, record.name);
  return Store(error);
}

Status DosMakeDirectory(const char* path) {
  OemPath oemPath;
  ToOemPath(oemPath, path);
  return Store(platform::DosMakeDir(oemPath.data()));
}

Status DosRemoveDirectory(const char* path) {
  OemPath oemPath;
  ToOemPath(oemPath, path);
  return Store(platform::DosRemoveDir(oemPath.data()));
}

Status ChangeDriveAndDirectory(const char* path) {
  if (path[0] == '\0') return Store(platform::DosOk);
  OemPath oemPath;
  ToOemPath(oemPath, path);
  if (oemPath[1] == ':') {
    const char letter = UpperLetter(oemPath[0]);
    const int asked = letter - 'A';
    platform::DosSelectDisk(static_cast<std::uint8_t>(asked));
    if (platform::DosCurrentDisk() != asked) return Store(platform::DosInvalidDrive);
    if (oemPath[2] == '\0') return Store(platform::DosOk);
  }
  return Store(platform::DosChangeDir(oemPath.data()));
}

Probe ProbePath(const char* path) {
  LastDosError = 0;
  std::array<char, ExpandedPathLimit + 1> expanded;
  const std::uint16_t previousMode = platform::SetErrorMode(platform::SemFailCriticalErrors);
  ExpandFullPath(expanded, path);
  platform::SetErrorMode(previousMode);
  if (!DriveIsValid(expanded[0])) {
    LastDosError = platform::DosInvalidDrive;
    return Probe::PathMissing;
  }
  if (IsDriveRoot(expanded.data())) return Probe::PathIsDirectory;
  if (ExpansionIsCut(path)) {
    LastDosError = platform::DosPathNotFound;
    return Probe::PathMissing;
  }
  RemoveTrailingBackslash(expanded.data());
  FindRecord record{};
  if (SearchFirst(expanded.data(), 0x37, record) == platform::DosOk) {
    const bool directory = (record.attribute & platform::AttrDirectory) != 0;
    return directory && !HasWildcard(expanded.data()) ? Probe::PathIsDirectory : Probe::PathIsFile;
  }
  if (LastDosError == platform::DosNoMoreFiles) {
    const std::size_t length = std::strlen(path);
    const bool endsWithBackslash = length > 0 && path[length - 1] == '\\';
    LastDosError = endsWithBackslash ? platform::DosPathNotFound : platform::DosFileNotFound;
  }
  return Probe::PathMissing;
}

Status MakeDirectoryChain(const char* path) {
  if (ProbePath(path) == Probe::PathIsDirectory) return 0;
  PathBuffer chain;
  ExpandFullPath(chain, path);
  RemoveTrailingBackslash(chain.data());
  // LastDosError stays as the probe left it (15 for the root of a missing drive).
  if (std::strlen(chain.data()) < 4 || ExpansionIsCut(path)) return platform::DosPathNotFound;
  std::size_t scan = 3;
  for (;;) {
    char* backslash = std::strchr(chain.data() + scan, '\\');
    if (backslash != nullptr) *backslash = '\0';
    if (ProbePath(chain.data()) != Probe::PathIsDirectory) {
      (void)DosMakeDirectory(chain.data());
      if (LastDosError != 0) return LastDosError;
    }
    if (backslash == nullptr) return 0;
    *backslash = '\\';
    scan = static_cast<std::size_t>(backslash - chain.data()) + 1;
  }
}

char* MakeUniqueName(std::span<char> dest, const char* extension) {
  const std::size_t extensionLength = std::strlen(extension);
  if (dest.size() < 8 + 1 + extensionLength + 1) return nullptr;
  const platform::DosDate date = platform::DosGetDate();
  const platform::DosTime time = platform::DosGetTime();
  const auto a = static_cast<std::uint16_t>((time.second + date.month) * 256 + date.day + time.hundredths);
  const auto b = static_cast<std::uint16_t>(time.hour * 256 + date.year + time.minute);
  const auto t1 = static_cast<std::uint16_t>(platform::GetCurrentTime());
  const auto t2 = static_cast<std::uint16_t>(platform::GetCurrentTime());
  const std::uint32_t value = static_cast<std::uint32_t>(a ^ t2) << 16 | static_cast<std::uint16_t>(b ^ t1);
  (void)FormatHexLong(dest, value);
  dest[8] = '.';
  std::memcpy(dest.data() + 9, extension, extensionLength + 1);
  return dest.data();
}

void EmptyAndRemoveDirectory(const char* directory) {
  // Emptying the root of a drive would delete every file on it: never meant, so refused. The
  // test is on the folder the entries' paths name (the directory joined with nothing), since
  // JoinPath makes "C:" the root while DOS reads it as the drive's current directory.
  if (directory[0] == '\0') return;
  PathBuffer entry{};
  const std::size_t directoryLength = std::strlen(directory);
  // The directory services cut a path to 79 characters: the removal would hit another folder.
  if (directoryLength >= entry.size() || CutRenames(directory, directoryLength)) return;
  std::memcpy(entry.data(), directory, directoryLength + 1);
  if (JoinPath(entry, "") == nullptr) return;
  std::array<char, ExpandedPathLimit + 1> expanded;
  ExpandFullPath(expanded, entry.data());
  if (IsDriveRoot(expanded.data())) return;
  entry[directoryLength] = '\0';
  if (JoinPath(entry, "*.*") == nullptr) return;
  FindRecord record{};
  (void)SearchFirst(entry.data(), 0x3F, record);
  while (LastDosError == 0) {
    entry[directoryLength] = '\0';
    if (JoinPath(entry, record.name) != nullptr) (void)FileDelete(entry.data());
    (void)SearchNext(record);
  }
  (void)DosRemoveDirectory(directory);
}

}  // namespace support
