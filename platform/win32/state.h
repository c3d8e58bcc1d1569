// platform/win32/state.h: the process-wide state of the Win32 backend and the helpers its files
// share (never included outside platform/win32/). Backend() (machine.cpp) is the one owner of
// that state, as on the POSIX backend; the 16-bit handles of the platform headers are small numbers in its tables that
// stand for the pointer-sized Windows handles. ResetMachine (machine.cpp) frees every Windows object it holds. Include
// platform/win32/windows_api.h before this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/backend_state.h"
#include "platform/dos.h"
#include "platform/dos_limits.h"
#include "platform/dos_search.h"
#include "platform/handle_table.h"
#include "platform/module_names.h"
#include "platform/task_record.h"
#include "platform/windows.h"
#include "platform/wintypes.h"

namespace platform {

inline constexpr std::size_t InstanceLimit = 32;
inline constexpr HINSTANCE FirstStartedInstance = 32;
inline constexpr std::size_t WindowLimit = 16;
inline constexpr std::size_t GdiLimit = 32;

struct OpenFile {
  bool inUse = false;
  ::HANDLE handle = nullptr;
  std::uint8_t access = 0;  // 0 read, 1 write, 2 both
  bool timeSet = false;     // a time stamp to apply again at close (writes move it)
  std::uint16_t time = 0, date = 0;
};

// A started program: its process handle answers whether its module is still loaded.
struct Instance {
  HINSTANCE handle = 0;  // 32 and up, never reused in a run; 0 when the slot is free
  ::HANDLE process = nullptr;
  ModuleName module{};
  std::array<char, 256> path{};  // its DOS path as WinExec got it
};

// A window this process made: a dialog (parent 0) or one of its controls.
struct WindowEntry {
  HWND handle = 0;  // 0 while the slot is free
  ::HWND real = nullptr;
  HWND parent = 0;
  DLGPROC dialogProc = nullptr;  // dialogs only
  std::array<char, 128> text{};  // the last text WindowText read
};

enum class GdiKind : std::uint8_t { Free = 0, Brush = 1, DeviceContext = 2 };
struct GdiEntry {
  GdiKind kind = GdiKind::Free;
  HGDIOBJ handle = 0;
  ::HGDIOBJ brush = nullptr;  // Brush
  ::HDC dc = nullptr;         // DeviceContext
  ::HWND window = nullptr;    // DeviceContext: the window of GetDC, nullptr when lent
  COLORREF color = 0;         // Brush
};

struct BackendState {
  // DOS files and searches.
  HandleTable<OpenFile> files;
  FindRecord defaultTransferArea{};
  FindRecord* transferArea = &defaultTransferArea;
  SearchTable searches;
  // Drives: Windows keeps one current directory; the others are kept here (DOS form below the
  // root, upper case, "" at the root), read from Windows when first needed.
  bool drivesKnown = false;
  std::uint8_t currentDrive = 2;
  std::array<std::string, DriveCount> currentDirectory;
  // Letters a program pointed at host folders (platform/host_drives.h): "\\?\" paths, so that
  // a deep or long folder is reached whole; a mapped letter stands for its folder, whatever
  // drive Windows has of that letter.
  std::array<std::wstring, DriveCount> mappedFolder;
  std::uint16_t errorMode = 0;
  std::uint32_t fullDiskWrites = 0;  // writes that fell short on a full disk
  // The task and the programs it started.
  TaskRecord task;
  std::array<Instance, InstanceLimit> instances;
  HINSTANCE nextInstance = FirstStartedInstance;
  ModuleTable modules;
  // Windows, GDI objects, resources, the queue.
  std::array<WindowEntry, WindowLimit> windows;
  HWND nextWindowHandle = 0x1000;
  // The dialog whose creation is under way: Windows sends its first messages before
  // CreateDialog* returns the window.
  WindowEntry* creating = nullptr;
  std::array<GdiEntry, GdiLimit> gdiObjects;
  HGDIOBJ nextGdiHandle = 0x2000;
  HCURSOR cursor = 0;
  std::span<const Resource> resources;
  MessageBoxObserver boxObserver = nullptr;
  void* boxObserverData = nullptr;
  ::MSG lastMessage{};  // the message PeekMessage took last, for Translate/Dispatch
  bool lastMessageValid = false;
  // Network connections this process made, by drive index.
  std::array<bool, DriveCount> connected{};
};

// ---- Errors (errors.cpp) --------------------------------------------------------------------------
// The one mapping of a Windows error (GetLastError) to a DOS code of the host contract.
[[nodiscard]] DosError DosErrorOf(::DWORD windowsError);
[[nodiscard]] DosError LastWindowsError();

// ---- Paths (paths.cpp) ----------------------------------------------------------------------------
enum class PathUse : std::uint8_t {
  File,       // a file service: UNC paths pass
  Directory,  // make, remove, change directory: UNC paths answer 3
  Pattern,    // a search: the last component is kept as written
};
struct WindowsPath {
  std::wstring wide;         // the Windows path: X:\A\B or \\SERVER\SHARE\..., no trailing '\'
  int drive = -1;            // 0..25, or -1 for a UNC path
  bool isRoot = false;       // X:\ itself
  std::string dosDirectory;  // DOS form below the root, upper case (drive paths only)
  std::string lastName;      // the last component (as written in Pattern use)
  std::wstring parent;       // the Windows path of the folder holding the last component
};
// Turns a DOS path (OEM bytes; drive letter or the current drive, relative to that drive's
// current directory, "." and ".." resolved, each component cut to 8.3) into its Windows path.
// Errors: 3 an unknown drive, a UNC path where none is taken, or a component on the way that is
// no DOS name; 2 a last component that is no DOS name.
[[nodiscard]] DosError ToWindowsPath(const char* dosPath, PathUse use, WindowsPath& path);
// A mapped letter's folder (platform/host_drives.h), or nullptr.
[[nodiscard]] const std::wstring* MappedFolder(int drive);
// Windows' ANSI text of a mapped letter's names: the names below a mapped folder are ANSI
// (Windows-1252) bytes, as the archive's names are, not OEM ones.
std::wstring WideOfAnsiName(const std::string& text);
// The drives Windows has, and the drive table read from Windows once.
[[nodiscard]] bool DriveExists(int drive);
void KnowDrives();
// OEM bytes to UTF-16 and back; false when a wide name has no OEM form.
std::wstring WideOfOem(const char* text, std::size_t length);
[[nodiscard]] bool OemOfWide(const wchar_t* text, std::string& oem);
// The short (8.3) form of an existing Windows path, upper case, in the ANSI code page; false
// when Windows has none.
[[nodiscard]] bool ShortUpperAnsi(const char* ansiPath, std::span<char> dest);

// ---- Files (dos_files.cpp) ------------------------------------------------------------------------
void CloseAllFiles();

// ---- Windows and GDI (dialogs.cpp, gdi.cpp) ---------------------------------------------------------
[[nodiscard]] WindowEntry* FindWindowEntry(HWND handle);
[[nodiscard]] WindowEntry* FindRealWindow(::HWND real);
[[nodiscard]] ::HWND RealWindow(HWND handle);
// A device context Windows lends a message (WM_CTLCOLOR*, WM_ERASEBKGND) as a small handle, and
// its release when the message has been answered.
[[nodiscard]] HDC LendDeviceContext(::HDC dc);
void EndLoan(HDC dc);
[[nodiscard]] ::HBRUSH RealBrush(HBRUSH brush);
void DestroyAllWindows();
void DeleteAllGdiObjects();

// ---- Programs (programs.cpp) ----------------------------------------------------------------------
// The process handles of the started programs that still run (at most MAXIMUM_WAIT_OBJECTS - 1).
std::size_t RunningProcesses(std::span<::HANDLE> handles);
void ForgetInstances();

}  // namespace platform
