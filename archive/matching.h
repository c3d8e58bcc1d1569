// archive/matching.h: extracting every member whose name matches a DOS wildcard, and the DOS 8.3
// name matching itself (case-blind for 'A'..'Z' only; '?' matches one character, the padding
// space included; '*' ends the comparison of its part).
#pragma once

#include <cstdint>

#include "archive/handle.h"

namespace archive {

// Opens the archive read-only at startOffset and extracts each member whose stored name matches
// pattern into destination (keepPaths: with the name's directory part, created as needed; else
// the file-name part alone). A member that fails, or whose name could lead out of destination, or
// whose joined path does not fit 255 characters, is left out and the walk goes on.
// Returns 0 at the end of the archive (an empty archive: 0 without any callback), OpenArchive's
// status, or the status that ended the walk early (ErrDiskAccess for a declined volume, ...).
[[nodiscard]] Status ExtractMatching(const char* archivePath, std::uint32_t startOffset, const char* pattern,
                                     const char* destination, bool keepPaths, ProgressCallback callback,
                                     void* userData);

// One step of ExtractMatching's walk for a block whose name matched: joins the stored name
// (keepPaths: whole; else its file-name part) to destination and extracts the member there with
// ExtractMember. A name that could lead out of destination, or a join that does not fit 255
// characters, is refused with 5 (LastDosError 5) before anything is read. Returns
// ExtractMember's status; the current block is left where ExtractMember leaves it, and the walk
// goes on from there with NextBlock.
[[nodiscard]] Status ExtractMatchedMember(ArchiveHandle& archive, const BlockHeader& record, const char* destination,
                                          bool keepPaths, ProgressCallback callback, void* userData);

// True when the archive opens and has no block; false when it has blocks or cannot be opened.
[[nodiscard]] bool IsArchiveEmpty(const char* archivePath, std::uint32_t startOffset);

// Compares the file-name parts (directories play no part) as an 8-character base and an
// extension of at least 4 characters (dot included; "." when there is none), space padded.
[[nodiscard]] bool NameMatches(const char* name, const char* pattern);

// Compares one padded part with a pattern part over the shorter length; a '*' matches the rest,
// '?' any character. Undecided: they match when their lengths are equal.
[[nodiscard]] bool PartMatches(const char* namePart, const char* patternPart);

}  // namespace archive
