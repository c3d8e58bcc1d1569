// platform/posix/path_resolution.cpp: a DOS path resolved to its confined host entry: the drive or
// share it starts on, its components after the current directory, and the walk down held
// folders, each directory found case-blind in the one before it. This is the one place where a
// DOS path meets the host's folders.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/kernel.h"
#include "platform/posix/state.h"

namespace platform {

namespace {

// Only the backslash separates: '/' is no name character, so it names nothing at all.
bool IsSeparator(char c) { return c == '\\'; }

struct PathText {
  int volume = 0;
  std::string root;
  const char* rest = nullptr;
  bool fromCurrent = false;  // rest is relative to the drive's current directory
};

// A folder on the way that could not be opened: missing or no folder (path not found, as DOS
// answers), or the host out of descriptors, which is no fault of the path.
DosError UnreachedFolder(int error) {
  if (error == EMFILE || error == ENFILE) return DosErrorFromErrno(error, HostCall::Open);
  return DosPathNotFound;
}

DosError SplitVolume(const char* dosPath, PathText& text, bool allowUnc) {
  BackendState& state = Backend();
  if (IsSeparator(dosPath[0]) && IsSeparator(dosPath[1])) {
    std::size_t length = 0;
    const int share = allowUnc ? ShareOf(dosPath, length) : -1;
    if (share < 0) return DosPathNotFound;
    text.volume = ShareVolumeBase + share;
    text.root = state.shares[static_cast<std::size_t>(share)].folder;
    text.rest = dosPath + length;
    return DosOk;
  }
  int drive = state.currentDrive;
  text.rest = dosPath;
  if (dosPath[0] != '\0' && dosPath[1] == ':') {
    drive = AnsiUpperChar(static_cast<unsigned char>(dosPath[0])) - 'A';
    text.rest = dosPath + 2;
  }
  // A path on a drive that does not exist names a path that does not exist, as DOS answers it.
  if (drive < 0 || drive >= static_cast<int>(DriveCount) || !state.drives[static_cast<std::size_t>(drive)].mapped) {
    return DosPathNotFound;
  }
  const DriveEntry& entry = state.drives[static_cast<std::size_t>(drive)];
  text.volume = drive;
  text.root = entry.folder;
  text.fromCurrent = !IsSeparator(text.rest[0]);
  return DosOk;
}

// Splits the DOS components of a path, "." dropped and ".." taking one back (never past the
// root). The last component is left out of the resolution when `keepLast`.
void Components(const PathText& text, std::vector<std::string>& parts, bool keepLast, std::string& last) {
  std::vector<std::string> raw;
  // A share's path has no current directory: its components are the written ones alone.
  const std::string_view current =
      text.fromCurrent ? std::string_view(Backend().drives[static_cast<std::size_t>(text.volume)].currentDirectory)
                       : std::string_view();
  SplitDosComponents(current, text.rest, raw);
  last = raw.empty() ? std::string() : raw.back();
  if (keepLast && !raw.empty()) raw.pop_back();
  for (const std::string& part : raw) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
}

}  // namespace

int ShareOf(const char* uncPath, std::size_t& length) {
  const std::vector<ShareEntry>& shares = Backend().shares;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    const std::string& root = shares[i].root;
    const std::string head(uncPath, strnlen(uncPath, root.size()));
    const char after = uncPath[head.size()];
    if (UpperAnsi(head) == root && (after == '\0' || IsSeparator(after))) {
      length = head.size();
      return static_cast<int>(i);
    }
  }
  return -1;
}

namespace {

// The folder a path's walk starts from, and its stamp: a drive mapped to a held folder starts
// there, any other drive at its configured host folder as it was first opened (opened anew
// when that folder was removed: a drive folder made again is used), a share at its folder.
HeldFolder VolumeRoot(const PathText& text, FolderStamp& stamp) {
  if (text.volume >= static_cast<int>(DriveCount)) {
    HeldFolder share = OpenHeldFolder(text.root);
    stamp = StampOf(share);
    return share;
  }
  DriveEntry& entry = Backend().drives[static_cast<std::size_t>(text.volume)];
  if (entry.held.IsOpen()) {
    stamp = StampOf(entry.held);
    return HeldFolder::Borrowed(entry.held);
  }
  stamp = StampOf(entry.root);
  if (!stamp.valid || stamp.links == 0) {
    if (entry.root.IsOpen()) Backend().retiredRoots.push_back(std::move(entry.root));
    entry.root = OpenHeldFolder(text.root);
    stamp = StampOf(entry.root);
  }
  return HeldFolder::Borrowed(entry.root);
}

}  // namespace

DosError Resolve(const char* dosPath, Resolved& out, bool allowUnc, ResolveMode mode) {
  PathText text;
  if (const DosError error = SplitVolume(dosPath, text, allowUnc); error != DosOk) return error;
  std::vector<std::string> parts;
  std::string last;
  const bool keepLast = mode == ResolveMode::Pattern;
  Components(text, parts, keepLast, last);

  out = Resolved{};
  out.volume = text.volume;
  out.root = text.root;
  FolderStamp rootStamp;
  HeldFolder folder = VolumeRoot(text, rootStamp);
  if (!folder.IsOpen()) return UnreachedFolder(errno);
  // Each folder's stamp, taken as it was reached, serves the lookup in it.
  FolderStamp stamp = rootStamp;
  std::string folderPath = text.root;
  const std::size_t walked = keepLast || parts.empty() ? parts.size() : parts.size() - 1;
  for (std::size_t i = 0; i < walked; ++i) {
    std::string name, hostName;
    if (!CutToDosName(parts[i], name) || !FindHostName(folder, stamp, name, hostName)) return DosPathNotFound;
    FolderStamp nextStamp;
    HeldFolder next = ReachSubfolder(folder, stamp, hostName, nextStamp);
    if (!next.IsOpen()) return UnreachedFolder(errno);
    folder = std::move(next);
    stamp = nextStamp;
    folderPath += "/" + hostName;
    std::string ansi;
    (void)Utf8ToAnsi(hostName.c_str(), ansi);
    if (!out.dosDirectory.empty()) out.dosDirectory += '\\';
    out.dosDirectory += UpperAnsi(ansi);
  }
  out.parent = folderPath;
  out.folderStamp = stamp;
  if (keepLast) {
    out.lastName = last;
    out.hostPath = folderPath;
    out.folder = std::move(folder);
    return DosOk;
  }
  if (parts.empty()) {
    out.isRoot = true;
    out.hostPath = text.root;
    out.exists = fstat(folder.Descriptor(), &out.status) == 0;
    out.folder = std::move(folder);
    return DosOk;
  }
  std::string name, hostName;
  if (!CutToDosName(parts.back(), name)) return DosFileNotFound;
  out.lastName = name;
  if (FindHostName(folder, stamp, name, hostName)) {
    out.exists = fstatat(folder.Descriptor(), hostName.c_str(), &out.status, AT_SYMLINK_NOFOLLOW) == 0;
    out.isSymlink = out.exists && S_ISLNK(out.status.st_mode);
  } else {
    AnsiToUtf8(name.data(), name.size(), hostName);
  }
  out.hostPath = folderPath + "/" + hostName;
  out.leaf = hostName;
  out.folder = std::move(folder);
  std::string ansi;
  if (!out.dosDirectory.empty()) out.dosDirectory += '\\';
  out.dosDirectory += UpperAnsi(Utf8ToAnsi(hostName.c_str(), ansi) ? ansi : name);
  return DosOk;
}

}  // namespace platform
