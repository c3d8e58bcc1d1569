// platform/posix/host.cpp: the host configuration: the drive and share tables, the paths between DOS
// and the host, the clock pin and the faults. Settings and start-up live in host_settings.cpp.
#include "platform/posix/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/state.h"
#include "platform/kernel.h"

namespace platform {
namespace {

// Resolves symbolic links and relative parts with realpath, so two spellings of one folder compare
// equal as strings later. Fails on an absent path or a non-folder, and then leaves `canonical`
// untouched.
bool Canonical(const char* folder, std::string& canonical) {
  char resolved[PATH_MAX];
  if (realpath(folder, resolved) == nullptr) return false;
  struct stat status {};
  if (stat(resolved, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  canonical = resolved;
  return true;
}

// All or nothing: the terminating NUL counts towards the space, so a text of 4 characters needs 5
// bytes, and a short or empty `dest` is left unwritten.
bool CopyOut(const std::string& text, std::span<char> dest) {
  if (text.size() + 1 > dest.size()) return false;
  std::memcpy(dest.data(), text.c_str(), text.size() + 1);
  return true;
}

// Gives 0 for A, so both 'c' and 'C' give 2; anything outside the table gives -1, which callers
// must test before indexing.
int DriveIndex(char letter) {
  const int index = AnsiUpperChar(static_cast<unsigned char>(letter)) - 'A';
  return index >= 0 && index < static_cast<int>(DriveCount) ? index : -1;
}

// The DOS form below a folder of a host path inside it ("A\B\NAME.EXT"); false when a component
// has no 8.3 form.
bool DosTail(const std::string& folder, const std::string& hostPath, std::string& tail) {
  if (hostPath == folder) {
    tail.clear();
    return true;
  }
  // The separator check keeps "/host/cd" from counting as inside "/host/c".
  if (hostPath.compare(0, folder.size(), folder) != 0 || hostPath[folder.size()] != '/') return false;
  tail.clear();
  std::size_t start = folder.size() + 1;
  // With folder "/host/c" and path "/host/c/a/b.txt" the loop takes "a", then "b.txt", and builds
  // "A\B.TXT". When a later component is refused, `tail` still holds the earlier ones, so it is
  // only meaningful after true.
  while (start <= hostPath.size()) {
    std::size_t end = hostPath.find('/', start);
    if (end == std::string::npos) end = hostPath.size();
    std::string ansi;
    if (!Utf8ToAnsi(hostPath.substr(start, end - start).c_str(), ansi) || !IsDosName(ansi)) return false;
    if (!tail.empty()) tail += '\\';
    tail += UpperAnsi(ansi);
    start = end + 1;
  }
  return true;
}

// Counts the leading backslash but not the one before the name: "A\B\NAME.EXT" has its last
// separator at 3 and gives 4, the length of "\A\B"; a bare name gives 1.
std::size_t DirectoryPartLength(const std::string& tail) {
  const std::size_t lastSeparator = tail.rfind('\\');
  return lastSeparator == std::string::npos ? 1 : lastSeparator + 1;  // "\" + "A\B"
}

// Makes a host folder and the folders on its way (an absent default prefix's parents).
void MakeHostFolders(const std::string& folder) {
  // The search starts at 1 to skip the root slash. Results of mkdir are ignored because existing
  // folders fail too; the caller finds out through Canonical whether the folder is there.
  for (std::size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    mkdir(folder.substr(0, at).c_str(), 0777);
  }
  mkdir(folder.c_str(), 0777);
}

}  // namespace

bool HostSetPrefix(const char* hostFolder) {
  std::string canonical;
  // Must come before Canonical, since realpath fails on a path that does not exist yet.
  MakeHostFolders(std::string(hostFolder) + "/c");
  if (!Canonical(hostFolder, canonical)) return false;
  BackendState& state = Backend();
  state.prefix = canonical;
  for (std::size_t index = 0; index < DriveCount; ++index) {
    DriveEntry& entry = state.drives[index];
    if (entry.mapped && !entry.fromPrefix) continue;
    std::string folder;
    const std::string candidate = canonical + "/" + static_cast<char>('a' + index);
    if (!Canonical(candidate.c_str(), folder)) {
      // A letter left from an earlier prefix is unmapped when the new prefix has no folder for it.
      entry = DriveEntry{};
      continue;
    }
    // Setting the same prefix again keeps the drive's current directory and held root; both are
    // dropped once the letter leads to another folder, where they would be stale.
    if (!entry.mapped || entry.folder != folder) {
      entry.currentDirectory.clear();
      entry.root = HeldFolder();
    }
    entry.mapped = true;
    entry.fromPrefix = true;
    entry.folder = folder;
  }
  return true;
}

bool HostMapDrive(char letter, const char* hostFolder) {
  const int index = DriveIndex(letter);
  std::string canonical;
  if (index < 0 || !Canonical(hostFolder, canonical)) return false;
  DriveEntry& entry = Backend().drives[static_cast<std::size_t>(index)];
  // The false marks the map as explicit, which is what makes HostSetPrefix pass over it.
  entry = DriveEntry{true, false, canonical, "", HeldFolder(), HeldFolder()};
  return true;
}

bool HostMapDriveToFolderOf(char letter, const char* dosFolder) {
  const int index = DriveIndex(letter);
  Resolved target;
  if (index < 0 || Resolve(dosFolder, target, false) != DosOk) return false;
  if (!target.exists || target.isSymlink || !S_ISDIR(target.status.st_mode)) return false;
  // A root has no leaf to open, so its descriptor is duplicated. Otherwise the leaf is opened
  // relative to its held parent without following links, so a link put there since Resolve makes
  // the open fail. The old map is replaced only after this succeeds.
  HeldFolder held = target.isRoot ? CopyHeldFolder(target.folder) : OpenHeldSubfolder(target.folder, target.leaf);
  if (!held.IsOpen()) return false;
  DriveEntry& entry = Backend().drives[static_cast<std::size_t>(index)];
  entry = DriveEntry{true, false, target.hostPath, "", std::move(held), HeldFolder()};
  return true;
}

void HostUnmapDrive(char letter) {
  const int index = DriveIndex(letter);
  if (index < 0) return;
  Backend().drives[static_cast<std::size_t>(index)] = DriveEntry{};
  // Falls back to index 2, drive C, whether or not C is mapped.
  if (Backend().currentDrive == index) Backend().currentDrive = 2;
}

const char* HostDriveFolder(char letter) {
  const int index = DriveIndex(letter);
  if (index < 0 || !Backend().drives[static_cast<std::size_t>(index)].mapped) return nullptr;
  // Points into the drive table, so the caller must copy the text if it needs it after the letter
  // is remapped or unmapped.
  return Backend().drives[static_cast<std::size_t>(index)].folder.c_str();
}

bool HostFormatDrives(std::span<char> dest) {
  std::string table;
  for (std::size_t index = 0; index < DriveCount; ++index) {
    const DriveEntry& entry = Backend().drives[index];
    if (!entry.mapped) continue;
    if (!table.empty()) table += ';';
    table += static_cast<char>('A' + index);
    table += '=';
    table += entry.folder;
  }
  if (CopyOut(table, dest)) return true;
  if (!dest.empty()) dest[0] = '\0';
  return false;
}

bool HostAddShare(const char* uncRoot, const char* hostFolder) {
  std::string root = uncRoot;
  for (char& c : root) c = c == '/' ? '\\' : c;
  // The shortest accepted root is 5 characters, as in "\\S\A". The checks below demand a non-empty
  // server and share name and refuse a further or trailing backslash.
  if (root.size() < 5 || root.compare(0, 2, "\\\\") != 0) return false;
  const std::size_t separator = root.find('\\', 2);
  if (separator == std::string::npos || separator == 2 || separator + 1 == root.size() ||
      root.find('\\', separator + 1) != std::string::npos) {
    return false;
  }
  std::string canonical;
  if (!Canonical(hostFolder, canonical)) return false;
  // Upper case is the stored form, so the comparison below finds a share added in another case and
  // replaces its folder instead of adding a duplicate.
  root = UpperAnsi(root);
  for (ShareEntry& share : Backend().shares) {
    if (share.root == root) {
      share.folder = canonical;
      return true;
    }
  }
  Backend().shares.push_back({root, canonical});
  return true;
}

const char* HostShareFolder(const char* uncPath) {
  std::size_t length = 0;
  // Unlike HostAddShare, this accepts no forward slashes. The tests run in order, so an empty
  // string stops at the first one.
  if (uncPath[0] != '\\' || uncPath[1] != '\\') return nullptr;
  const int share = ShareOf(uncPath, length);
  return share < 0 ? nullptr : Backend().shares[static_cast<std::size_t>(share)].folder.c_str();
}

DosError HostResolvePath(const char* dosPath, std::span<char> dest, bool* exists) {
  Resolved target;
  if (const DosError error = Resolve(dosPath, target, true); error != DosOk) return error;
  // Resolve reports a link in the last place through a flag rather than an error, so it is refused
  // here.
  if (target.isSymlink) return DosAccessDenied;
  if (!CopyOut(target.hostPath, dest)) return DosPathNotFound;
  if (exists != nullptr) *exists = target.exists;
  return DosOk;
}

bool HostDosPathOf(const char* hostPath, std::span<char> dest, bool mountOutside) {
  char resolved[PATH_MAX];
  if (realpath(hostPath, resolved) == nullptr) return false;
  const std::string canonical = resolved;
  std::string tail;
  for (std::size_t index = 0; index < DriveCount; ++index) {
    const DriveEntry& entry = Backend().drives[index];
    // A path too deep under one drive moves on to the next letter, whose folder may lie closer to
    // the file; the lowest letter that fits wins, and drives come before shares.
    if (!entry.mapped || !DosTail(entry.folder, canonical, tail) || DirectoryPartLength(tail) > 64) continue;
    return CopyOut(std::string(1, static_cast<char>('A' + index)) + ":\\" + tail, dest);
  }
  for (const ShareEntry& share : Backend().shares) {
    if (!DosTail(share.folder, canonical, tail) || DirectoryPartLength(tail) > 64) continue;
    return CopyOut(tail.empty() ? share.root : share.root + "\\" + tail, dest);
  }
  if (!mountOutside) return false;
  const std::size_t slash = canonical.rfind('/');
  const std::string folder = slash == 0 ? "/" : canonical.substr(0, slash);
  std::string name;
  // The name is checked before drive A is touched, so a refused name leaves the table unchanged.
  if (!Utf8ToAnsi(canonical.c_str() + slash + 1, name) || !IsDosName(name)) return false;
  const char* mountedA = HostDriveFolder('A');
  // Both sides are canonical, so a string comparison is enough; a second file from the same folder
  // reuses the existing map.
  if (mountedA != nullptr && folder != mountedA) return false;
  if (mountedA == nullptr && !HostMapDrive('A', folder.c_str())) return false;
  return CopyOut("A:\\" + UpperAnsi(name), dest);
}

DosError HostCurrentFolder(std::span<char> dest) {
  const std::uint8_t drive = Backend().currentDrive;
  // The stored directory has no leading backslash, so the root is an empty string and gives "C:\".
  // Resolving it afresh reports a directory that has since disappeared.
  const std::string dosPath =
      std::string(1, static_cast<char>('A' + drive)) + ":\\" + Backend().drives[drive].currentDirectory;
  Resolved target;
  if (const DosError error = Resolve(dosPath.c_str(), target, false); error != DosOk) return error;
  if (!target.exists) return DosPathNotFound;
  return CopyOut(target.hostPath, dest) ? DosOk : DosPathNotFound;
}

void HostPinClock(const HostClock& clock) {
  Backend().clock = clock;
  Backend().clockPinned = true;
}

// The pinned values stay stored but are no longer consulted by the date and time services.
void HostUnpinClock() { Backend().clockPinned = false; }

// Replaces any fault already armed for this kind. With countdown 3, Faulted lets two calls pass
// and fails the third, which leaves 0, so it fires once; a countdown of 0 disarms it.
void HostInjectFault(HostCall call, unsigned countdown, int error, std::uint32_t partialBytes) {
  Backend().faults[static_cast<std::size_t>(call)] = Fault{countdown, error, partialBytes};
}

void HostClearFaults() { Backend().faults = {}; }

// DosErrorFromErrno records the value and Succeed clears it, so read it before the next service
// runs.
int HostLastErrno() { return Backend().lastErrno; }

}  // namespace platform
