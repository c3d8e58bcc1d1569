// platform/win32/host_folders.cpp: letters pointed at host folders for a host program. A mapped
// letter's folder is held as a "\\?\" path, so that neither MAX_PATH nor Windows' own reading
// of names (device names, trailing dots) applies below it: the DOS rules of ToWindowsPath are
// the only ones, as on the POSIX backend.
#include "platform/win32/windows_api.h"

#include <cctype>
#include <string>

#include "platform/win32/host.h"
#include "platform/win32/state.h"

namespace platform {
namespace {

int LetterIndex(char letter) {
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

std::wstring WideOfUtf8(const char* text) {
  const int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (count <= 1) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), count);
  wide.resize(static_cast<std::size_t>(count - 1));
  return wide;
}

// The absolute "\\?\" form of a folder; "" when Windows cannot make it absolute.
std::wstring LongForm(const std::wstring& folder) {
  constexpr std::wstring_view Verbatim = L"\\\\?\\";
  if (folder.starts_with(Verbatim)) return folder;
  const ::DWORD needed = ::GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  const ::DWORD length = ::GetFullPathNameW(folder.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::wstring();
  full.resize(length);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.starts_with(L"\\\\")) return std::wstring(Verbatim) + L"UNC" + full.substr(1);
  if (full.size() == 3 && full[1] == L':') full.pop_back();  // "C:" and a name make "C:\NAME"
  return std::wstring(Verbatim) + full;
}

bool IsPlainFolder(const std::wstring& path) {
  const ::DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void Map(int index, std::wstring folder) {
  BackendState& state = Backend();
  state.mappedFolder[static_cast<std::size_t>(index)] = std::move(folder);
  state.currentDirectory[static_cast<std::size_t>(index)].clear();
}

}  // namespace

bool HostMapDrive(char letter, const char* hostFolder) {
  const int index = LetterIndex(letter);
  if (index < 0 || hostFolder == nullptr) return false;
  KnowDrives();
  std::wstring wide = WideOfUtf8(hostFolder);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  const std::wstring folder = wide.empty() ? std::wstring() : LongForm(wide);
  if (folder.empty() || !IsPlainFolder(folder + L"\\")) return false;
  Map(index, folder);
  return true;
}

bool HostMapDriveToFolderOf(char letter, const char* dosFolder) {
  const int index = LetterIndex(letter);
  WindowsPath target;
  if (index < 0 || ToWindowsPath(dosFolder, PathUse::File, target) != DosOk) return false;
  const ::DWORD attributes = ::GetFileAttributesW(target.wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  Map(index, target.wide);
  return true;
}

void HostUnmapDrive(char letter) {
  const int index = LetterIndex(letter);
  if (index >= 0) Map(index, std::wstring());
}

}  // namespace platform
