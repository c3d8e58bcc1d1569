// archive/dos_volumes.cpp: the volume io of the file layer, and opening an archive through it.
#include "archive/handle.h"

namespace archive {

namespace {

// These adapters ignore their context argument: everything they act on is the file handle or the
// process-wide LastDosError.
support::FileHandle Open(void*, const char* path, std::uint8_t openMode) { return support::FileOpen(path, openMode); }
std::int32_t Read(void*, support::FileHandle file, void* buffer, std::uint16_t count) {
  return support::FileRead(file, buffer, count);
}
std::int32_t Seek(void*, support::FileHandle file, std::int32_t offset, std::uint8_t origin) {
  return support::FileSeek(file, offset, origin);
}
void Close(void*, support::FileHandle file) { (void)support::FileClose(file); }
// ReadInto treats a nonzero code here as a failed read, even when bytes came back.
std::uint16_t Error(void*) { return support::LastDosError; }
void SetError(void*, std::uint16_t code) { support::LastDosError = code; }

// The initialisers are positional, so their order must match VolumeIo's members.
constexpr VolumeIo FileLayer{Open, Read, Seek, Close, Error, SetError, nullptr};

}  // namespace

// Handles keep this table's address, so it must have static storage.
const VolumeIo& DosVolumes() { return FileLayer; }

Status OpenArchive(const char* path, ArchiveHandle*& out, bool readOnly, std::uint32_t startOffset) {
  return OpenArchive(DosVolumes(), path, out, readOnly, startOffset);
}

}  // namespace archive
