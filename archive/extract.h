// archive/extract.h: extracting the member at an open archive's current block into a file,
// following it across blocks and volumes, verifying its size and checksum, and deleting the
// output again when anything went wrong. Uses the process-wide decoder (not reentrant).
#pragma once

#include <cstdint>

#include "archive/crc.h"
#include "archive/handle.h"

namespace archive {

// One member extraction's state, on the extracting call's stack; the pumps only hand it back to
// RelayProgress.
struct ExtractContext {
  ArchiveHandle& archive;     // the archive being read; set, read by nothing
  std::uint32_t crc;          // running checksum over the packed bytes, CrcStart per member
  BlockHeader& header;        // the record of the member's block being pumped
  ProgressCallback callback;  // the caller's callback
  void* userData;             // the caller's user data, passed back unchanged
  std::uint64_t produced = 0; // bytes the pumps reported as produced for the member so far
};

// The pumps' callback; context is the ExtractContext. DataRead updates the checksum first; every
// event goes on to the caller's callback with the context's block record, and its answer comes
// back. An event number outside the ProgressEvent values is refused, and so is DataWritten once
// the member's output would pass the size its block declares (a lying header cannot make the
// pumps produce without bound; the member then fails the size check, 903).
[[nodiscard]] bool RelayProgress(std::uint16_t event, void* buffer, std::uint16_t count, void* context);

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
