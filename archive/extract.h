// archive/extract.h: extracting the member at an open archive's current block into a file,
// following it across blocks and volumes, verifying its size and checksum, and deleting the
// output again when anything went wrong. ExtractMember uses the process-wide decoder (not
// reentrant); the block loop also runs on a decoder of the caller's.
#pragma once

#include <cstdint>

#include "archive/crc.h"
#include "archive/handle.h"
#include "decompress/decoder.h"
#include "decompress/pump.h"

namespace archive {

// One member extraction's state, on the extracting call's stack; the pumps only hand it back to
// RelayProgress.
struct ExtractContext {
  ArchiveHandle& archive;      // the archive being read; set, read by nothing
  std::uint32_t crc;           // running checksum over the packed bytes, CrcStart per member
  BlockHeader& header;         // the record of the member's block being pumped
  ProgressCallback callback;   // the caller's callback
  void* userData;              // the caller's user data, passed back unchanged
  std::uint64_t produced = 0;  // bytes the pumps reported as produced for the member so far
};

// The pumps' callback; context is the ExtractContext. DataRead updates the checksum first; every
// event goes on to the caller's callback with the context's block record, and its answer comes
// back. An event number outside the ProgressEvent values is refused, and so is DataWritten once
// the member's output would pass the size its block declares (a lying header cannot make the
// pumps produce without bound; the member then fails the size check, 903).
[[nodiscard]] bool RelayProgress(std::uint16_t event, void* buffer, std::uint16_t count, void* context);

// What the block loop of one member leaves behind.
struct PumpedMember {
  std::int64_t produced = 0;  // bytes the pumps produced over all the member's blocks
  Status nextStatus = 0;      // a NextBlock that failed inside the member (ErrDiskAccess: a volume
                              // declined, unopenable or numbered wrongly), else 0
};

// The block loop of one member, shared by ExtractMember and every other reader of members.
// Entry: context.header is the member's first block and the archive file stands at its data.
// Resets the decoder and runs each block through its pump into output (archive::NoOutput
// writes nothing), moving on with NextBlock (context's callback) until the block that ends the
// member; a member whose unpacked size is not above 0 as a signed value pumps nothing.
// On return context.header is the last block header read successfully, so a member cut off by a
// failed volume change is judged on its last real block, and context.crc covers every packed
// byte read.
[[nodiscard]] PumpedMember PumpMemberBlocks(ArchiveHandle& archive, support::FileHandle output,
                                            ExtractContext& context);

// The same loop with a decoder and outputs of the caller's: sinkFor gives the sink of each block
// (by its storage method) just before the block is pumped.
struct MemberOutput {
  decompress::ByteSink (*sinkFor)(void* context, StorageMethod method);
  void* context;
};
[[nodiscard]] PumpedMember PumpMemberBlocks(ArchiveHandle& archive, decompress::HuffmanLzDecoder& decoder,
                                            const MemberOutput& output, ExtractContext& context);

// The packed bytes of the archive's open volume, from its file's position (the handle's file
// looked up before every read, so a volume change is followed).
[[nodiscard]] decompress::ByteSource VolumeSource(ArchiveHandle& archive);

// The verdict on a pumped member besides its last block: what the caller adds to the pumps'
// figures.
struct MemberOutcome {
  std::int64_t produced = 0;   // PumpedMember::produced
  std::uint32_t crc = 0;       // the checksum over the packed bytes
  Status outputError = 0;      // the output's own failure (a DOS code, or a caller's mark), 0 none
  bool volumeMissing = false;  // the caller tells a member cut off at a volume change (907) from
                               // one whose sizes merely fall short (903)
  bool skipChecksum = false;
};

// Decides a member's status in one fixed order: ErrStorageMethod (the last block has no storage
// method), outputError, ErrDiskAccess when volumeMissing, ErrCorrupted (produced differs from
// the unpacked size: any early stop), ErrChecksum unless skipChecksum, else 0.
[[nodiscard]] Status JudgeMember(const BlockHeader& last, const MemberOutcome& outcome);

// Extracts the member whose first block is the archive's current block (as FirstBlock or
// NextBlock left it). outputPath nullptr: the stored name, relative to the current directory; a
// stored name that could lead out of it (see IsContainedName) is refused like a failed create.
// Returns 0; ErrCorrupted (seek failed, sizes do not add up, any early stop, a member cut off by
// a volume change); the block header's status; 5 (output not created, LastDosError says why);
// ErrStorageMethod; the close's DOS code; ErrChecksum unless skipChecksum. On 0 the file has the
// member's time stamp and attributes; on any status after the create the output is deleted.
// On return the current block is the member's last block read.
[[nodiscard]] Status ExtractMember(ArchiveHandle& archive, const char* outputPath, bool skipChecksum,
                                   ProgressCallback callback, void* userData);

// True when a stored name, joined to a directory, names something inside it: no '/' or ':', no
// empty, "." or ".." (or other dot-only) component, a non-empty file-name part. joined: the name
// goes through JoinPath, which drops one leading backslash; otherwise no leading backslash is
// allowed.
[[nodiscard]] bool IsContainedName(const char* name, bool joined);

}  // namespace archive
