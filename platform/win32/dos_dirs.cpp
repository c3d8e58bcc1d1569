// platform/win32/dos_dirs.cpp: the DOS disk and directory services over Windows: current disk
// (a table of 26 drives, Windows' own current directory set for the current drive only), make,
// remove and change directory, current directory, find first / find next, date and time.
// A search lists the folder with FindFirstFileW over dir\* when it starts and matches each
// entry's 8.3 name with the DOS matcher (Windows' own patterns are not DOS's); it answers 18
// where Windows would answer 2, and walks its matches forward in the search table of
// platform/dos_search.h, as the host's search does.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/dos_search.h"
#include "platform/kernel.h"
#include "platform/win32/state.h"

namespace platform {
namespace {

// A listed name in the OEM set, as the DOS paths that reach Windows widen: through the OEM code
// page alone, so that the name found widens back to the very entry (a delete of what a search
// found hits that file). Only A-Z are upper-cased, on the OEM bytes: an upper case of the wide
// form could land on a character that has no OEM byte, or on another byte than the name's.
bool OemNameOf(const wchar_t* wide, std::string& name) {
  if (!OemOfWide(wide, name)) return false;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return IsDosName(name);
}

// The DOS name of a listed entry: its own name when that is 8.3, else its short name; false
// when it has neither in the OEM set.
bool DosNameOf(const ::WIN32_FIND_DATAW& entry, std::string& name) {
  if (OemNameOf(entry.cFileName, name)) return true;
  return entry.cAlternateFileName[0] != L'\0' && OemNameOf(entry.cAlternateFileName, name);
}

DosError CollectMatches(const WindowsPath& where, std::uint8_t mask, std::vector<SearchMatch>& matches) {
  if (mask == AttrVolumeLabel) return DosOk;  // volume labels are not listed
  const FcbName pattern = FcbForm(where.lastName);
  const bool atRoot = where.dosDirectory.empty() && where.drive >= 0;
  std::wstring listing = where.parent;
  if (listing.empty() || listing.back() != L'\\') listing += L'\\';
  listing += L'*';
  ::WIN32_FIND_DATAW entry{};
  const ::HANDLE find = ::FindFirstFileW(listing.c_str(), &entry);
  if (find == InvalidWindowsHandle) {
    const ::DWORD error = ::GetLastError();
    // An empty drive root lists nothing; a missing folder is a missing path.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? DosOk
           : error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY   ? DosPathNotFound
                                                                         : DosErrorOf(error);
  }
  do {
    std::string name;
    if (!DosNameOf(entry, name)) continue;
    const bool dotEntry = name == "." || name == "..";
    if (dotEntry && atRoot) continue;
    if (!FcbMatches(pattern, FcbForm(name))) continue;
    SearchMatch match{};
    match.attribute =
        dotEntry ? AttrDirectory
                 : static_cast<std::uint8_t>(entry.dwFileAttributes &
                                             (AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory | AttrArchive));
    if (!AttributesSelected(match.attribute, mask)) continue;
    ::FILETIME local{};
    ::WORD date = 0, time = 0;
    if (::FileTimeToLocalFileTime(&entry.ftLastWriteTime, &local)) (void)::FileTimeToDosDateTime(&local, &date, &time);
    match.time = time;
    match.date = date;
    match.size = (match.attribute & AttrDirectory) != 0 ? 0 : static_cast<std::uint32_t>(entry.nFileSizeLow);
    std::memcpy(match.name.data(), name.c_str(), name.size() + 1);
    matches.push_back(match);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  SortMatches(matches);
  return DosOk;
}

bool IsCurrentDirectoryOfItsDrive(const WindowsPath& target) {
  return Backend().currentDirectory[static_cast<std::size_t>(target.drive)] == target.dosDirectory;
}

DosError DirectoryTarget(const char* path, WindowsPath& target) {
  const DosError error = ToWindowsPath(path, PathUse::Directory, target);
  return error == DosFileNotFound ? DosPathNotFound : error;
}

bool IsDirectoryPath(const std::wstring& path) {
  const ::DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring RootedPath(int drive, const std::string& below) {
  const std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\" + below;
  return WideOfOem(path.c_str(), path.size());
}

}  // namespace

// ---- 0Eh, 19h disks -------------------------------------------------------------------------------
std::uint8_t DosSelectDisk(std::uint8_t drive) {
  KnowDrives();
  BackendState& state = Backend();
  if (drive < DriveCount && DriveExists(drive)) {
    state.currentDrive = drive;
    (void)::SetCurrentDirectoryW(RootedPath(drive, state.currentDirectory[drive]).c_str());
  }
  return static_cast<std::uint8_t>(DriveCount);
}

std::uint8_t DosCurrentDisk() {
  KnowDrives();
  return Backend().currentDrive;
}

// ---- 39h make directory ---------------------------------------------------------------------------
DosError DosMakeDir(const char* path) {
  WindowsPath target;
  if (const DosError error = DirectoryTarget(path, target); error != DosOk) return error;
  if (target.isRoot) return DosAccessDenied;
  return ::CreateDirectoryW(target.wide.c_str(), nullptr) ? DosOk : LastWindowsError();
}

// ---- 3Ah remove directory -------------------------------------------------------------------------
DosError DosRemoveDir(const char* path) {
  WindowsPath target;
  if (const DosError error = DirectoryTarget(path, target); error != DosOk) return error;
  if (!IsDirectoryPath(target.wide)) return DosPathNotFound;
  if (target.isRoot) return DosAccessDenied;
  // Windows answers 32 for a directory that is some process's current one: DOS says 16.
  if (IsCurrentDirectoryOfItsDrive(target)) return DosCurrentDirectory;
  return ::RemoveDirectoryW(target.wide.c_str()) ? DosOk : LastWindowsError();
}

// ---- 3Bh change directory -------------------------------------------------------------------------
DosError DosChangeDir(const char* path) {
  WindowsPath target;
  if (const DosError error = DirectoryTarget(path, target); error != DosOk) return error;
  if (!IsDirectoryPath(target.wide)) return DosPathNotFound;
  if (target.dosDirectory.size() > CurrentDirectoryLimit) return DosPathNotFound;
  BackendState& state = Backend();
  state.currentDirectory[static_cast<std::size_t>(target.drive)] = target.dosDirectory;
  if (target.drive == state.currentDrive) (void)::SetCurrentDirectoryW(target.wide.c_str());
  return DosOk;
}

// ---- 47h current directory ------------------------------------------------------------------------
DosError DosGetCurrentDir(std::uint8_t drive, char (&directory)[65]) {
  KnowDrives();
  const BackendState& state = Backend();
  const std::size_t index = drive == 0 ? state.currentDrive : static_cast<std::size_t>(drive - 1);
  if (index >= DriveCount || !DriveExists(static_cast<int>(index))) return DosInvalidDrive;
  const std::string& current = state.currentDirectory[index];
  const std::size_t length = std::min(current.size(), sizeof directory - 1);
  std::memcpy(directory, current.data(), length);
  directory[length] = '\0';
  return DosOk;
}

// ---- 1Ah, 2Fh transfer area -----------------------------------------------------------------------
void DosSetTransferArea(FindRecord* record) {
  Backend().transferArea = record != nullptr ? record : &Backend().defaultTransferArea;
}

FindRecord* DosTransferArea() { return Backend().transferArea; }

// ---- 4Eh find first -------------------------------------------------------------------------------
DosError DosFindFirst(const char* pattern, std::uint8_t attributeMask) {
  FindRecord& record = *Backend().transferArea;
  WindowsPath where;
  const DosError error = ToWindowsPath(pattern, PathUse::Pattern, where);
  SearchEntry& search = TakeSearchSlot(Backend().searches, record);
  if (error != DosOk) return error;
  if (const DosError collected = CollectMatches(where, attributeMask, search.matches); collected != DosOk) {
    search = SearchEntry{};
    return collected;
  }
  return StartSearch(Backend().searches, search, record);
}

// ---- 4Fh find next --------------------------------------------------------------------------------
DosError DosFindNext() { return ContinueSearch(Backend().searches, *Backend().transferArea); }

// ---- 2Ah, 2Ch date and time -------------------------------------------------------------------------
DosDate DosGetDate() {
  ::SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return DosDate{now.wYear, static_cast<std::uint8_t>(now.wMonth), static_cast<std::uint8_t>(now.wDay),
                 static_cast<std::uint8_t>(now.wDayOfWeek)};
}

DosTime DosGetTime() {
  ::SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return DosTime{static_cast<std::uint8_t>(now.wHour), static_cast<std::uint8_t>(now.wMinute),
                 static_cast<std::uint8_t>(now.wSecond), static_cast<std::uint8_t>(now.wMilliseconds / 10)};
}

}  // namespace platform
