// platform/win32/host.h: what a host program (arcv) adds to the Win32 backend's DOS services:
// letters pointed at host folders, and a create that never replaces. The same names and
// meanings as on the POSIX backend (platform/posix/host.h), so that one caller serves both.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace platform {

// Maps a letter (either case) to an existing host folder (UTF-8, relative to the working
// folder or absolute), replacing any earlier map; the letter's current directory goes back to
// its root. Below it, each name is still a DOS name, and ".." stops at the folder. False when
// the folder is not a directory.
[[nodiscard]] bool HostMapDrive(char letter, const char* hostFolder);
// Maps a letter to the folder that a DOS path on another mapped letter names. False when the
// path names no folder, or one that is a link or junction (a reparse point), which could lead
// outside the folder mapped first.
[[nodiscard]] bool HostMapDriveToFolderOf(char letter, const char* dosFolder);
// Removes a letter; handles open on it stay usable.
void HostUnmapDrive(char letter);

// Creates a file as DosCreateFile does, but only where nothing of that name exists yet: a name
// that exists, or that another process takes meanwhile, answers DosFileExists.
inline constexpr DosError DosFileExists = 80;
[[nodiscard]] DosError HostCreateNewFile(const char* path, std::uint16_t attributes, DosHandle& handle);

// The writes that fell short on a full disk (platform::DosFullDiskWrites).
[[nodiscard]] std::uint32_t HostFullDiskWrites();
// The failure behind the most recent failed DOS service as an errno value: ENOSPC for a full
// disk, EIO for any other, 0 when Windows reports none.
[[nodiscard]] int HostLastErrno();

}  // namespace platform
