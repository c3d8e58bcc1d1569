// tests/win32/dos_scratch_win32.cpp: the scratch fixture on Windows: a fresh directory under the
// user's temporary folder, entered through the DOS services by its 8.3 path, and another drive
// that Windows has as the second drive.
#include "platform/win32/windows_api.h"

#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/machine.h"
#include "tests/platform/dos_scratch.h"

namespace dostest {
namespace {

std::wstring scratchFolder;

// Removes a folder and everything in it, read-only files too.
void RemoveTree(const std::wstring& folder) {
  ::WIN32_FIND_DATAW entry{};
  const ::HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find != InvalidWindowsHandle) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) RemoveTree(path);
      else ::DeleteFileW(path.c_str());
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

bool EnterScratch(Scratch& scratch, std::string& message) {
  platform::ResetMachine();
  wchar_t temporary[MAX_PATH] = {};
  wchar_t folder[MAX_PATH] = {};
  if (::GetTempPathW(MAX_PATH, temporary) == 0 || ::GetTempFileNameW(temporary, L"S16", 0, folder) == 0) {
    message = "no temporary folder";
    return false;
  }
  // GetTempFileName made a file of that name: it becomes the folder.
  ::DeleteFileW(folder);
  if (!::CreateDirectoryW(folder, nullptr)) {
    message = "cannot make the scratch folder";
    return false;
  }
  scratchFolder = folder;
  char shortForm[MAX_PATH] = {};
  char wide[MAX_PATH] = {};
  ::WideCharToMultiByte(CP_OEMCP, 0, folder, -1, wide, MAX_PATH, nullptr, nullptr);
  if (::GetShortPathNameA(wide, shortForm, MAX_PATH) == 0 || shortForm[1] != ':') {
    message = std::string("no 8.3 form of ") + wide;
    return false;
  }
  ::CharUpperA(shortForm);
  scratch.directory = shortForm;
  if (!scratch.directory.empty() && scratch.directory.back() == '\\') scratch.directory.pop_back();
  const int drive = shortForm[0] - 'A';
  scratch.otherDrive = 0;
  const ::DWORD drives = ::GetLogicalDrives();
  for (int other = 25; other >= 2 && scratch.otherDrive == 0; --other) {
    if (other != drive && (drives >> other & 1u) != 0) scratch.otherDrive = static_cast<char>('A' + other);
  }
  if (scratch.otherDrive == 0) {
    message = "Windows has no second drive";
    return false;
  }
  (void)platform::DosSelectDisk(static_cast<std::uint8_t>(drive));
  if (platform::DosChangeDir(scratch.directory.c_str()) != platform::DosOk) {
    message = "cannot enter " + scratch.directory;
    return false;
  }
  return true;
}

void LeaveScratch(const Scratch& scratch, bool keep) {
  platform::ResetMachine();
  if (keep) {
    std::fprintf(stderr, "kept the test's folder: %s\n", scratch.directory.c_str());
    return;
  }
  wchar_t temporary[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temporary);
  ::SetCurrentDirectoryW(temporary);  // a current directory cannot be removed
  RemoveTree(scratchFolder);
}

bool ReadOnlyEnforced() {
  // Wine run by root opens and creates over read-only files, as the root user may.
  wchar_t user[256] = {};
  ::DWORD length = 256;
  return !::GetUserNameW(user, &length) || std::wstring(user) != L"root";
}

}  // namespace dostest
