// arcv/windows/windows_calls.cpp: the Windows calls of arcv/windows/windows_calls.h and the UTF-8
// conversions of arcv/windows/wide_text.h.
#include "platform/win32/windows_api.h"

#include <cerrno>
#include <io.h>

#include "arcv/windows/wide_text.h"
#include "arcv/windows/windows_calls.h"

namespace arcv {

// Converts in two passes: the first call only counts the UTF-16 units, the second fills a string
// of that size. The two bytes C3 A9 give a count of 1. As the length is passed explicitly, no
// closing NUL is counted.
std::wstring WideOf(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  const int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), count);
  return wide;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const int count =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
  // WC_ERR_INVALID_CHARS makes the count 0 for a lone surrogate, where Windows would otherwise put
  // in a replacement character and so name another file.
  if (count <= 0) return std::string();
  std::string text(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, text.data(), count, nullptr, nullptr);
  return text;
}

}  // namespace arcv

namespace arcv::win {

int TransferAt(std::intptr_t handle, void* buffer, std::uint32_t count, std::uint64_t offset, bool write,
               std::uint32_t& done) {
  // Cleared first, so that the early EBADF return also leaves a defined count.
  done = 0;
  const auto file = reinterpret_cast<::HANDLE>(handle);
  if (file == INVALID_HANDLE_VALUE) return EBADF;
  ::OVERLAPPED at{};
  // The offset travels in two 32-bit halves: 0x123456789 becomes Offset 0x23456789 and OffsetHigh
  // 1.
  at.Offset = static_cast<::DWORD>(offset);
  at.OffsetHigh = static_cast<::DWORD>(offset >> 32);
  ::DWORD moved = 0;
  const bool ok =
      write ? ::WriteFile(file, buffer, count, &moved, &at) != 0 : ::ReadFile(file, buffer, count, &moved, &at) != 0;
  done = moved;
  if (ok) return 0;
  const ::DWORD error = ::GetLastError();
  // A read that starts at or past the end fails with this code when an OVERLAPPED is given; it
  // counts as success with 0 bytes.
  if (!write && error == ERROR_HANDLE_EOF) return 0;
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
}

// Fails when the name exists, so success means that the folder is new; mkdtemp relies on this.
bool MakeFolder(const std::wstring& path) { return ::CreateDirectoryW(path.c_str(), nullptr) != 0; }

// Reads the calling thread's last error, so it must follow the failed call before another Windows
// call replaces it.
bool LastErrorSaysExists() {
  const ::DWORD error = ::GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

namespace {

// An absolute path in the "\\?\" form that Windows takes at any length.
std::wstring LongForm(const std::wstring& path) {
  // A "\\?\" path stays as it is, and a share loses one backslash behind the new prefix:
  // "\\server\share" becomes "\\?\UNC\server\share".
  if (path.size() < 3 || path.starts_with(L"\\\\")) {
    return path.starts_with(L"\\\\?\\") || path.size() < 3 ? path : L"\\\\?\\UNC" + path.substr(1);
  }
  std::wstring verbatim = L"\\\\?\\" + path;
  // Windows does not turn slashes round in the "\\?\" form, so "C:/a" must become "\\?\C:\a" here.
  for (wchar_t& c : verbatim) {
    if (c == L'/') c = L'\\';
  }
  return verbatim;
}

}  // namespace

bool Exists(const std::wstring& path) {
  // FullPath comes first because the "\\?\" form takes no relative path and does not resolve "."
  // or "..".
  return ::GetFileAttributesW(LongForm(FullPath(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsPlainFolder(const std::wstring& path) {
  const ::DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Links and junctions to folders carry the directory bit as well; leaving them out keeps Visit
  // from walking into their targets.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  ::WIN32_FIND_DATAW entry{};
  const ::HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    // With these two names Visit would walk into the same folder again and up into its parent.
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return names;
}

void RemoveEntry(const std::wstring& path) {
  const ::DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, so the attribute has to go first.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) (void)::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  // On a link or junction to a folder this removes the link and leaves the target's contents.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) (void)::RemoveDirectoryW(path.c_str());
  else (void)::DeleteFileW(path.c_str());
}

std::wstring FullPath(const std::wstring& path) {
  if (path.empty()) return std::wstring();
  // This call's size includes the closing NUL, the next one's length does not: for "C:\x\a.txt"
  // they are 11 and 10.
  const ::DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  const ::DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // A length of needed or more means that the path has outgrown the buffer since it was measured,
  // as when the current folder changed; the buffer then holds no usable path.
  if (length == 0 || length >= needed) return std::wstring();
  full.resize(length);
  return full;
}

bool HardLink(const std::wstring& existing, const std::wstring& made) {
  // CreateHardLinkW takes the new name first, the reverse of this function's order.
  return ::CreateHardLinkW(made.c_str(), existing.c_str(), nullptr) != 0;
}

std::wstring OwnProgramFile() {
  std::wstring path(32768, L'\0');
  const ::DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<::DWORD>(path.size()));
  // A path too long for the buffer is cut and the buffer's size returned, so a length equal to it
  // counts as failure.
  if (length == 0 || length >= path.size()) return std::wstring();
  path.resize(length);
  return path;
}

bool IsConsole(int descriptor) {
  const auto handle = reinterpret_cast<::HANDLE>(_get_osfhandle(descriptor));
  ::DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, and that is the whole test; the mode itself
  // goes unused.
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace arcv::win
