// platform/dos.h: the DOS file and directory services (interrupt 21h) that the file layer and the
// path utilities call, declared by this project and served by each backend's dos_*.cpp with the
// answers stated here, which are DOS's own also where the system below answers otherwise.
// Process-wide state lives behind these calls: the handle table, the disk transfer area, the
// search table, the current drive and each drive's current directory. Every call answers with a
// DOS error code (0 = success) and never shows anything; none of them is reentrant, and all of
// them belong to the thread that started the machine (platform/machine_thread.h).
// How each backend reaches its files: platform/posix/README.md, platform/win32/README.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using DosError = std::uint16_t;  // 0 = success, else a DOS extended error code
using DosHandle = std::int16_t;  // DOS handles start at 5; -1 stands for none

inline constexpr DosError DosOk = 0;
inline constexpr DosError DosInvalidFunction = 1;
inline constexpr DosError DosFileNotFound = 2;
inline constexpr DosError DosPathNotFound = 3;
inline constexpr DosError DosTooManyOpenFiles = 4;
inline constexpr DosError DosAccessDenied = 5;
inline constexpr DosError DosInvalidHandle = 6;
inline constexpr DosError DosInvalidAccess = 12;
inline constexpr DosError DosInvalidDrive = 15;
inline constexpr DosError DosCurrentDirectory = 16;
inline constexpr DosError DosNotSameDevice = 17;
inline constexpr DosError DosNoMoreFiles = 18;
inline constexpr DosError DosWriteProtected = 19;
inline constexpr DosError DosSeekError = 25;
inline constexpr DosError DosWriteFault = 29;
inline constexpr DosError DosReadFault = 30;
inline constexpr DosError DosSharingViolation = 32;

// DOS attribute bits of a directory entry.
inline constexpr std::uint8_t AttrReadOnly = 0x01;
inline constexpr std::uint8_t AttrHidden = 0x02;
inline constexpr std::uint8_t AttrSystem = 0x04;
inline constexpr std::uint8_t AttrVolumeLabel = 0x08;
inline constexpr std::uint8_t AttrDirectory = 0x10;
inline constexpr std::uint8_t AttrArchive = 0x20;

// The 43-byte disk transfer area of find first / find next (functions 4Eh, 4Fh).
//   offset  size  field
//        0    21  search state, owned by the search service, untouched between first and next
//       21     1  attribute byte of the entry found
//       22     2  DOS time (little-endian)
//       24     2  DOS date (little-endian)
//       26     4  size in bytes (little-endian)
//       30    13  name in 8.3 form, upper case, zero-terminated
struct FindRecord {
  std::uint8_t searchState[21];
  std::uint8_t attribute;
  std::uint8_t time[2];
  std::uint8_t date[2];
  std::uint8_t size[4];
  char name[13];
};
static_assert(sizeof(FindRecord) == 43);

[[nodiscard]] std::uint16_t FindRecordTime(const FindRecord& record);
[[nodiscard]] std::uint16_t FindRecordDate(const FindRecord& record);
[[nodiscard]] std::uint32_t FindRecordSize(const FindRecord& record);

// Open-mode byte: bits 0-2 access (0 read, 1 write, 2 both), bits 4-6 sharing (0 compatibility,
// 1 deny all, 2 deny write, 3 deny read, 4 deny none).

// ---- Files ----------------------------------------------------------------------------------
// 3Ch create or truncate file. The attribute's read-only bit makes the file read-only once
// created; the handle itself is open for reading and writing.
[[nodiscard]] DosError DosCreateFile(const char* path, std::uint16_t attributes, DosHandle& handle);
// 3Dh open existing file.
[[nodiscard]] DosError DosOpenFile(const char* path, std::uint8_t openMode, DosHandle& handle);
// 3Eh close handle.
[[nodiscard]] DosError DosCloseFile(DosHandle handle);
// 3Fh read; `done` is the count read (short at the end of the file).
[[nodiscard]] DosError DosReadFile(DosHandle handle, void* buffer, std::uint16_t count, std::uint16_t& done);
// 40h write; a full disk gives a short `done` and no error. A count of 0 sets the file's
// length to the current position, as DOS does.
[[nodiscard]] DosError DosWriteFile(DosHandle handle, const void* buffer, std::uint16_t count, std::uint16_t& done);
// How many writes fell short on a full disk (or a file-size limit) since the program started.
// DOS tells of those only by the short count; a caller that hands the writing to someone else
// (the archive library) and sees this grow knows that what fell short did so on the disk.
[[nodiscard]] std::uint32_t DosFullDiskWrites();
// 42h move file pointer; origin 0 start, 1 current, 2 end. `position` is from the start. A
// position below 0 or above 7FFFFFFFh is refused with 25 and the pointer stays where it was.
[[nodiscard]] DosError DosSeekFile(DosHandle handle, std::int32_t offset, std::uint8_t origin, std::uint32_t& position);
// 41h delete file.
[[nodiscard]] DosError DosDeleteFile(const char* path);
// 56h rename file or directory; never replaces an existing name, never crosses drives.
[[nodiscard]] DosError DosRenameFile(const char* oldPath, const char* newPath);
// 4300h / 4301h get and set attributes.
[[nodiscard]] DosError DosGetAttributes(const char* path, std::uint8_t& attributes);
[[nodiscard]] DosError DosSetAttributes(const char* path, std::uint8_t attributes);
// 5700h / 5701h get and set the date and time of an open file.
[[nodiscard]] DosError DosGetFileTime(DosHandle handle, std::uint16_t& time, std::uint16_t& date);
[[nodiscard]] DosError DosSetFileTime(DosHandle handle, std::uint16_t time, std::uint16_t date);

// ---- Disks and directories --------------------------------------------------------------------
// 0Eh select disk (0 = A); an unknown drive leaves the current one. Returns the number of
// drive letters (26).
std::uint8_t DosSelectDisk(std::uint8_t drive);
// 19h current disk (0 = A).
[[nodiscard]] std::uint8_t DosCurrentDisk();
// 39h, 3Ah, 3Bh make, remove and change directory (UNC paths answer 3).
[[nodiscard]] DosError DosMakeDir(const char* path);
[[nodiscard]] DosError DosRemoveDir(const char* path);
[[nodiscard]] DosError DosChangeDir(const char* path);
// 47h current directory of a drive (0 = current, 1 = A), without drive or leading backslash,
// upper case, at most 64 characters; empty at the root.
[[nodiscard]] DosError DosGetCurrentDir(std::uint8_t drive, char (&directory)[65]);

// ---- Directory search -------------------------------------------------------------------------
// 1Ah set the disk transfer area, 2Fh get it.
void DosSetTransferArea(FindRecord* record);
[[nodiscard]] FindRecord* DosTransferArea();
// 4Eh find first / 4Fh find next into the transfer area. The matches are taken when the search
// starts; 18 when none is (left).
[[nodiscard]] DosError DosFindFirst(const char* pattern, std::uint8_t attributeMask);
[[nodiscard]] DosError DosFindNext();

// ---- Clock ------------------------------------------------------------------------------------
struct DosDate {
  std::uint16_t year;
  std::uint8_t month, day, weekday;
};  // 2Ah
struct DosTime {
  std::uint8_t hour, minute, second, hundredths;
};  // 2Ch
[[nodiscard]] DosDate DosGetDate();
[[nodiscard]] DosTime DosGetTime();

}  // namespace platform
