// archive/handle.h: an open archive (ArchiveHandle) and the walk over its blocks, across the
// archive's volumes; the progress events and callback shared by all archive operations.
// Archives are only read. A handle is owned by its caller from OpenArchive to CloseArchive; it
// reaches its files through a VolumeIo, and through the file layer's that touches the file
// layer's LastDosError, its only process-wide state.
#pragma once

#include <array>
#include <cstdint>

#include "archive/format.h"
#include "archive/status.h"
#include "support/file.h"

namespace archive {

// What a ProgressCallback is told. The values are fixed; the block pumps use 2, 3 and 4 too.
enum class ProgressEvent : std::uint16_t {
  BeginMember = 0,  // member's first block; no buffer; answer ignored
  EndMember = 1,    // last block read; no buffer; answer ignored
  DataRead = 2,     // current block; the packed bytes just read; false stops the member
  DataWritten = 3,  // current block; the member bytes produced; false stops the member
  // Volume change: no block, the 256-byte path buffer (may be rewritten, at most 255 characters
  // and a zero) and the wanted volume number as count. Short write of a stored block: the
  // current block, the address of the output FileHandle (may be replaced), count 0.
  // True goes on (or retries), false gives up.
  NextVolume = 4,
};

// The caller's callback: (block record or none, event, buffer or none, count, user data).
// Always required by the archive operations.
using ProgressCallback = bool (*)(const BlockHeader* block, ProgressEvent event, void* buffer, std::uint16_t count,
                                  void* userData);

inline constexpr std::uint8_t OpenReadOnly = 0x20;   // read, deny write
inline constexpr std::uint8_t OpenReadWrite = 0x12;  // read and write, deny all

// How a handle reaches the files of its volumes: by path through the file layer (DosVolumes,
// the bootstrap's and arcv's), or through a reader of the caller's that numbers its own files.
// Each operation answers as the file layer's does; error gives the code of the operation just
// made (the file layer: LastDosError), 0 after success.
struct VolumeIo {
  support::FileHandle (*open)(void* context, const char* path, std::uint8_t openMode);
  std::int32_t (*read)(void* context, support::FileHandle file, void* buffer, std::uint16_t count);
  std::int32_t (*seek)(void* context, support::FileHandle file, std::int32_t offset, std::uint8_t origin);
  void (*close)(void* context, support::FileHandle file);
  std::uint16_t (*error)(void* context);
  // Sets the code error answers: a failure found before any call (a path too long), or 0.
  void (*setError)(void* context, std::uint16_t code);
  void* context;
};

// The file layer's: DOS paths, LastDosError.
[[nodiscard]] const VolumeIo& DosVolumes();

// The state of one open archive. Cleared: no file, empty path, read-only false, offsets 0,
// header zeros; the volume io stays.
struct ArchiveHandle {
  const VolumeIo* io = nullptr;                // how the volume files are reached
  std::array<char, 256> path{};                // lower-cased path of the current volume's file
  support::FileHandle file = support::NoFile;  // the open volume, NoFile when none
  bool readOnly = false;                       // open mode, kept for later volumes
  std::uint32_t startOffset = 0;               // the current volume's ArchiveHeader position (0 after a change)
  std::uint32_t currentBlock = 0;              // position of the current block in the current volume
  ArchiveHeader header;                        // the current volume's header
  std::uint32_t signatureAt = 0;               // where a signed program's certificate table
                                               // starts, which ends the volume; 0: unsigned
};

// Opens the archive at startOffset of the file at path. An archive inside a signed Windows program
// (a setup package signed after it was packed) ends where the program's certificate table
// begins, and the zero bytes that align the table are no block either. On success out holds a new handle ready
// for FirstBlock; on failure out is nullptr and the status is 8 (no memory), 5 (open failed,
// LastDosError holds why), ErrCorrupted (seek failed) or the header's status.
[[nodiscard]] Status OpenArchive(const char* path, ArchiveHandle*& out, bool readOnly, std::uint32_t startOffset);
// The same through a volume io of the caller's (which must outlive the handle); 5 leaves why to io.error.
[[nodiscard]] Status OpenArchive(const VolumeIo& io, const char* path, ArchiveHandle*& out, bool readOnly,
                                 std::uint32_t startOffset);

// Closes the file (if any), clears and releases the handle. nullptr is accepted and ignored.
void CloseArchive(ArchiveHandle* handle);

// Reads and checks the block header at offset of the current volume into record (zeroed first);
// leaves the file at the block's data. Does not change the current block. ErrEndOfArchive at the
// end of the file (or of the data before a certificate table) or at another archive's "ARCV"; ErrCorrupted for a failed
// seek, a block that reaches past the end of the file, a block that would not move the walk forward, or sizes of 2^31
// and more.
[[nodiscard]] Status ReadBlockAt(ArchiveHandle& handle, std::uint32_t offset, BlockHeader& record);

// Makes the volume's first block current and reads it. ErrEndOfArchive: the archive is empty.
[[nodiscard]] Status FirstBlock(ArchiveHandle& handle, BlockHeader& record);

// Moves to the block after the current one (re-reading the current one first, so record need not
// hold it) and reads it, changing volume when the current volume has ended. ErrEndOfArchive: the
// walk is complete.
[[nodiscard]] Status NextBlock(ArchiveHandle& handle, BlockHeader& record, ProgressCallback callback, void* userData);

// Opens the next volume after asking the callback with NextVolume. ErrEndOfArchive when the
// current volume is the last; ErrDiskAccess when declined, unopenable or numbered wrongly.
[[nodiscard]] Status ChangeVolume(ArchiveHandle& handle, ProgressCallback callback, void* userData);

// The reading rules for one header at the file's position, without the end-of-file tests of
// ReadBlockAt. ReadArchiveHeader: a DOS code, or CheckArchiveHeader's status.
// ReadBlockHeader: zeroes record, then four reads (fixed part, name length, name, tail) leave the
// file at the first data byte; a DOS code, or CheckBlockHeader's status.
[[nodiscard]] Status ReadArchiveHeader(const VolumeIo& io, support::FileHandle file, ArchiveHeader& header);
[[nodiscard]] Status ReadBlockHeader(const VolumeIo& io, support::FileHandle file, BlockHeader& record);

// Where another archive starts when a walk ended (ErrEndOfArchive) in the volume it began in
// (after a volume change the caller does not ask):
// the "ARCV" at the handle's current block, in the same file. ErrCorrupted when that "ARCV" is
// at or before the archive's own start (a header size below the header's own length would
// walk the same bytes for ever); 0 with next set, or 0 with next unchanged when none follows.
[[nodiscard]] Status FollowingArchive(ArchiveHandle& handle, std::uint32_t archiveStart, std::uint32_t& next);

}  // namespace archive
