// platform/posix/host_names.cpp: DOS names on host folders: the Windows-1252 / UTF-8 conversion, the
// 8.3 rules, the case-blind lookup and the resolution of a DOS path to a confined host path.
// This is the one place where a DOS name meets a host name. Also the errno-to-DOS mapping.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_names.h"
#include "platform/posix/host_state.h"
#include "platform/kernel.h"

namespace platform {
namespace {

// Unicode of the Windows-1252 bytes 80h..9Fh; the five unassigned ones keep their C1 code so
// that every byte has a form and the conversion is one-to-one.
constexpr std::array<char16_t, 32> HighControlRow{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t UnicodeOf(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return HighControlRow[byte - 0x80];
  return byte;
}

bool AnsiOf(char32_t code, unsigned char& byte) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
    byte = static_cast<unsigned char>(code);
    return true;
  }
  for (std::size_t i = 0; i < HighControlRow.size(); ++i) {
    if (HighControlRow[i] == code) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// Only the backslash separates: '/' is no name character, so it names nothing at all.
bool IsSeparator(char c) { return c == '\\'; }

struct PathText {
  int volume = 0;
  std::string root;
  const char* rest = nullptr;
  bool fromCurrent = false;  // rest is relative to the drive's current directory
};

DosError SplitVolume(const char* dosPath, PathText& text, bool allowUnc) {
  HostState& host = Host();
  if (IsSeparator(dosPath[0]) && IsSeparator(dosPath[1])) {
    std::size_t length = 0;
    const int share = allowUnc ? ShareOf(dosPath, length) : -1;
    if (share < 0) return DosPathNotFound;
    text.volume = ShareVolumeBase + share;
    text.root = host.shares[static_cast<std::size_t>(share)].folder;
    text.rest = dosPath + length;
    return DosOk;
  }
  int drive = host.currentDrive;
  text.rest = dosPath;
  if (dosPath[0] != '\0' && dosPath[1] == ':') {
    drive = AnsiUpperChar(static_cast<unsigned char>(dosPath[0])) - 'A';
    text.rest = dosPath + 2;
  }
  // A path on a drive that does not exist names a path that does not exist, as DOS answers it.
  if (drive < 0 || drive >= static_cast<int>(DriveCount) || !host.drives[static_cast<std::size_t>(drive)].mapped) {
    return DosPathNotFound;
  }
  const DriveEntry& entry = host.drives[static_cast<std::size_t>(drive)];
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
      text.fromCurrent ? std::string_view(Host().drives[static_cast<std::size_t>(text.volume)].currentDirectory)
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
  const std::vector<ShareEntry>& shares = Host().shares;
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

void AnsiToUtf8(const char* ansi, std::size_t length, std::string& utf8) {
  utf8.clear();
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t code = UnicodeOf(static_cast<unsigned char>(ansi[i]));
    if (code < 0x80) {
      utf8.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (code >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xE0 | (code >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
}

bool Utf8ToAnsi(const char* utf8, std::string& ansi) {
  ansi.clear();
  const auto* c = reinterpret_cast<const unsigned char*>(utf8);
  while (*c != 0) {
    char32_t code = 0;
    int trailing = 0;
    if (*c < 0x80) code = *c;
    else if ((*c & 0xE0) == 0xC0) {
      code = *c & 0x1Fu;
      trailing = 1;
    } else if ((*c & 0xF0) == 0xE0) {
      code = *c & 0x0Fu;
      trailing = 2;
    } else return false;
    ++c;
    for (int i = 0; i < trailing; ++i, ++c) {
      if ((*c & 0xC0) != 0x80) return false;
      code = code << 6 | (*c & 0x3Fu);
    }
    // An overlong form could spell '.', '\' or NUL in disguise: no name has one.
    if ((trailing == 1 && code < 0x80) || (trailing == 2 && code < 0x800)) return false;
    unsigned char byte = 0;
    if (!AnsiOf(code, byte)) return false;
    ansi.push_back(static_cast<char>(byte));
  }
  return true;
}

std::string UpperAnsi(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return upper;
}

namespace {

// A folder's stamp from its status.
FolderStamp StampFrom(const struct stat& status) {
  FolderStamp stamp;
  stamp.valid = true;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.modified = status.st_mtim;
  stamp.changed = status.st_ctim;
  stamp.size = status.st_size;
  stamp.links = status.st_nlink;
  return stamp;
}

}  // namespace

HeldFolder OpenHeldFolder(const std::string& hostFolder) {
  return HeldFolder(open(hostFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

HeldFolder OpenHeldSubfolder(const HeldFolder& folder, const std::string& hostName) {
  return HeldFolder(openat(folder.Descriptor(), hostName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

HeldFolder ReachSubfolder(const HeldFolder& folder, const FolderStamp& folderStamp, const std::string& hostName,
                          FolderStamp& stamp) {
  stamp = FolderStamp{};
  std::vector<KnownSubfolder>& known = Host().knownSubfolders;
  KnownSubfolder* entry = nullptr;
  if (folderStamp.valid) {
    for (KnownSubfolder& candidate : known) {
      if (candidate.parentDevice == folderStamp.device && candidate.parentInode == folderStamp.inode &&
          candidate.hostName == hostName) {
        entry = &candidate;
        break;
      }
    }
  }
  // The entry's own status, not followed: the same inode as the held one is that very folder,
  // and its status is the folder's stamp.
  struct stat status {};
  if (entry != nullptr && fstatat(folder.Descriptor(), hostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(status.st_mode) && status.st_dev == entry->device && status.st_ino == entry->inode) {
    entry->lastUse = ++Host().knownSubfoldersUse;
    stamp = StampFrom(status);
    return HeldFolder::Shared(entry->folder);
  }
  HeldFolder opened = OpenHeldSubfolder(folder, hostName);
  if (!opened.IsOpen()) return opened;
  stamp = StampOf(opened);
  if (!folderStamp.valid || !stamp.valid) return opened;
  if (entry == nullptr && known.size() < KnownSubfoldersLimit) entry = &known.emplace_back();
  if (entry == nullptr) {
    entry = &*std::min_element(known.begin(), known.end(),
                               [](const KnownSubfolder& a, const KnownSubfolder& b) { return a.lastUse < b.lastUse; });
  }
  // A walk that still borrows the folder this entry held keeps it open until it ends.
  *entry = KnownSubfolder{folderStamp.device,
                          folderStamp.inode,
                          hostName,
                          stamp.device,
                          stamp.inode,
                          std::make_shared<const HeldFolder>(std::move(opened)),
                          ++Host().knownSubfoldersUse};
  return HeldFolder::Shared(entry->folder);
}

HeldFolder CopyHeldFolder(const HeldFolder& folder) {
  return HeldFolder(folder.IsOpen() ? fcntl(folder.Descriptor(), F_DUPFD_CLOEXEC, 0) : -1);
}

FolderStamp StampOf(const HeldFolder& folder) {
  struct stat status {};
  if (!folder.IsOpen() || fstat(folder.Descriptor(), &status) != 0) return FolderStamp{};
  return StampFrom(status);
}

std::string EntryPathOf(const HeldFolder& folder, const std::string& name, const std::string& fallback) {
  static const bool visible = access("/proc/self/fd", F_OK) == 0;
  if (!visible || !folder.IsOpen()) return fallback;
  return "/proc/self/fd/" + std::to_string(folder.Descriptor()) + "/" + name;
}

namespace {

bool SameFolder(const FolderStamp& a, const FolderStamp& b) {
  return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Unchanged(const FolderStamp& a, const FolderStamp& b) {
  return SameFolder(a, b) && SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed) && a.size == b.size &&
         a.links == b.links;
}

FolderNames* KnownNames(const FolderStamp& stamp) {
  for (FolderNames& names : Host().folderNames) {
    if (SameFolder(names.stamp, stamp)) return &names;
  }
  return nullptr;
}

void AddName(FolderNames& names, const std::string& hostName) {
  std::string ansi;
  if (!Utf8ToAnsi(hostName.c_str(), ansi) || !IsDosName(ansi) || ansi == "." || ansi == "..") return;
  std::vector<std::string>& found = names.byDosName[UpperAnsi(ansi)];
  if (std::find(found.begin(), found.end(), hostName) == found.end()) found.push_back(hostName);
}

void RemoveName(FolderNames& names, const std::string& hostName) {
  std::string ansi;
  if (!Utf8ToAnsi(hostName.c_str(), ansi)) return;
  const auto entry = names.byDosName.find(UpperAnsi(ansi));
  if (entry == names.byDosName.end()) return;
  std::erase(entry->second, hostName);
  if (entry->second.empty()) names.byDosName.erase(entry);
}

// Reads the folder's entries into a map of its own (the least used map makes room).
FolderNames* ReadNames(const HeldFolder& folder, const FolderStamp& stamp) {
  const int listing = openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return nullptr;
  DIR* directory = fdopendir(listing);
  if (directory == nullptr) {
    close(listing);
    return nullptr;
  }
  std::vector<FolderNames>& known = Host().folderNames;
  FolderNames* names = KnownNames(stamp);
  if (names == nullptr && known.size() < FolderNamesLimit) names = &known.emplace_back();
  if (names == nullptr) {
    names = &*std::min_element(known.begin(), known.end(),
                               [](const FolderNames& a, const FolderNames& b) { return a.lastUse < b.lastUse; });
  }
  *names = FolderNames{};
  names->stamp = stamp;
  while (const dirent* entry = readdir(directory)) AddName(*names, entry->d_name);
  closedir(directory);
  return names;
}

// The current name map of a held folder (stamped just now), read anew when the folder changed
// behind it.
FolderNames* CurrentNames(const HeldFolder& folder, const FolderStamp& stamp) {
  if (!stamp.valid) return nullptr;
  FolderNames* names = KnownNames(stamp);
  if (names == nullptr || !Unchanged(names->stamp, stamp)) names = ReadNames(folder, stamp);
  if (names != nullptr) names->lastUse = ++Host().folderNamesUse;
  return names;
}

// The map of a folder this process just changed, when it was current before the change.
FolderNames* NamesInStep(const FolderStamp& before) {
  FolderNames* names = KnownNames(before);
  if (names == nullptr) return nullptr;
  if (!Unchanged(names->stamp, before)) {
    names->stamp.valid = false;  // read again on the next lookup
    return nullptr;
  }
  return names;
}

}  // namespace

bool FindHostName(const HeldFolder& folder, const std::string& dosName, std::string& hostName) {
  return FindHostName(folder, StampOf(folder), dosName, hostName);
}

bool FindHostName(const HeldFolder& folder, const FolderStamp& stamp, const std::string& dosName,
                  std::string& hostName) {
  const FolderNames* names = CurrentNames(folder, stamp);
  if (names == nullptr) return false;
  const auto entry = names->byDosName.find(UpperAnsi(dosName));
  if (entry == names->byDosName.end()) return false;
  // The name as written wins over another case of it.
  std::string exact;
  AnsiToUtf8(dosName.data(), dosName.size(), exact);
  const std::vector<std::string>& found = entry->second;
  hostName = std::find(found.begin(), found.end(), exact) != found.end() ? exact : found.front();
  return true;
}

bool NamesOfForm(const HeldFolder& folder, const FolderStamp& stamp, const std::array<char, 11>& form,
                 std::vector<std::string>& hostNames) {
  const FolderNames* names = CurrentNames(folder, stamp);
  if (names == nullptr) return false;
  // The DOS names of that form: BASE.EXT, or BASE and BASE. when the extension is blank.
  std::string base(form.data(), 8), extension(form.data() + 8, 3);
  base.erase(base.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  std::vector<std::string> keys{extension.empty() ? base : base + "." + extension};
  if (extension.empty()) keys.push_back(base + ".");
  for (const std::string& key : keys) {
    const auto entry = names->byDosName.find(key);
    if (entry != names->byDosName.end()) hostNames.insert(hostNames.end(), entry->second.begin(), entry->second.end());
  }
  return true;
}

void NoteEntryAdded(const HeldFolder& folder, const FolderStamp& before, const std::string& hostName) {
  if (FolderNames* names = NamesInStep(before)) {
    AddName(*names, hostName);
    names->stamp = StampOf(folder);
  }
}

void NoteEntryRemoved(const HeldFolder& folder, const FolderStamp& before, const std::string& hostName) {
  if (FolderNames* names = NamesInStep(before)) {
    RemoveName(*names, hostName);
    names->stamp = StampOf(folder);
  }
}

void NoteEntryRenamed(const HeldFolder& from, const FolderStamp& fromBefore, const std::string& oldName,
                      const HeldFolder& to, const FolderStamp& toBefore, const std::string& newName) {
  if (!SameFolder(fromBefore, toBefore)) {
    NoteEntryRemoved(from, fromBefore, oldName);
    NoteEntryAdded(to, toBefore, newName);
    return;
  }
  if (FolderNames* names = NamesInStep(fromBefore)) {
    RemoveName(*names, oldName);
    AddName(*names, newName);
    names->stamp = StampOf(from);
  }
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
  DriveEntry& entry = Host().drives[static_cast<std::size_t>(text.volume)];
  if (entry.held.IsOpen()) {
    stamp = StampOf(entry.held);
    return HeldFolder::Borrowed(entry.held);
  }
  stamp = StampOf(entry.root);
  if (!stamp.valid || stamp.links == 0) {
    if (entry.root.IsOpen()) Host().retiredRoots.push_back(std::move(entry.root));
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
  if (!folder.IsOpen()) return DosPathNotFound;
  // Each folder's stamp, taken as it was reached, serves the lookup in it.
  FolderStamp stamp = rootStamp;
  std::string folderPath = text.root;
  const std::size_t walked = keepLast || parts.empty() ? parts.size() : parts.size() - 1;
  for (std::size_t i = 0; i < walked; ++i) {
    std::string name, hostName;
    if (!CutToDosName(parts[i], name) || !FindHostName(folder, stamp, name, hostName)) return DosPathNotFound;
    FolderStamp nextStamp;
    HeldFolder next = ReachSubfolder(folder, stamp, hostName, nextStamp);
    if (!next.IsOpen()) return DosPathNotFound;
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

DosError DosErrorFromErrno(int error, HostCall call) {
  Host().lastErrno = error;
  switch (error) {
    case ENOENT: return call == HostCall::MakeDir || call == HostCall::RemoveDir ? DosPathNotFound : DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosPathNotFound;
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    case EBADF: return DosInvalidHandle;
    case EXDEV: return DosNotSameDevice;
    case EROFS: return DosWriteProtected;
    case EINVAL: return call == HostCall::Seek ? DosSeekError : DosAccessDenied;
    case EIO: return call == HostCall::Read || call == HostCall::ReadDir ? DosReadFault : DosWriteFault;
    case ENOSPC:
    case EDQUOT: return call == HostCall::Write ? DosWriteFault : DosAccessDenied;
    default: return DosAccessDenied;  // EACCES, EPERM, EEXIST, ENOTEMPTY, EISDIR, EBUSY, ...
  }
}

bool Faulted(HostCall call) {
  Fault& fault = Host().faults[static_cast<std::size_t>(call)];
  if (fault.countdown == 0 || --fault.countdown != 0) return false;
  errno = fault.error;
  return true;
}

DosError Succeed() {
  Host().lastErrno = 0;
  return DosOk;
}

}  // namespace platform
