// platform/stubs.cpp: temporary answers until the host services land.
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/host_state.h"

namespace platform {
// The one state object behind the clock, drive, screen and transfer area calls below. As a
// function-local static it is built on the first call, so code that runs during static
// initialisation can use it too, and the reference stays valid for the rest of the run.
HostState& Host() { static HostState state; return state; }
// Low byte first: bytes 0x34, 0x12 give 0x1234. The shift binds tighter than the |, so no brackets
// are needed.
std::uint16_t FindRecordTime(const FindRecord& r) { return static_cast<std::uint16_t>(r.time[0] | r.time[1] << 8); }
std::uint16_t FindRecordDate(const FindRecord& r) { return static_cast<std::uint16_t>(r.date[0] | r.date[1] << 8); }
// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more moved up 24
// bits does not fit a signed int: bytes 0, 0, 0, 0x80 give 0x80000000. The lower three reach
// 0xFFFFFF at most.
std::uint32_t FindRecordSize(const FindRecord& r) { return static_cast<std::uint32_t>(r.size[0] | r.size[1] << 8 | r.size[2] << 16) | static_cast<std::uint32_t>(r.size[3]) << 24; }
DosError DosCreateFile(const char*, std::uint16_t, DosHandle&) { return DosAccessDenied; }
DosError DosOpenFile(const char*, std::uint8_t, DosHandle&) { return DosFileNotFound; }
DosError DosCloseFile(DosHandle) { return DosInvalidHandle; }
// On this error the count is not written, so a caller must test the result before reading it.
DosError DosReadFile(DosHandle, void*, std::uint16_t, std::uint16_t&) { return DosInvalidHandle; }
DosError DosWriteFile(DosHandle, const void*, std::uint16_t, std::uint16_t&) { return DosInvalidHandle; }
DosError DosSeekFile(DosHandle, std::int32_t, std::uint8_t, std::uint32_t&) { return DosInvalidHandle; }
DosError DosDeleteFile(const char*) { return DosFileNotFound; }
DosError DosRenameFile(const char*, const char*) { return DosFileNotFound; }
DosError DosGetAttributes(const char*, std::uint8_t&) { return DosFileNotFound; }
DosError DosSetAttributes(const char*, std::uint8_t) { return DosFileNotFound; }
DosError DosGetFileTime(DosHandle, std::uint16_t&, std::uint16_t&) { return DosInvalidHandle; }
DosError DosSetFileTime(DosHandle, std::uint16_t, std::uint16_t) { return DosInvalidHandle; }
std::uint8_t DosSelectDisk(std::uint8_t) { return 26; }
std::uint8_t DosCurrentDisk() { return Host().currentDrive; }
DosError DosMakeDir(const char*) { return DosPathNotFound; }
DosError DosRemoveDir(const char*) { return DosPathNotFound; }
DosError DosChangeDir(const char*) { return DosPathNotFound; }
DosError DosGetCurrentDir(std::uint8_t, char (&directory)[65]) { directory[0] = '\0'; return DosOk; }
// Keeps the pointer only: the record stays the caller's and must live as long as it is set here.
void DosSetTransferArea(FindRecord* record) { Host().transferArea = record; }
FindRecord* DosTransferArea() { return Host().transferArea; }
DosError DosFindFirst(const char*, std::uint8_t) { return DosPathNotFound; }
DosError DosFindNext() { return DosNoMoreFiles; }
DosDate DosGetDate() { return Host().clock.date; }
DosTime DosGetTime() { return Host().clock.time; }
bool HostStartUp() { return false; }
// Assigns over the existing object, so references from Host() stay good while the transfer area,
// clock and pin return to their initial values.
void HostReset() { Host() = HostState{}; }
bool HostSetPrefix(const char*) { return false; }
bool HostMapDrive(char, const char*) { return false; }
void HostUnmapDrive(char) {}
const char* HostDriveFolder(char) { return nullptr; }
// The text is terminated even though the answer is false; an empty span has no room for the
// terminator and is left alone.
bool HostFormatDrives(std::span<char> dest) { if (!dest.empty()) dest[0] = '\0'; return false; }
bool HostAddShare(const char*, const char*) { return false; }
const char* HostShareFolder(const char*) { return nullptr; }
DosError HostResolvePath(const char*, std::span<char>, bool*) { return DosPathNotFound; }
bool HostDosPathOf(const char*, std::span<char>, bool) { return false; }
DosError HostCurrentFolder(std::span<char>) { return DosPathNotFound; }
DosError HostWindowsDirectory(std::span<char>) { return DosPathNotFound; }
bool HostSetWindowsDirectory(const char*) { return false; }
ScreenSize HostScreenSize() { return Host().screen; }
bool HostSetScreen(const char*) { return false; }
std::size_t HostRunnerWords(std::span<const char*>) { return 0; }
bool HostSetRunner(const char*) { return false; }
void HostPinClock(const HostClock& clock) { Host().clock = clock; Host().clockPinned = true; }
// Clears the flag alone; the date and time last pinned stay in the clock.
void HostUnpinClock() { Host().clockPinned = false; }
void HostInjectFault(HostCall, unsigned, int, std::uint32_t) {}
void HostClearFaults() {}
int HostLastErrno() { return Host().lastErrno; }
}  // namespace platform
