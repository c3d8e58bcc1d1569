// support/file.cpp: the file layer: each operation calls one DOS service and keeps its error
// code in LastDosError, the one piece of state of this module.
#include "support/file.h"

#include "platform/dos.h"
#include "support/oem_path.h"

namespace support {

// Open, create, close, read, write and seek share one pattern: clear LastDosError, call the
// service, then let Succeeded record the code and choose between the result and -1. Open, create,
// rename and delete pass the caller's path on as it came, while the attribute and time-stamp
// operations first build a local copy through ToOemPath.
std::uint16_t LastDosError = 0;

namespace {

// Stores the outcome of a service that answers -1 on failure.
bool Succeeded(platform::DosError error) {
  LastDosError = error;
  return error == platform::DosOk;
}

}  // namespace

FileHandle FileOpen(const char* path, std::uint8_t openMode) {
  LastDosError = 0;
  platform::DosHandle handle = NoFile;
  if (!Succeeded(platform::DosOpenFile(path, openMode, handle))) return NoFile;
  return handle;
}

FileHandle FileCreate(const char* path, std::uint16_t attributes) {
  LastDosError = 0;
  platform::DosHandle handle = NoFile;
  if (!Succeeded(platform::DosCreateFile(path, attributes, handle))) return NoFile;
  return handle;
}

int FileClose(FileHandle handle) {
  LastDosError = 0;
  return Succeeded(platform::DosCloseFile(handle)) ? 0 : -1;
}

std::int32_t FileRead(FileHandle handle, void* buffer, std::uint16_t count) {
  LastDosError = 0;
  std::uint16_t done = 0;
  if (!Succeeded(platform::DosReadFile(handle, buffer, count, done))) return -1;
  // The 16-bit count widens to 32 bits, so 40000 bytes come back as 40000 and cannot be mistaken
  // for -1; a read at the end of the file returns 0.
  return done;
}

std::int32_t FileWrite(FileHandle handle, const void* buffer, std::uint16_t count) {
  LastDosError = 0;
  std::uint16_t done = 0;
  if (!Succeeded(platform::DosWriteFile(handle, buffer, count, done))) return -1;
  return done;
}

std::int32_t FileSeek(FileHandle handle, std::int32_t offset, std::uint8_t origin) {
  LastDosError = 0;
  std::uint32_t position = 0;
  if (!Succeeded(platform::DosSeekFile(handle, offset, origin, position))) return -1;
  return static_cast<std::int32_t>(position);
}

Status FileRename(const char* oldPath, const char* newPath) {
  const platform::DosError error = platform::DosRenameFile(oldPath, newPath);
  if (error != platform::DosOk) LastDosError = error;
  return error;
}

Status FileDelete(const char* path) {
  const platform::DosError error = platform::DosDeleteFile(path);
  if (error != platform::DosOk) LastDosError = error;
  return error;
}

bool DriveIsValid(char letter) {
  // 'c' and 'C' both give 2. A character below 'A' gives a negative number, which the unsigned
  // readBack can never equal, so the answer is false.
  const int number = letter >= 'a' && letter <= 'z' ? letter - 'a' : letter - 'A';
  const std::uint8_t remembered = platform::DosCurrentDisk();
  // The drive is probed by selecting it and reading the current drive back; the remembered drive
  // is selected again before the comparison, whatever its outcome.
  platform::DosSelectDisk(static_cast<std::uint8_t>(number));
  const std::uint8_t readBack = platform::DosCurrentDisk();
  platform::DosSelectDisk(remembered);
  return readBack == number;
}

void FileSetAttributes(const char* path, std::uint8_t attributes) {
  OemPath oemPath;
  ToOemPath(oemPath, path);
  LastDosError = platform::DosSetAttributes(oemPath.data(), attributes);
}

void FileSetTimeStamp(const char* path, std::uint32_t packedDateTime) {
  OemPath oemPath;
  ToOemPath(oemPath, path);
  platform::DosHandle handle = NoFile;
  if (platform::DosOpenFile(oemPath.data(), OpenReadWrite, handle) != platform::DosOk) return;
  // 0x1F0F73D7 splits into time 0x73D7 and date 0x1F0F. The close below discards its own code, so
  // LastDosError keeps the outcome of this call.
  LastDosError = platform::DosSetFileTime(handle, static_cast<std::uint16_t>(packedDateTime),
                                          static_cast<std::uint16_t>(packedDateTime >> 16));
  (void)platform::DosCloseFile(handle);
}

}  // namespace support
