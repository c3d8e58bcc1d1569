// platform/win32/paths.cpp: DOS paths turned into Windows paths, the drive table and the
// character sets. DOS paths are OEM bytes, as DOS takes them: they widen with the OEM code page.
// Windows has one current directory; the current directory of every drive is kept in the
// backend's table, so that a path relative to another drive resolves as DOS resolves it.
// Each component is cut to 8.3 and checked by the same rules as on every backend, so a name
// that DOS would refuse never reaches Windows; long names are reached by their short forms.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/kernel.h"
#include "platform/win32/state.h"

namespace platform {
namespace {

// A forward slash does not count, so only two leading backslashes make a network path.
bool IsSeparator(char c) { return c == '\\'; }

std::string UpperOem(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return upper;
}

// A network path goes to Windows as written, with no cut to 8.3 and no drive. "\\SRV\PUB\A.TXT"
// gives the last name "A.TXT" and the parent "\\SRV\PUB". It is refused as a directory, since
// current directories are kept by drive letter.
DosError UncPath(const char* dosPath, PathUse use, WindowsPath& path) {
  if (use == PathUse::Directory) return DosPathNotFound;
  path = WindowsPath{};
  const std::size_t length = std::strlen(dosPath);
  path.wide = WideOfOem(dosPath, length);
  const char* last = std::strrchr(dosPath, '\\');
  path.lastName = last == nullptr ? std::string() : std::string(last + 1);
  path.parent = WideOfOem(dosPath, last == nullptr ? 0 : static_cast<std::size_t>(last - dosPath));
  return DosOk;
}

// A path below a mapped letter: its folder, then the names as ANSI bytes.
DosError MappedWindowsPath(const std::wstring& folder, const std::string& below, const std::string& last, bool keepLast,
                           bool isRoot, WindowsPath& path);

}  // namespace

// The first call measures and the second fills. The empty text is handled first, because
// MultiByteToWideChar treats a length of 0 as an error. A failed conversion gives an empty string.
std::wstring WideOfOem(const char* text, std::size_t length) {
  if (length == 0) return std::wstring();
  const int count = ::MultiByteToWideChar(CP_OEMCP, 0, text, static_cast<int>(length), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
  if (count > 0) ::MultiByteToWideChar(CP_OEMCP, 0, text, static_cast<int>(length), wide.data(), count);
  return wide;
}

bool OemOfWide(const wchar_t* text, std::string& oem) {
  ::BOOL usedDefault = FALSE;
  const int count = ::WideCharToMultiByte(CP_OEMCP, 0, text, -1, nullptr, 0, nullptr, &usedDefault);
  // False when a character has no place in the OEM code page and would have become the default
  // character, since such a name would no longer lead to the same file.
  if (count <= 0 || usedDefault) return false;
  oem.assign(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(CP_OEMCP, 0, text, -1, oem.data(), count, nullptr, &usedDefault);
  // The length of -1 made Windows count the closing zero too, so it is taken off again.
  oem.resize(static_cast<std::size_t>(count - 1));
  return !usedDefault;
}

bool ShortUpperAnsi(const char* ansiPath, std::span<char> dest) {
  if (dest.empty()) return false;
  const ::DWORD length = ::GetShortPathNameA(ansiPath, dest.data(), static_cast<::DWORD>(dest.size()));
  // When the buffer is too small, GetShortPathNameA returns the size it needs, not 0, so both
  // cases are failures. The caller then finds an empty string.
  if (length == 0 || length >= dest.size()) {
    dest[0] = '\0';
    return false;
  }
  ::CharUpperA(dest.data());
  return true;
}

// The pointer leads into the backend's table, so it is good only until the letter is mapped again
// or the machine is reset.
const std::wstring* MappedFolder(int drive) {
  if (drive < 0 || drive >= static_cast<int>(DriveCount)) return nullptr;
  const std::wstring& folder = Backend().mappedFolder[static_cast<std::size_t>(drive)];
  return folder.empty() ? nullptr : &folder;
}

// Names below a mapped folder widen with the fixed code page 1252, not with the OEM page that
// WideOfOem uses.
std::wstring WideOfAnsiName(const std::string& text) {
  if (text.empty()) return std::wstring();
  constexpr ::UINT Windows1252 = 1252;
  const int length = static_cast<int>(text.size());
  const int count = ::MultiByteToWideChar(Windows1252, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
  if (count > 0) ::MultiByteToWideChar(Windows1252, 0, text.data(), length, wide.data(), count);
  return wide;
}

bool DriveExists(int drive) {
  if (drive < 0 || drive >= static_cast<int>(DriveCount)) return false;
  // A mapped letter exists even where Windows has no such drive.
  if (MappedFolder(drive) != nullptr) return true;
  // Bit 0 stands for A:, so drive 2 tests the bit of C:.
  return (::GetLogicalDrives() >> drive & 1u) != 0;
}

// Takes the starting drive and directory from Windows, once. HostMapDrive calls it before it maps
// a letter; run afterwards, it could put Windows' directory in place of the root that the mapping
// has just set.
void KnowDrives() {
  BackendState& state = Backend();
  if (state.drivesKnown) return;
  // Set before the work, so an early return below is final and the table keeps its initial values.
  state.drivesKnown = true;
  wchar_t current[MAX_PATH] = {};
  wchar_t shortForm[MAX_PATH] = {};
  const ::DWORD length = ::GetCurrentDirectoryW(MAX_PATH, current);
  // A current directory on a network path has no colon in second place and gives no drive.
  if (length == 0 || length >= MAX_PATH || current[1] != L':') return;
  if (::GetShortPathNameW(current, shortForm, MAX_PATH) == 0) std::wcscpy(shortForm, current);
  std::string oem;
  if (!OemOfWide(shortForm, oem) || oem.size() < 3) return;
  const int drive = AnsiUpperChar(static_cast<unsigned char>(oem[0])) - 'A';
  if (drive < 0 || drive >= static_cast<int>(DriveCount)) return;
  state.currentDrive = static_cast<std::uint8_t>(drive);
  // "C:\WORK\SUB" leaves "WORK\SUB", and the root "C:\" leaves the empty string. The table holds
  // directories without drive or outer backslashes.
  std::string below = UpperOem(oem.substr(3));
  while (!below.empty() && below.back() == '\\') below.pop_back();
  // A directory over the limit is not taken over, though the drive already is.
  if (below.size() <= CurrentDirectoryLimit) state.currentDirectory[static_cast<std::size_t>(drive)] = below;
}

// Finds the drive, folds "." and ".." away, cuts each remaining name to 8.3 and then builds the
// wide path, by MappedWindowsPath for a mapped letter. The components "WORK", "..", "A.TXT" on C:
// become "C:\A.TXT". Nothing here checks that the file exists.
DosError ToWindowsPath(const char* dosPath, PathUse use, WindowsPath& path) {
  if (dosPath == nullptr) return DosPathNotFound;
  if (IsSeparator(dosPath[0]) && IsSeparator(dosPath[1])) return UncPath(dosPath, use, path);
  KnowDrives();
  BackendState& state = Backend();
  path = WindowsPath{};
  int drive = state.currentDrive;
  const char* rest = dosPath;
  if (dosPath[0] != '\0' && dosPath[1] == ':') {
    // A character before 'A' gives a negative number, which DriveExists refuses, so the table is
    // not indexed with it.
    drive = AnsiUpperChar(static_cast<unsigned char>(dosPath[0])) - 'A';
    rest = dosPath + 2;
  }
  if (!DriveExists(drive)) return DosPathNotFound;
  path.drive = drive;
  std::vector<std::string> raw;
  SplitDosComponents(state.currentDirectory[static_cast<std::size_t>(drive)], rest, raw);
  std::string last = raw.empty() ? std::string() : raw.back();
  // The last part of a pattern may hold wildcards, so it is set aside uncut and handed on as
  // written in lastName.
  const bool keepLast = use == PathUse::Pattern && !raw.empty();
  if (keepLast) raw.pop_back();
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::string& part = raw[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." does nothing, which also keeps a path on a mapped letter inside its
      // folder.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    std::string name;
    const bool isLast = i + 1 == raw.size() && !keepLast;
    // A bad last name means no such file, a bad name before it no such path. For a pattern all the
    // names left here are directories, so the answer is always the path error.
    if (!CutToDosName(part, name)) return isLast ? DosFileNotFound : DosPathNotFound;
    parts.push_back(name);  // created as written: Windows keeps the case
  }
  std::string windowsPath(1, static_cast<char>('A' + drive));
  windowsPath += ":";
  std::string below;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) below += '\\';
    below += parts[i];
  }
  if (const std::wstring* folder = MappedFolder(drive); folder != nullptr) {
    return MappedWindowsPath(*folder, below, keepLast ? last : std::string(), keepLast, parts.empty(), path);
  }
  if (keepLast) {
    path.lastName = last;
    // For a pattern this is the directory to search; in the other case below it holds the last
    // name as well.
    path.dosDirectory = UpperOem(below);
    path.parent = WideOfOem((windowsPath + "\\" + below).c_str(), windowsPath.size() + 1 + below.size());
    path.wide = path.parent;
    return DosOk;
  }
  path.isRoot = parts.empty();
  path.dosDirectory = UpperOem(below);
  path.lastName = parts.empty() ? std::string() : parts.back();
  const std::string full = windowsPath + "\\" + below;
  path.wide = WideOfOem(full.c_str(), full.size());
  const std::size_t cut = full.rfind('\\');
  // The root keeps its backslash: "C:\A.TXT" is cut at 2 and has the parent "C:\", while
  // "C:\DIR\A.TXT" is cut at 6 and has "C:\DIR".
  const std::string parent = full.substr(0, cut == 2 ? 3 : cut);
  path.parent = WideOfOem(parent.c_str(), parent.size());
  return DosOk;
}

namespace {

// A link or junction below a mapped folder could lead outside it: a path through one (or to
// one) is refused, as the POSIX backend refuses symbolic links on the way. What does not exist
// yet is no link.
DosError RefuseLinksBelow(const std::wstring& folder, const std::string& below) {
  // Tests each step on the way: "A\B" checks the folder with "A" and then with "A\B". The mapped
  // folder itself is not tested.
  std::wstring path = folder;
  std::size_t start = 0;
  while (start < below.size()) {
    // After the last name find gives npos, which min turns into the end of the text.
    const std::size_t end = std::min(below.find('\\', start), below.size());
    path += L"\\" + WideOfAnsiName(below.substr(start, end - start));
    const ::DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return DosOk;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return DosAccessDenied;
    start = end + 1;
  }
  return DosOk;
}

DosError MappedWindowsPath(const std::wstring& folder, const std::string& below, const std::string& last, bool keepLast,
                           bool isRoot, WindowsPath& path) {
  if (const DosError linked = RefuseLinksBelow(folder, below); linked != DosOk) return linked;
  const std::wstring full = below.empty() ? folder : folder + L"\\" + WideOfAnsiName(below);
  path.dosDirectory = UpperOem(below);
  if (keepLast) {
    path.lastName = last;
    path.parent = full;
    path.wide = full;
    return DosOk;
  }
  path.isRoot = isRoot;
  // "DIR\A.TXT" is cut at 3: the last name is "A.TXT" and the parent the folder with "DIR". With
  // no backslash the whole text is the name and the parent is the mapped folder, which is also the
  // root's own parent.
  const std::size_t cut = below.rfind('\\');
  path.lastName = isRoot ? std::string() : below.substr(cut == std::string::npos ? 0 : cut + 1);
  path.wide = full;
  path.parent = isRoot                     ? folder
                : cut == std::string::npos ? folder
                                           : folder + L"\\" + WideOfAnsiName(below.substr(0, cut));
  return DosOk;
}

}  // namespace

}  // namespace platform
