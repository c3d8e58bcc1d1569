// platform/posix/host.h: the host configuration of the emulated machine: the drive table (letters
// mapped to host folders), the network shares, the settings read from the environment, the
// clock, and the translation between DOS paths and confined host paths.
// It owns the process-wide host state (with the DOS services of platform/dos.h); tests and
// tools configure the machine through these calls instead of faking it. Nothing here is
// reentrant. A DOS path never resolves to a host file outside its drive's or share's folder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/dos.h"
#include "platform/machine.h"

namespace platform {

inline constexpr std::size_t HostPathCapacity = 4096;
using HostPath = std::array<char, HostPathCapacity>;

// ---- Start-up and reset -----------------------------------------------------------------------
// Reads SETUP16_PREFIX, SETUP16_DRIVES, SETUP16_SHARES, SETUP16_WINDIR, SETUP16_SCREEN and
// SETUP16_RUNNER, builds the drive table and sets the current drive and directory from the host
// working folder. A malformed setting is written to stderr naming the variable; then false.
[[nodiscard]] bool HostStartUp();
// The one reset of the machine is ResetMachine (platform/machine.h): it closes every handle, ends
// every search, empties the drive and share tables, unpins the clock, clears faults and settings:
// the state of a process before HostStartUp. Drive C stays unmapped until a prefix is set.

// ---- Drive table ------------------------------------------------------------------------------
// The prefix folder: drive C is its sub-folder "c" (created when missing), and any other letter
// whose lower-case sub-folder exists is a drive. Replaces the prefix drives, keeps explicit maps.
[[nodiscard]] bool HostSetPrefix(const char* hostFolder);
// Maps a letter (either case) to an existing host folder, replacing any earlier map; the
// drive's current directory goes back to its root. False when the folder is not a directory.
[[nodiscard]] bool HostMapDrive(char letter, const char* hostFolder);
// Maps a letter to the folder that a DOS path on another mapped letter names (found case-blind
// and confined, as every service finds it), held open as it was reached: the letter stays on
// that very folder whatever becomes of its path later. False when the path names no folder.
[[nodiscard]] bool HostMapDriveToFolderOf(char letter, const char* dosFolder);
// Removes a letter. Handles open on it stay usable; its current directory is forgotten.
void HostUnmapDrive(char letter);
// The host folder of a mapped letter (canonical, no trailing slash), or nullptr.
[[nodiscard]] const char* HostDriveFolder(char letter);
// "C=/host/c;D=/x" for every mapped letter in order, as SETUP16_DRIVES takes it. False (dest
// holds an empty string) when it does not fit.
[[nodiscard]] bool HostFormatDrives(std::span<char> dest);

// ---- Network shares ---------------------------------------------------------------------------
// Adds or replaces "\\SERVER\SHARE" (matched case-blind) as an existing host folder.
[[nodiscard]] bool HostAddShare(const char* uncRoot, const char* hostFolder);
// The host folder of the share that a UNC path begins with (\\SERVER\SHARE[\...]), or nullptr.
[[nodiscard]] const char* HostShareFolder(const char* uncPath);

// ---- Paths ------------------------------------------------------------------------------------
// Resolves a DOS path (drive path, relative path or UNC path of a share) to the host path it
// names, found case-blind, confined to its drive's folder. The last component need not exist
// (its parent must); `exists` tells. Errors: 3 an unknown drive or share, a directory on the
// way missing or a symbolic link on the way; 5 the last component is a symbolic link; 2 the last
// component is no valid DOS name. The DOS error comes back; `dest` is only written on success.
[[nodiscard]] DosError HostResolvePath(const char* dosPath, std::span<char> dest, bool* exists = nullptr);
// The DOS path of a host file or folder: X:\... under a drive folder, \\SERVER\SHARE\... under a
// share folder. Otherwise, or when the DOS directory part would exceed 64 characters, with
// `mountOutside` the folder holding the file is mapped as drive A: and the answer is A:\NAME
// (refused when A: is mapped to another folder). Names come back in upper case. False when
// no DOS form exists (a name that is not 8.3, or A: is taken).
[[nodiscard]] bool HostDosPathOf(const char* hostPath, std::span<char> dest, bool mountOutside);
// The host folder of the current directory of the current drive.
[[nodiscard]] DosError HostCurrentFolder(std::span<char> dest);

// ---- Files ------------------------------------------------------------------------------------
// Creates a file as DosCreateFile does, but only where nothing of that name exists yet (DOS's
// create-new service): a name that exists, or that another process takes meanwhile, answers
// DosFileExists and is left alone.
inline constexpr DosError DosFileExists = 80;
[[nodiscard]] DosError HostCreateNewFile(const char* path, std::uint16_t attributes, DosHandle& handle);

// ---- Settings -----------------------------------------------------------------------------------
// The Windows directory (DOS path, upper case, default C:\WINDOWS), written to dest whenever it
// fits; it and its SYSTEM sub-directory are made when missing. Answers the DOS error of that
// making (3 also when dest is too short, then left unwritten).
[[nodiscard]] DosError HostWindowsDirectory(std::span<char> dest);
// Validates and sets the Windows directory: "X:\NAME[\NAME...]" of at most 53 characters with
// 8.3 components. False (setting unchanged) when malformed.
[[nodiscard]] bool HostSetWindowsDirectory(const char* dosPath);
struct ScreenSize {
  std::uint16_t width, height;
};  // pixels, 1..32767 each
[[nodiscard]] ScreenSize HostScreenSize();
[[nodiscard]] bool HostSetScreen(const char* setting);  // "WIDTHxHEIGHT"
// The runner command split on blanks into words (at most 16); 0 when there is none.
inline constexpr std::size_t RunnerWordLimit = 16;
[[nodiscard]] std::size_t HostRunnerWords(std::span<const char*> words);
[[nodiscard]] bool HostSetRunner(const char* command);  // nullptr or "" = none

// ---- Clock --------------------------------------------------------------------------------------
struct HostClock {
  DosDate date;
  DosTime time;
  std::uint32_t ticks;     // what GetCurrentTime answers
  std::uint32_t tickStep;  // added to `ticks` after each GetCurrentTime
};
void HostPinClock(const HostClock& clock);
void HostUnpinClock();

// ---- Faults for tests ---------------------------------------------------------------------------
// The host calls the services make, by kind. A fault makes the `countdown`-th call of that kind
// from now (1 = the next) fail with the errno `error`; a write fault first writes `partialBytes`
// of its count (so ENOSPC with partialBytes gives a full disk). One fault per kind.
enum class HostCall : std::uint8_t {
  Open = 0,
  Read = 1,
  Write = 2,
  Seek = 3,
  Close = 4,
  Unlink = 5,
  Rename = 6,
  MakeDir = 7,
  RemoveDir = 8,
  ReadDir = 9
};
void HostInjectFault(HostCall call, unsigned countdown, int error, std::uint32_t partialBytes = 0);
void HostClearFaults();
// The host errno behind the most recent failed DOS service (0 after a success), for debugging.
[[nodiscard]] int HostLastErrno();
// The module registry's turn: how many times this process tried its lock since start-up (a try
// that waited for the lock counts once), and how long, in all, it may still wait for the turn
// (5000 ms at start).
[[nodiscard]] std::uint32_t HostRegistryLockTries();
void HostSetRegistryPatience(std::uint32_t milliseconds);

}  // namespace platform
