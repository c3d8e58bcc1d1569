// platform/win32/dos_files.cpp: the DOS file services over the Windows file calls: the handle
// table (CreateFileW handles behind small DOS numbers), read, write, seek, delete, rename,
// attributes and file times. The sharing modes of the open-mode byte become Windows share
// modes, so Windows itself enforces them, also against other processes.
// Where Windows answers otherwise than DOS, the DOS answer of the host contract is given: a full
// disk is a short count, a seek out of range is refused before the call (25), a rename across
// drives is 17 (Wine would move the file when both letters lie on one file system), a file in
// use cannot be deleted (5). A new file gets the archive bit, as on DOS.
#include "platform/win32/windows_api.h"

#include <cerrno>
#include <cstring>

#include "platform/win32/host.h"
#include "platform/win32/state.h"

namespace platform {
namespace {

::DWORD ShareModeOf(std::uint8_t sharing) {
  switch (sharing) {
    case 1: return 0;                                    // deny all
    case 2: return FILE_SHARE_READ;                      // deny write
    case 3: return FILE_SHARE_WRITE;                     // deny read
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;  // compatibility, deny none
  }
}

::DWORD AccessOf(std::uint8_t access) {
  switch (access) {
    case 0: return GENERIC_READ;
    case 1: return GENERIC_WRITE;
    default: return GENERIC_READ | GENERIC_WRITE;
  }
}

// The attributes of a Windows path, or INVALID_FILE_ATTRIBUTES.
::DWORD AttributesOf(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool IsDirectory(::DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DosError TakeHandle(::HANDLE windowsHandle, std::uint8_t access, DosHandle slot, DosHandle& handle) {
  OpenFile& file = Backend().files[static_cast<std::size_t>(slot)];
  file = OpenFile{};
  file.inUse = true;
  file.handle = windowsHandle;
  file.access = access;
  handle = slot;
  return DosOk;
}

DosError ApplyFileTime(const OpenFile& file) {
  ::FILETIME local{}, universal{};
  if (!::DosDateTimeToFileTime(file.date, file.time, &local) || !::LocalFileTimeToFileTime(&local, &universal) ||
      !::SetFileTime(file.handle, nullptr, nullptr, &universal)) {
    return LastWindowsError();
  }
  return DosOk;
}

}  // namespace

void CloseAllFiles() {
  for (OpenFile& file : Backend().files) {
    if (file.inUse) ::CloseHandle(file.handle);
    ReleaseHandle(file);
  }
}

// ---- 3Ch create ----------------------------------------------------------------------------------
DosError DosCreateFile(const char* path, std::uint16_t attributes, DosHandle& handle) {
  WindowsPath target;
  if (const DosError error = ToWindowsPath(path, PathUse::File, target); error != DosOk) return error;
  if ((attributes & (AttrVolumeLabel | AttrDirectory)) != 0 || target.isRoot) return DosAccessDenied;
  const ::DWORD existing = AttributesOf(target.wide);
  if (IsDirectory(existing)) return DosAccessDenied;
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) return DosAccessDenied;
  const DosHandle slot = FreeHandle(Backend().files);
  if (slot < 0) return DosTooManyOpenFiles;
  // DOS truncates a hidden or system file as any other; Windows refuses to unless the same
  // bits are asked for again, so they are taken off first.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
    (void)::SetFileAttributesW(target.wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // The read-only bit is set once the file is made; the handle itself reads and writes.
  const ::DWORD kept = static_cast<::DWORD>(attributes & (AttrHidden | AttrSystem)) | FILE_ATTRIBUTE_ARCHIVE;
  const ::HANDLE file = ::CreateFileW(target.wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, kept, nullptr);
  if (file == InvalidWindowsHandle) return LastWindowsError();
  if ((attributes & AttrReadOnly) != 0) (void)::SetFileAttributesW(target.wide.c_str(), kept | FILE_ATTRIBUTE_READONLY);
  return TakeHandle(file, 2, slot, handle);
}

// ---- 5Bh create new (platform/win32/host.h) -------------------------------------------------------
DosError HostCreateNewFile(const char* path, std::uint16_t attributes, DosHandle& handle) {
  WindowsPath target;
  if (const DosError error = ToWindowsPath(path, PathUse::File, target); error != DosOk) return error;
  if ((attributes & (AttrVolumeLabel | AttrDirectory)) != 0 || target.isRoot) return DosAccessDenied;
  const DosHandle slot = FreeHandle(Backend().files);
  if (slot < 0) return DosTooManyOpenFiles;
  const ::DWORD kept = static_cast<::DWORD>(attributes & (AttrHidden | AttrSystem)) | FILE_ATTRIBUTE_ARCHIVE;
  const ::HANDLE file = ::CreateFileW(target.wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, kept, nullptr);
  if (file == InvalidWindowsHandle) {
    const ::DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? DosFileExists : DosErrorOf(error);
  }
  if ((attributes & AttrReadOnly) != 0) (void)::SetFileAttributesW(target.wide.c_str(), kept | FILE_ATTRIBUTE_READONLY);
  return TakeHandle(file, 2, slot, handle);
}

std::uint32_t HostFullDiskWrites() { return DosFullDiskWrites(); }

int HostLastErrno() {
  const ::DWORD error = ::GetLastError();
  if (error == ERROR_SUCCESS) return 0;
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
}

// ---- 3Dh open ------------------------------------------------------------------------------------
DosError DosOpenFile(const char* path, std::uint8_t openMode, DosHandle& handle) {
  const auto access = static_cast<std::uint8_t>(openMode & 0x07);
  const auto sharing = static_cast<std::uint8_t>((openMode >> 4) & 0x07);
  if (access > 2 || sharing > 4) return DosInvalidAccess;
  WindowsPath target;
  if (const DosError error = ToWindowsPath(path, PathUse::File, target); error != DosOk) return error;
  if (target.isRoot) return DosAccessDenied;
  const ::DWORD existing = AttributesOf(target.wide);
  if (existing == INVALID_FILE_ATTRIBUTES) {
    const DosError error = LastWindowsError();
    return error == DosPathNotFound || error == DosFileNotFound ? error : DosFileNotFound;
  }
  if (IsDirectory(existing)) return DosAccessDenied;
  const DosHandle slot = FreeHandle(Backend().files);
  if (slot < 0) return DosTooManyOpenFiles;
  const ::HANDLE file = ::CreateFileW(target.wide.c_str(), AccessOf(access), ShareModeOf(sharing), nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == InvalidWindowsHandle) return LastWindowsError();
  return TakeHandle(file, access, slot, handle);
}

// ---- 3Eh close -----------------------------------------------------------------------------------
DosError DosCloseFile(DosHandle handle) {
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  if (file->timeSet) (void)ApplyFileTime(*file);
  const bool closed = ::CloseHandle(file->handle) != 0;
  const DosError error = closed ? DosOk : LastWindowsError();
  ReleaseHandle(*file);
  return error;
}

// ---- 3Fh read ------------------------------------------------------------------------------------
DosError DosReadFile(DosHandle handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  if (!AccessReads(file->access)) return DosAccessDenied;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (done < count) {
    ::DWORD got = 0;
    if (!::ReadFile(file->handle, bytes + done, static_cast<::DWORD>(count - done), &got, nullptr)) {
      return LastWindowsError();
    }
    if (got == 0) break;
    done = static_cast<std::uint16_t>(done + got);
  }
  return DosOk;
}

// ---- 40h write -----------------------------------------------------------------------------------
DosError DosWriteFile(DosHandle handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  if (!AccessWrites(file->access)) return DosAccessDenied;
  if (count == 0) return ::SetEndOfFile(file->handle) ? DosOk : LastWindowsError();
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (done < count) {
    ::DWORD put = 0;
    if (!::WriteFile(file->handle, bytes + done, static_cast<::DWORD>(count - done), &put, nullptr)) {
      const ::DWORD error = ::GetLastError();
      // A full disk is no error under DOS: the caller sees the short count.
      if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        ++Backend().fullDiskWrites;
        return DosOk;
      }
      return DosErrorOf(error);
    }
    if (put == 0) break;
    done = static_cast<std::uint16_t>(done + put);
  }
  return DosOk;
}

std::uint32_t DosFullDiskWrites() { return Backend().fullDiskWrites; }

// ---- 42h seek ------------------------------------------------------------------------------------
DosError DosSeekFile(DosHandle handle, std::int32_t offset, std::uint8_t origin, std::uint32_t& position) {
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  if (origin > 2) return DosInvalidFunction;
  // The base is found without moving the pointer, so that a refused seek leaves it in place.
  ::LARGE_INTEGER base{};
  if (origin == 1 && !::SetFilePointerEx(file->handle, ::LARGE_INTEGER{}, &base, FILE_CURRENT))
    return LastWindowsError();
  if (origin == 2 && !::GetFileSizeEx(file->handle, &base)) return LastWindowsError();
  const long long target = static_cast<long long>(base.QuadPart) + offset;
  if (target < 0 || target > 0x7FFFFFFFLL) return DosSeekError;
  ::LARGE_INTEGER to{};
  to.QuadPart = target;
  if (!::SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN)) return LastWindowsError();
  position = static_cast<std::uint32_t>(target);
  return DosOk;
}

// ---- 41h delete ----------------------------------------------------------------------------------
DosError DosDeleteFile(const char* path) {
  WindowsPath target;
  if (const DosError error = ToWindowsPath(path, PathUse::File, target); error != DosOk) return error;
  if (target.isRoot) return DosAccessDenied;
  const ::DWORD existing = AttributesOf(target.wide);
  if (existing == INVALID_FILE_ATTRIBUTES) return LastWindowsError();
  if (IsDirectory(existing) || (existing & FILE_ATTRIBUTE_READONLY) != 0) return DosAccessDenied;
  if (::DeleteFileW(target.wide.c_str())) return DosOk;
  const ::DWORD error = ::GetLastError();
  return error == ERROR_SHARING_VIOLATION ? DosAccessDenied : DosErrorOf(error);
}

// ---- 56h rename ----------------------------------------------------------------------------------
DosError DosRenameFile(const char* oldPath, const char* newPath) {
  WindowsPath source, target;
  if (const DosError error = ToWindowsPath(oldPath, PathUse::File, source); error != DosOk) return error;
  if (const DosError error = ToWindowsPath(newPath, PathUse::File, target); error != DosOk) return error;
  if (source.drive != target.drive) return DosNotSameDevice;
  const ::DWORD existing = AttributesOf(source.wide);
  if (existing == INVALID_FILE_ATTRIBUTES) {
    const DosError error = LastWindowsError();
    return error == DosPathNotFound ? error : DosFileNotFound;
  }
  if (source.isRoot || target.isRoot) return DosAccessDenied;
  // A directory is renamed in its place, never moved to another parent (as under DOS).
  if (IsDirectory(existing) && ::lstrcmpiW(source.parent.c_str(), target.parent.c_str()) != 0) return DosAccessDenied;
  const bool sameEntry = ::lstrcmpiW(source.wide.c_str(), target.wide.c_str()) == 0;
  if (!sameEntry && AttributesOf(target.wide) != INVALID_FILE_ATTRIBUTES) return DosAccessDenied;
  if (!::MoveFileExW(source.wide.c_str(), target.wide.c_str(), 0)) return LastWindowsError();
  return DosOk;
}

// ---- 4300h / 4301h attributes ------------------------------------------------------------------
DosError DosGetAttributes(const char* path, std::uint8_t& attributes) {
  WindowsPath target;
  if (const DosError error = ToWindowsPath(path, PathUse::File, target); error != DosOk) return error;
  const ::DWORD found = AttributesOf(target.wide);
  if (found == INVALID_FILE_ATTRIBUTES) return DosFileNotFound;
  attributes =
      static_cast<std::uint8_t>(found & (AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory | AttrArchive));
  return DosOk;
}

DosError DosSetAttributes(const char* path, std::uint8_t attributes) {
  WindowsPath target;
  if (const DosError error = ToWindowsPath(path, PathUse::File, target); error != DosOk) return error;
  const ::DWORD found = AttributesOf(target.wide);
  if (found == INVALID_FILE_ATTRIBUTES) return DosFileNotFound;
  if (target.isRoot || (attributes & (AttrVolumeLabel | AttrDirectory)) != 0) return DosAccessDenied;
  // A directory keeps no read-only bit of DOS's (Windows reads it as "customised folder").
  ::DWORD wanted = attributes & (AttrReadOnly | AttrHidden | AttrSystem | AttrArchive);
  if (IsDirectory(found)) wanted &= ~static_cast<::DWORD>(AttrReadOnly);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  // The other bits go first and read-only last: Wine keeps hidden and system beside the file,
  // where an unprivileged user can no longer write them once the file is read-only.
  const ::DWORD others = wanted & ~static_cast<::DWORD>(FILE_ATTRIBUTE_READONLY);
  if (others != wanted && !::SetFileAttributesW(target.wide.c_str(), others == 0 ? FILE_ATTRIBUTE_NORMAL : others)) {
    return LastWindowsError();
  }
  return ::SetFileAttributesW(target.wide.c_str(), wanted) ? DosOk : LastWindowsError();
}

// ---- 5700h / 5701h file time -----------------------------------------------------------------------
DosError DosGetFileTime(DosHandle handle, std::uint16_t& time, std::uint16_t& date) {
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  ::FILETIME universal{}, local{};
  ::WORD dosDate = 0, dosTime = 0;
  if (!::GetFileTime(file->handle, nullptr, nullptr, &universal) || !::FileTimeToLocalFileTime(&universal, &local) ||
      !::FileTimeToDosDateTime(&local, &dosDate, &dosTime)) {
    return LastWindowsError();
  }
  time = dosTime;
  date = dosDate;
  return DosOk;
}

DosError DosSetFileTime(DosHandle handle, std::uint16_t time, std::uint16_t date) {
  OpenFile* file = LookupHandle(Backend().files, handle);
  if (file == nullptr) return DosInvalidHandle;
  file->timeSet = true;
  file->time = time;
  file->date = date;
  return ApplyFileTime(*file);
}

}  // namespace platform
