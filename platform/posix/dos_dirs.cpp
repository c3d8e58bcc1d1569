// platform/posix/dos_dirs.cpp: the DOS disk and directory services over POSIX: current disk, make,
// remove and change directory, current directory, and find first / find next.
// A search takes its matches when it starts (a snapshot of the folder) and walks them forward,
// in the search table of platform/dos_search.h. Host entries with no 8.3 form, and symbolic
// links, are not seen by a search.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/dos_search.h"
#include "platform/kernel.h"
#include "platform/posix/state.h"

namespace platform {
namespace {

// The host names a search looks at: for a pattern without wildcards only the entries of that
// one name, from what is known of the folder (no reading of a large folder to find one name);
// else every entry of the folder, read through the held folder.
DosError CandidateNames(const Resolved& where, const FcbName& pattern, std::vector<std::string>& names) {
  const bool wildcards = std::find(pattern.begin(), pattern.end(), '?') != pattern.end();
  const FolderStamp stamp = where.folderStamp.valid ? where.folderStamp : StampOf(where.folder);
  if (!wildcards && pattern[0] != '.' && NamesOfForm(where.folder, stamp, pattern, names)) return DosOk;
  const int listing = openat(where.folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = listing < 0 ? nullptr : fdopendir(listing);
  if (directory == nullptr) {
    const int error = errno;
    if (listing >= 0) close(listing);
    return DosErrorFromErrno(error, HostCall::ReadDir);
  }
  while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
  closedir(directory);
  return DosOk;
}

DosError CollectMatches(const Resolved& where, std::uint8_t mask, std::vector<SearchMatch>& matches) {
  if (mask == AttrVolumeLabel) return DosOk;  // the host has no volume labels
  const FcbName pattern = FcbForm(where.lastName);
  if (Faulted(HostCall::ReadDir)) return DosErrorFromErrno(errno, HostCall::ReadDir);
  std::vector<std::string> names;
  if (const DosError error = CandidateNames(where, pattern, names); error != DosOk) return error;
  const bool atRoot = where.parent == where.root;
  std::string ansi;
  for (const std::string& name : names) {
    if (!Utf8ToAnsi(name.c_str(), ansi) || !IsDosName(ansi)) continue;
    const bool dotEntry = ansi == "." || ansi == "..";
    if (dotEntry && atRoot) continue;
    const std::string upper = UpperAnsi(ansi);
    if (!FcbMatches(pattern, FcbForm(upper))) continue;
    struct stat status {};
    if (fstatat(where.folder.Descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(status.st_mode)) {
      continue;
    }
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) continue;
    const std::string hostPath = EntryPathOf(where.folder, name, where.parent + "/" + name);
    SearchMatch match;
    match.attribute = dotEntry ? AttrDirectory : ReadAttributes(hostPath, status);
    if (!AttributesSelected(match.attribute, mask)) continue;
    DosDateTimeOf(status.st_mtime, match.time, match.date);
    match.size = S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint32_t>(status.st_size);
    std::memcpy(match.name.data(), upper.c_str(), upper.size() + 1);
    matches.push_back(match);
  }
  SortMatches(matches);
  return DosOk;
}

// A drive at its root counts too: its folder may be a directory of another drive.
bool IsCurrentDirectoryOfAnyDrive(const std::string& hostPath) {
  for (std::size_t drive = 0; drive < DriveCount; ++drive) {
    const DriveEntry& entry = Backend().drives[drive];
    if (!entry.mapped) continue;
    Resolved current;
    const std::string dosPath = std::string(1, static_cast<char>('A' + drive)) + ":\\" + entry.currentDirectory;
    if (Resolve(dosPath.c_str(), current, false) == DosOk && current.hostPath == hostPath) return true;
  }
  return false;
}

DosError DirectoryTarget(const char* path, Resolved& target) {
  const DosError error = Resolve(path, target, false);
  return error == DosFileNotFound ? DosPathNotFound : error;
}

}  // namespace

// ---- 0Eh, 19h disks -------------------------------------------------------------------------------
std::uint8_t DosSelectDisk(std::uint8_t drive) {
  if (drive < DriveCount && Backend().drives[drive].mapped) Backend().currentDrive = drive;
  return static_cast<std::uint8_t>(DriveCount);
}

std::uint8_t DosCurrentDisk() { return Backend().currentDrive; }

// ---- 39h make directory ---------------------------------------------------------------------------
DosError DosMakeDir(const char* path) {
  Resolved target;
  if (const DosError error = DirectoryTarget(path, target); error != DosOk) return error;
  if (target.isRoot || target.exists) return DosAccessDenied;
  const FolderStamp before = StampOf(target.folder);
  if (Faulted(HostCall::MakeDir) || mkdirat(target.folder.Descriptor(), target.leaf.c_str(), 0777) != 0) {
    return DosErrorFromErrno(errno, HostCall::MakeDir);
  }
  NoteEntryAdded(target.folder, before, target.leaf);
  return Succeed();
}

// ---- 3Ah remove directory -------------------------------------------------------------------------
DosError DosRemoveDir(const char* path) {
  Resolved target;
  if (const DosError error = DirectoryTarget(path, target); error != DosOk) return error;
  if (!target.exists || target.isSymlink || !S_ISDIR(target.status.st_mode)) return DosPathNotFound;
  if (target.isRoot) return DosAccessDenied;
  if (IsCurrentDirectoryOfAnyDrive(target.hostPath)) return DosCurrentDirectory;
  const FolderStamp before = StampOf(target.folder);
  if (Faulted(HostCall::RemoveDir) || unlinkat(target.folder.Descriptor(), target.leaf.c_str(), AT_REMOVEDIR) != 0) {
    return DosErrorFromErrno(errno, HostCall::RemoveDir);
  }
  NoteEntryRemoved(target.folder, before, target.leaf);
  return Succeed();
}

// ---- 3Bh change directory -------------------------------------------------------------------------
DosError DosChangeDir(const char* path) {
  Resolved target;
  if (const DosError error = DirectoryTarget(path, target); error != DosOk) return error;
  if (!target.exists || target.isSymlink || !S_ISDIR(target.status.st_mode)) return DosPathNotFound;
  if (target.dosDirectory.size() > CurrentDirectoryLimit) return DosPathNotFound;
  Backend().drives[static_cast<std::size_t>(target.volume)].currentDirectory = target.dosDirectory;
  return Succeed();
}

// ---- 47h current directory ------------------------------------------------------------------------
DosError DosGetCurrentDir(std::uint8_t drive, char (&directory)[65]) {
  const std::size_t index = drive == 0 ? Backend().currentDrive : static_cast<std::size_t>(drive - 1);
  if (index >= DriveCount || !Backend().drives[index].mapped) return DosInvalidDrive;
  const std::string& current = Backend().drives[index].currentDirectory;
  const std::size_t length = std::min(current.size(), sizeof directory - 1);
  std::memcpy(directory, current.data(), length);
  directory[length] = '\0';
  return Succeed();
}

// ---- 1Ah, 2Fh transfer area -----------------------------------------------------------------------
void DosSetTransferArea(FindRecord* record) {
  Backend().transferArea = record != nullptr ? record : &Backend().defaultTransferArea;
}

FindRecord* DosTransferArea() { return Backend().transferArea; }

// ---- 4Eh find first -------------------------------------------------------------------------------
DosError DosFindFirst(const char* pattern, std::uint8_t attributeMask) {
  FindRecord& record = *Backend().transferArea;
  Resolved where;
  const DosError error = Resolve(pattern, where, true, ResolveMode::Pattern);
  SearchEntry& search = TakeSearchSlot(Backend().searches, record);
  if (error != DosOk) return error;
  if (const DosError collected = CollectMatches(where, attributeMask, search.matches); collected != DosOk) {
    search = SearchEntry{};
    return collected;
  }
  const DosError started = StartSearch(Backend().searches, search, record);
  return started == DosOk ? Succeed() : started;
}

// ---- 4Fh find next --------------------------------------------------------------------------------
DosError DosFindNext() {
  const DosError error = ContinueSearch(Backend().searches, *Backend().transferArea);
  return error == DosOk ? Succeed() : error;
}

}  // namespace platform
