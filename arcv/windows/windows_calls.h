// arcv/windows/windows_calls.h: the few Windows calls arcv's Windows build makes, behind plain
// types, so that no arcv source but arcv/windows/windows_calls.cpp sees the Windows headers
// (whose macros rename common words). Paths are UTF-16 as Windows takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arcv::win {

// Reads or writes at an offset of an open file handle (_get_osfhandle), leaving its own
// position alone: 0, or an errno value (0 bytes done at the end of the file is no error).
[[nodiscard]] int TransferAt(std::intptr_t handle, void* buffer, std::uint32_t count, std::uint64_t offset, bool write,
                             std::uint32_t& done);
[[nodiscard]] bool MakeFolder(const std::wstring& path);
[[nodiscard]] bool LastErrorSaysExists();
[[nodiscard]] bool Exists(const std::wstring& path);
[[nodiscard]] bool IsPlainFolder(const std::wstring& path);  // a folder, not a link or junction
// The names in a folder, without "." and "..".
[[nodiscard]] std::vector<std::wstring> FolderEntries(const std::wstring& folder);
// Removes a file or an empty folder, read-only or not; quietly does nothing to what is gone.
void RemoveEntry(const std::wstring& path);
// The absolute form of a path; "" when Windows cannot make one.
[[nodiscard]] std::wstring FullPath(const std::wstring& path);
[[nodiscard]] bool HardLink(const std::wstring& existing, const std::wstring& made);
[[nodiscard]] std::wstring OwnProgramFile();
// The descriptor is a console (not a pipe, a file or the NUL device).
[[nodiscard]] bool IsConsole(int descriptor);

}  // namespace arcv::win
