// support/file.h: the file layer over the DOS file services, shared by the whole system.
// Failure convention: an operation answers -1 (rename and delete: the DOS code itself) and
// leaves the DOS error code in the process-wide LastDosError, 0 after success; a caller reads
// it before its next file operation. Nothing here retries, shows anything or converts names.
#pragma once

#include <cstdint>

#include "support/status.h"

namespace support {

using FileHandle = std::int16_t;
inline constexpr FileHandle NoFile = -1;

// The DOS error code of the most recent file or directory operation; 0 after a success.
extern std::uint16_t LastDosError;

// Open-mode bytes in use: access in bits 0-2, sharing in bits 4-6.
inline constexpr std::uint8_t OpenRead = 0x00;
inline constexpr std::uint8_t OpenWrite = 0x01;
inline constexpr std::uint8_t OpenReadWrite = 0x02;
inline constexpr std::uint8_t ShareDenyAll = 0x10;
inline constexpr std::uint8_t ShareDenyWrite = 0x20;
inline constexpr std::uint8_t ShareDenyRead = 0x30;
inline constexpr std::uint8_t ShareDenyNone = 0x40;

// Attribute bits a caller may give.
inline constexpr std::uint8_t AttributeReadOnly = 0x01;
inline constexpr std::uint8_t AttributeHidden = 0x02;
inline constexpr std::uint8_t AttributeSystem = 0x04;
inline constexpr std::uint8_t AttributeArchive = 0x20;

inline constexpr std::uint8_t SeekFromStart = 0;
inline constexpr std::uint8_t SeekFromCurrent = 1;
inline constexpr std::uint8_t SeekFromEnd = 2;

[[nodiscard]] FileHandle FileOpen(const char* path, std::uint8_t openMode);
// Creates a file, or truncates an existing one to length 0.
[[nodiscard]] FileHandle FileCreate(const char* path, std::uint16_t attributes);
int FileClose(FileHandle handle);  // -1 on failure
// Counts from 0 to 65535; the result is the count done, or -1. A read is short at the end of the
// file, a write on a full disk; neither is a failure (LastDosError 0).
[[nodiscard]] std::int32_t FileRead(FileHandle handle, void* buffer, std::uint16_t count);
[[nodiscard]] std::int32_t FileWrite(FileHandle handle, const void* buffer, std::uint16_t count);
// The new position from the start of the file, or -1 (all 32 bits).
[[nodiscard]] std::int32_t FileSeek(FileHandle handle, std::int32_t offset, std::uint8_t origin);
Status FileRename(const char* oldPath, const char* newPath);  // 0 or the DOS code
Status FileDelete(const char* path);                          // 0 or the DOS code
// True when the letter (either case) names an existing drive; keeps the current drive and
// LastDosError.
[[nodiscard]] bool DriveIsValid(char letter);
// Both act on the path cut to its first 79 characters; LastDosError = 0 or the DOS code.
void FileSetAttributes(const char* path, std::uint8_t attributes);
// Packed value: DOS date in the high 16 bits, DOS time in the low 16 bits. A file that cannot
// be opened keeps its time stamp and nothing is reported.
void FileSetTimeStamp(const char* path, std::uint32_t packedDateTime);

}  // namespace support
