// bootstrap/launch.h: starting the installer and waiting for its end. The wait is the program's
// only message loop: it dispatches what arrives and, whenever the queue is empty, asks whether
// the installer's module is still loaded.
#pragma once

#include <cstdint>
#include <span>

#include "platform/wintypes.h"

namespace bootstrap {

// What RunAndWait answers: 0 after the started program's module went away, 1..31 when WinExec
// refused the start with that value (its 0, which means lack of memory, as StartRefusedWithZero),
// QuitDuringWait when WM_QUIT arrived while waiting (answered only once the program has ended
// too: the wait goes on after a quit, and later quits change nothing).
inline constexpr std::int16_t QuitDuringWait = -1;
inline constexpr std::int16_t StartRefusedWithZero = 8;  // "Not enough memory"
// What LaunchInstaller answers, without starting anything, when the command line would pass 255
// characters: the code of a program that cannot be started ("Invalid format").
inline constexpr std::int16_t CommandLineRefused = 11;
inline constexpr std::size_t CommandLineLimit = 255;

// Gives the installer file a fresh name (XXXXXXXX.EXE in its directory) when a module SETUPMN is
// loaded, builds "<installer> /F:<own file name> /S:<blockPosition> <own arguments>" in
// `installerPath` (256 bytes), and runs it with SW_SHOWNORMAL. `scratch` is a 256-byte buffer.
[[nodiscard]] std::int16_t LaunchInstaller(std::span<char> installerPath, std::span<char> scratch,
                                           platform::HINSTANCE instance, std::uint32_t blockPosition,
                                           const char* ownArguments);
// Starts a program with WinExec and serves the message queue until its module has gone, also
// after a quit arrived.
[[nodiscard]] std::int16_t RunAndWait(const char* commandLine, platform::UINT show);
// True while the module is loaded; false for 0 and for a stale handle.
[[nodiscard]] bool IsModuleLoaded(platform::HMODULE module);

}  // namespace bootstrap
