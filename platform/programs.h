// platform/programs.h: the KERNEL services about programs: the running task (its instance, its
// command-line text, its own file and resources), starting programs (WinExec), the loaded
// modules that GetModuleHandle asks about, and the Windows and system directories.
// Process-wide state: the task record and the table of started instances. A module is loaded
// while a program of its name (its file's base name, platform/module_names.h) runs.
// Which programs a backend starts, how, and which running ones it sees: platform/posix/README.md,
// platform/win32/README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/windows.h"
#include "platform/wintypes.h"

namespace platform {

// ---- The task ----------------------------------------------------------------------------------------
// The program's own instance handle; started programs get handles of 32 and more.
inline constexpr HINSTANCE TaskInstance = 1;
// Starts the task: keeps the command-line text, hands the resource table to the dialog manager,
// installs the quit handling (InstallQuitSignals), and takes the DOS name of the program's own
// file (where the POSIX backend mounts that file's folder as A: is in platform/posix/README.md).
// False, with the reason on stderr, when the file has no DOS name.
[[nodiscard]] bool StartTask(int argc, char** argv, std::span<const Resource> resources);
// The command-line text of the task: what followed the program's name.
[[nodiscard]] const char* TaskCommandLine();
// For tests and tools: the program's own file as a host path (false when it has no DOS name),
// and the command-line text.
[[nodiscard]] bool SetTaskModuleFile(const char* hostPath);
void SetTaskCommandLine(const char* text);

// ---- Modules -----------------------------------------------------------------------------------------
// GetModuleHandle takes a module name, or (as MAKELP(0, instance) does on Windows) an instance.
struct InstanceReference {
  HINSTANCE instance;
};
// Non-zero while a program of that module name runs on the machine (started by this process or
// another), or for the task's own module name.
[[nodiscard]] HMODULE GetModuleHandle(const char* moduleName);
// The module of an instance this process started (also after it ended); 0 for an unknown one.
[[nodiscard]] HMODULE GetModuleHandle(InstanceReference reference);
// True while a program of the module runs; false once none does, and for 0 or any stale or
// unknown handle. Ended programs of this process are reaped here.
[[nodiscard]] bool ModuleIsLoaded(HMODULE module);
// The full DOS path of the task's own file (TaskInstance) or of a started instance's program,
// cut to size - 1 characters; answers the length, 0 for an unknown instance.
int GetModuleFileName(HINSTANCE instance, char* fileName, int size);

// ---- WinExec -----------------------------------------------------------------------------------------
// Starts the program whose DOS path is the first blank-separated word of the command line, with
// the rest of the line as its arguments, working in the current DOS directory. Answers its
// instance handle (32 or more, never given twice in a run), or 2, 3, 5, 8 or 11 when it could
// not be started; a start that fails is known before WinExec returns.
[[nodiscard]] UINT WinExec(const char* commandLine, UINT show);
inline constexpr UINT SW_SHOWNORMAL = 1;

// ---- Directories -------------------------------------------------------------------------------------
// The Windows directory and its SYSTEM sub-directory (both made on first use), upper case,
// without a trailing backslash. Answer the length, or 0 when it does not fit `size`.
UINT GetWindowsDirectory(char* buffer, UINT size);
UINT GetSystemDirectory(char* buffer, UINT size);

}  // namespace platform
