// platform/posix/dos_files.cpp: the DOS file services over POSIX: the handle table with its open and
// sharing modes, read, write, seek, delete, rename, attributes and file times.
// Approximations: compatibility-mode opens share freely with each other but conflict with any
// open in a sharing mode (as under DOS with file sharing loaded); a file open through a handle
// cannot be deleted (5).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/state.h"

namespace platform {
namespace {

bool DeniesRead(std::uint8_t sharing) { return sharing == 1 || sharing == 3; }
bool DeniesWrite(std::uint8_t sharing) { return sharing == 1 || sharing == 2; }

bool Conflicts(const OpenFile& open, std::uint8_t access, std::uint8_t sharing) {
  if ((open.sharing == 0) != (sharing == 0)) return true;
  if (sharing == 0) return false;
  return (DeniesRead(open.sharing) && AccessReads(access)) || (DeniesWrite(open.sharing) && AccessWrites(access)) ||
         (DeniesRead(sharing) && AccessReads(open.access)) || (DeniesWrite(sharing) && AccessWrites(open.access));
}

bool SharingAllows(const struct stat& status, std::uint8_t access, std::uint8_t sharing) {
  for (const OpenFile& open : Backend().files) {
    if (open.inUse && open.device == status.st_dev && open.inode == status.st_ino && Conflicts(open, access, sharing)) {
      return false;
    }
  }
  return true;
}

// The folder's stamp before this service changes it: the one its resolution took (what the
// folder's name map was checked against a moment ago) where there is one.
FolderStamp StampBeforeChange(const Resolved& resolved) {
  return resolved.folderStamp.valid ? resolved.folderStamp : StampOf(resolved.folder);
}

// Opens the host file (the resolved entry, in its held folder) and takes a handle for it; the
// file must already have passed the checks. A file that the open makes is noted in its folder.
// `status`: the opened file's.
DosError TakeHandle(const Resolved& target, int flags, std::uint8_t access, std::uint8_t sharing, DosHandle& handle,
                    struct stat& status) {
  const DosHandle slot = FreeHandle(Backend().files);
  if (slot < 0) return DosTooManyOpenFiles;
  if (Faulted(HostCall::Open)) return DosErrorFromErrno(errno, HostCall::Open);
  const FolderStamp before = StampBeforeChange(target);
  // Without O_NONBLOCK a pipe would hold the open until another program came to its other end;
  // it does nothing to a regular file, the only kind that gets a handle.
  const int descriptor =
      openat(target.folder.Descriptor(), target.leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (descriptor < 0) return DosErrorFromErrno(errno, HostCall::Open);
  if ((flags & O_CREAT) != 0 && !target.exists) NoteEntryAdded(target.folder, before, target.leaf);
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    return DosAccessDenied;
  }
  if (!TakeShareMarks(descriptor, status, access, sharing)) {
    close(descriptor);
    return DosSharingViolation;
  }
  // A create over an existing file empties it only once no other process's handle objects.
  if ((flags & O_CREAT) != 0 && target.exists && ftruncate(descriptor, 0) != 0) {
    const int error = errno;
    // The marks just taken go back, or other processes would be refused the file until
    // this one ends.
    OpenFile refused;
    refused.device = status.st_dev;
    refused.inode = status.st_ino;
    GiveBackShareMarks(refused);
    close(descriptor);
    return DosErrorFromErrno(error, HostCall::Open);
  }
  OpenFile& file = Backend().files[static_cast<std::size_t>(slot)];
  file = OpenFile{};
  file.inUse = true;
  file.descriptor = descriptor;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  file.access = access;
  file.sharing = sharing;
  // Only a handle that denies writing keeps a window: no handle of this process or another may
  // write the file meanwhile, so what the window holds and the size stay true.
  file.window.on = access == 0 && DeniesWrite(sharing);
  file.window.size = status.st_size;
  handle = slot;
  return Succeed();
}

// A file with further host names (hard links) is never written through: its name here is taken
// off it, so that the create makes a file of its own and the other names keep what they hold.
DosError TakeOffOtherLinks(Resolved& target) {
  if (!target.exists || target.status.st_nlink <= 1) return DosOk;
  const FolderStamp before = StampOf(target.folder);
  if (Faulted(HostCall::Unlink) || unlinkat(target.folder.Descriptor(), target.leaf.c_str(), 0) != 0) {
    return DosErrorFromErrno(errno, HostCall::Unlink);
  }
  NoteEntryRemoved(target.folder, before, target.leaf);
  target.exists = false;
  return DosOk;
}

// Renames within the held folders; an entry that appeared on the new name meanwhile is never
// replaced (where the host can say so), except the source itself changing its case.
bool RenameWithoutReplacing(const Resolved& source, const Resolved& target, const std::string& newName,
                            bool sameEntry) {
  const int from = source.folder.Descriptor();
  const int to = target.folder.Descriptor();
  if (renameat2(from, source.leaf.c_str(), to, newName.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && !(errno == EEXIST && sameEntry)) return false;
  return renameat(from, source.leaf.c_str(), to, newName.c_str()) == 0;
}

// The mode of the resolved entry, never through a symbolic link that took its place.
int ChangeMode(const Resolved& target, mode_t mode) {
  return fchmodat(target.folder.Descriptor(), target.leaf.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

DosError ApplyFileTime(const OpenFile& file) {
  const timespec times[2] = {{0, UTIME_OMIT}, file.modified};
  if (futimens(file.descriptor, times) != 0) return DosErrorFromErrno(errno, HostCall::Write);
  return DosOk;
}

// A read through the handle's window: served from the bytes read ahead where they hold the
// position, else the window moves there with one host read; a read as large as the window goes
// straight into the caller's buffer. One armed read fault strikes the whole call, as for a
// handle without a window.
DosError ReadThroughWindow(OpenFile& file, unsigned char* bytes, std::uint16_t count, std::uint16_t& done) {
  ReadWindow& window = file.window;
  if (count > 0 && Faulted(HostCall::Read)) return DosErrorFromErrno(errno, HostCall::Read);
  while (done < count) {
    const std::size_t wanted = count - done;
    if (window.position >= window.start && window.position < window.start + static_cast<off_t>(window.length)) {
      const auto offset = static_cast<std::size_t>(window.position - window.start);
      const std::size_t step = std::min(wanted, window.length - offset);
      std::memcpy(bytes + done, window.bytes.get() + offset, step);
      done = static_cast<std::uint16_t>(done + step);
      window.position += static_cast<off_t>(step);
      continue;
    }
    const bool direct = wanted >= ReadWindowSize;
    if (!direct && !window.bytes) window.bytes.reset(new unsigned char[ReadWindowSize]);
    unsigned char* into = direct ? bytes + done : window.bytes.get();
    const ssize_t got = pread(file.descriptor, into, direct ? wanted : ReadWindowSize, window.position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DosErrorFromErrno(errno, HostCall::Read);
    if (got == 0) break;
    if (direct) {
      done = static_cast<std::uint16_t>(done + got);
      window.position += got;
    } else {
      window.start = window.position;
      window.length = static_cast<std::size_t>(got);
    }
  }
  return Succeed();
}

}  // namespace

bool IsReadOnly(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

bool FileIsOpen(dev_t device, ino_t inode) {
  for (const OpenFile& open : Backend().files) {
    if (open.inUse && open.device == device && open.inode == inode) return true;
  }
  return false;
}

void CloseAllFiles() {
  for (OpenFile& file : Backend().files) {
    if (file.inUse) close(file.descriptor);
    ReleaseHandle(file);
  }
  DropAllShareMarks();
}

// ---- 3Ch create, 5Bh create new ------------------------------------------------------------------
namespace {

DosError CreateFile(const char* path, std::uint16_t attributes, bool onlyNew, DosHandle& handle) {
  Resolved target;
  if (const DosError error = Resolve(path, target, true); error != DosOk) return error;
  if ((attributes & (AttrVolumeLabel | AttrDirectory)) != 0) return DosAccessDenied;
  if (onlyNew && (target.exists || target.isSymlink)) return DosFileExists;
  if (target.isRoot || target.isSymlink) return DosAccessDenied;
  // Twice at most: a file that another process made between the lookup and the create is
  // created over as any existing one.
  struct stat status {};
  for (int attempt = 0;; ++attempt) {
    if (target.exists) {
      if (S_ISDIR(target.status.st_mode) || IsReadOnly(target.status)) return DosAccessDenied;
      if (!SharingAllows(target.status, 2, 0)) return DosSharingViolation;
    }
    if (const DosError error = TakeOffOtherLinks(target); error != DosOk) return error;
    const int flags = O_RDWR | O_CREAT | (target.exists ? 0 : O_EXCL);
    const DosError error = TakeHandle(target, flags, 2, 0, handle, status);
    if (error == DosOk) break;
    if (onlyNew && Backend().lastErrno == EEXIST) return DosFileExists;
    const bool madeMeanwhile =
        !target.exists && Backend().lastErrno == EEXIST && attempt == 0 &&
        fstatat(target.folder.Descriptor(), target.leaf.c_str(), &target.status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!madeMeanwhile) return error;
    if (S_ISLNK(target.status.st_mode)) return DosAccessDenied;
    target.exists = true;
  }
  const OpenFile& file = Backend().files[static_cast<std::size_t>(handle)];
  const auto kept = static_cast<std::uint8_t>(attributes & (AttrHidden | AttrSystem | AttrArchive));
  // A file this create made (O_EXCL) has no extended attributes yet: only what this process
  // kept for an earlier file of the same inode goes.
  if (kept == 0 && !target.exists) ForgetKeptBits(status);
  else (void)WriteKeptBitsOf(file.descriptor, status, kept);
  if ((attributes & AttrReadOnly) != 0)
    fchmod(file.descriptor, status.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
  return Succeed();
}

}  // namespace

DosError DosCreateFile(const char* path, std::uint16_t attributes, DosHandle& handle) {
  return CreateFile(path, attributes, false, handle);
}

DosError HostCreateNewFile(const char* path, std::uint16_t attributes, DosHandle& handle) {
  return CreateFile(path, attributes, true, handle);
}

// ---- 3Dh open ------------------------------------------------------------------------------------
DosError DosOpenFile(const char* path, std::uint8_t openMode, DosHandle& handle) {
  const auto access = static_cast<std::uint8_t>(openMode & 0x07);
  const auto sharing = static_cast<std::uint8_t>((openMode >> 4) & 0x07);
  if (access > 2 || sharing > 4) return DosInvalidAccess;
  Resolved target;
  if (const DosError error = Resolve(path, target, true); error != DosOk) return error;
  if (!target.exists) return DosFileNotFound;
  if (target.isRoot || target.isSymlink || S_ISDIR(target.status.st_mode)) return DosAccessDenied;
  if (AccessWrites(access) && IsReadOnly(target.status)) return DosAccessDenied;
  if (!SharingAllows(target.status, access, sharing)) return DosSharingViolation;
  const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  struct stat status {};
  return TakeHandle(target, flags, access, sharing, handle, status);
}

// ---- 3Eh close -----------------------------------------------------------------------------------
DosError DosCloseFile(DosHandle handle) {
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  if (file->timeSet && file->writtenAfterTime) (void)ApplyFileTime(*file);
  const bool faulted = Faulted(HostCall::Close);
  const int error = faulted ? errno : 0;
  GiveBackShareMarks(*file);
  close(file->descriptor);
  ReleaseHandle(*file);
  return faulted ? DosErrorFromErrno(error, HostCall::Close) : Succeed();
}

// ---- 3Fh read ------------------------------------------------------------------------------------
DosError DosReadFile(DosHandle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  if (!AccessReads(file->access)) return DosAccessDenied;
  auto* bytes = static_cast<unsigned char*>(buffer);
  if (file->window.on) return ReadThroughWindow(*file, bytes, count, done);
  while (done < count) {
    if (Faulted(HostCall::Read)) return DosErrorFromErrno(errno, HostCall::Read);
    const ssize_t got = read(file->descriptor, bytes + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DosErrorFromErrno(errno, HostCall::Read);
    if (got == 0) break;
    done = static_cast<std::uint16_t>(done + got);
  }
  return Succeed();
}

// ---- 40h write -----------------------------------------------------------------------------------
DosError DosWriteFile(DosHandle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  if (!AccessWrites(file->access)) return DosAccessDenied;
  file->writtenAfterTime = true;
  if (count == 0) {
    const off_t position = lseek(file->descriptor, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->descriptor, position) != 0) return DosErrorFromErrno(errno, HostCall::Write);
    return Succeed();
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::uint16_t limit = count;  // what may be written before an injected fault strikes
  int injected = 0;
  if (Faulted(HostCall::Write)) {
    injected = errno;
    const Fault& fault = Backend().faults[static_cast<std::size_t>(HostCall::Write)];
    limit = static_cast<std::uint16_t>(fault.partialBytes < count ? fault.partialBytes : count);
  }
  while (done < limit) {
    const ssize_t put = write(file->descriptor, bytes + done, limit - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      injected = errno;
      break;
    }
    if (put == 0) break;
    done = static_cast<std::uint16_t>(done + put);
  }
  if (injected == 0 && done == count) return Succeed();
  // A full disk is no error under DOS: the caller sees the short count.
  if (injected == ENOSPC || injected == EDQUOT || injected == EFBIG || injected == 0) {
    Backend().lastErrno = injected;
    ++Backend().fullDiskWrites;
    return DosOk;
  }
  return DosErrorFromErrno(injected, HostCall::Write);
}

std::uint32_t DosFullDiskWrites() { return Backend().fullDiskWrites; }

// ---- 42h seek ------------------------------------------------------------------------------------
DosError DosSeekFile(DosHandle handle, std::int32_t offset, std::uint8_t origin, std::uint32_t& position) {
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  if (origin > 2) return DosInvalidFunction;
  if (Faulted(HostCall::Seek)) return DosErrorFromErrno(errno, HostCall::Seek);
  // The base is found without moving the pointer, so that a refused seek leaves it in place.
  off_t base = 0;
  ReadWindow& window = file->window;
  if (origin == 1) base = window.on ? window.position : lseek(file->descriptor, 0, SEEK_CUR);
  struct stat status {};
  if (origin == 2 && window.on) base = window.size;
  else if (origin == 2) base = fstat(file->descriptor, &status) == 0 ? status.st_size : -1;
  if (base < 0) return DosErrorFromErrno(errno, HostCall::Seek);
  // Positions stop below 2 GiB: the largest DOS file, and what a signed 32-bit result holds
  // without looking like the failure value.
  const long long target = static_cast<long long>(base) + offset;
  if (target < 0 || target > 0x7FFFFFFFLL) return DosSeekError;
  if (window.on) {
    window.position = static_cast<off_t>(target);
    position = static_cast<std::uint32_t>(target);
    return Succeed();
  }
  if (lseek(file->descriptor, static_cast<off_t>(target), SEEK_SET) < 0)
    return DosErrorFromErrno(errno, HostCall::Seek);
  position = static_cast<std::uint32_t>(target);
  return Succeed();
}

// ---- 41h delete ----------------------------------------------------------------------------------
DosError DosDeleteFile(const char* path) {
  Resolved target;
  if (const DosError error = Resolve(path, target, true); error != DosOk) return error;
  if (!target.exists) return DosFileNotFound;
  if (target.isRoot || target.isSymlink || S_ISDIR(target.status.st_mode)) return DosAccessDenied;
  if (IsReadOnly(target.status) || FileIsOpen(target.status.st_dev, target.status.st_ino)) return DosAccessDenied;
  const FolderStamp before = StampOf(target.folder);
  if (Faulted(HostCall::Unlink) || unlinkat(target.folder.Descriptor(), target.leaf.c_str(), 0) != 0) {
    return DosErrorFromErrno(errno, HostCall::Unlink);
  }
  NoteEntryRemoved(target.folder, before, target.leaf);
  ForgetKeptBits(target.status);
  return Succeed();
}

// ---- 56h rename ----------------------------------------------------------------------------------
DosError DosRenameFile(const char* oldPath, const char* newPath) {
  Resolved source, target;
  if (const DosError error = Resolve(oldPath, source, true); error != DosOk) return error;
  if (const DosError error = Resolve(newPath, target, true); error != DosOk) return error;
  if (source.volume != target.volume) return DosNotSameDevice;
  if (!source.exists) return DosFileNotFound;
  if (source.isRoot || target.isRoot || source.isSymlink) return DosAccessDenied;
  // The one name that may exist already is the source itself (a change of case).
  // A second host name of the same file (a hard link) is another name, which would make the
  // host's rename a silent no-op.
  const bool sameEntry = target.exists && target.hostPath == source.hostPath;
  if (target.exists && !sameEntry) return DosAccessDenied;
  // A directory is renamed in its place, never moved to another parent (as under DOS).
  if (S_ISDIR(source.status.st_mode) && source.parent != target.parent) return DosAccessDenied;
  std::string newName = target.leaf;
  if (sameEntry) {  // the case-blind lookup found the old name: the new one is as written
    AnsiToUtf8(target.lastName.data(), target.lastName.size(), newName);
  }
  if (Faulted(HostCall::Rename)) return DosErrorFromErrno(errno, HostCall::Rename);
  const bool oneFolder = source.folder.Descriptor() == target.folder.Descriptor();
  const FolderStamp sourceBefore = oneFolder ? StampBeforeChange(target) : StampBeforeChange(source);
  const FolderStamp targetBefore = oneFolder ? sourceBefore : StampBeforeChange(target);
  if (!RenameWithoutReplacing(source, target, newName, sameEntry)) return DosErrorFromErrno(errno, HostCall::Rename);
  NoteEntryRenamed(source.folder, sourceBefore, source.leaf, target.folder, targetBefore, newName);
  return Succeed();
}

// ---- 4300h / 4301h attributes ------------------------------------------------------------------
DosError DosGetAttributes(const char* path, std::uint8_t& attributes) {
  Resolved target;
  if (const DosError error = Resolve(path, target, true); error != DosOk) return error;
  if (!target.exists || target.isSymlink) return DosFileNotFound;
  attributes = ReadAttributes(EntryPathOf(target.folder, target.leaf, target.hostPath), target.status);
  return Succeed();
}

DosError DosSetAttributes(const char* path, std::uint8_t attributes) {
  Resolved target;
  if (const DosError error = Resolve(path, target, true); error != DosOk) return error;
  if (!target.exists || target.isSymlink) return DosFileNotFound;
  if (target.isRoot || (attributes & (AttrVolumeLabel | AttrDirectory)) != 0) return DosAccessDenied;
  const auto kept = static_cast<std::uint8_t>(attributes & (AttrHidden | AttrSystem | AttrArchive));
  const std::string entry = EntryPathOf(target.folder, target.leaf, target.hostPath);
  if (S_ISDIR(target.status.st_mode)) {
    if (const DosError error = WriteKeptBits(entry, target.status, kept); error != DosOk) return error;
    return Succeed();
  }
  // Only a user who may write a file may write its kept bits: a read-only file is made
  // writable for them and then gets its new mode (or its old one back when they fail).
  const mode_t writable = S_IWUSR | S_IWGRP | S_IWOTH;
  const mode_t oldMode = target.status.st_mode & 07777;
  const mode_t newMode = (attributes & AttrReadOnly) != 0 ? oldMode & ~writable : oldMode | S_IWUSR;
  if (IsReadOnly(target.status) && ChangeMode(target, oldMode | S_IWUSR) != 0) {
    return DosErrorFromErrno(errno, HostCall::Open);
  }
  if (const DosError error = WriteKeptBits(entry, target.status, kept); error != DosOk) {
    (void)ChangeMode(target, oldMode);
    return error;
  }
  if ((newMode != oldMode || IsReadOnly(target.status)) && ChangeMode(target, newMode) != 0) {
    return DosErrorFromErrno(errno, HostCall::Open);
  }
  return Succeed();
}

// ---- 5700h / 5701h file time -----------------------------------------------------------------------
DosError DosGetFileTime(DosHandle handle, std::uint16_t& time, std::uint16_t& date) {
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  struct stat status {};
  if (fstat(file->descriptor, &status) != 0) return DosErrorFromErrno(errno, HostCall::Read);
  DosDateTimeOf(status.st_mtime, time, date);
  return Succeed();
}

DosError DosSetFileTime(DosHandle handle, std::uint16_t time, std::uint16_t date) {
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  file->timeSet = true;
  file->writtenAfterTime = false;
  file->modified = timespec{TimeOfDosDateTime(time, date), 0};
  if (const DosError error = ApplyFileTime(*file); error != DosOk) return error;
  return Succeed();
}

}  // namespace platform
