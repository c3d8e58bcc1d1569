// arcv/cli/exit_status: arcv's exit status and how archive statuses and member results add up to it.
// The tally lives in the session of one run; these functions only combine values.
#pragma once

#include <cstdint>

namespace arcv {

enum class ExitCode : std::uint8_t {
  Ok = 0,               // everything asked for succeeded
  Warnings = 1,         // warnings only (members skipped, existing files kept)
  MemberFailed = 2,     // a member failed (903, 905, 906, ...) or the archive broke after members
  ArchiveUnusable = 3,  // missing, unreadable, not an archive, or a bad header before any member
  OutputError = 4,      // an output could not be created or written
  VolumeMissing = 5,    // a needed volume was missing or declined (907)
  Usage = 7,            // the command line was wrong
  Interrupted = 130,    // stopped by a signal; temporary files were removed
};

// What every writer of arcv reports for a full disk (or a file-size limit reached), with the
// DOS code of a full disk.
inline constexpr std::uint16_t DiskFullCode = 39;
inline constexpr const char* DiskFullText = "Disk full";

struct Tally {
  std::uint32_t members = 0;  // members selected
  std::uint32_t failed = 0;   // of those, failed
  std::uint32_t skipped = 0;  // of those, skipped (an existing file kept)
  std::uint32_t unread = 0;   // archives that could not be opened or read to their end
  ExitCode worst = ExitCode::Ok;
};

// Keeps the more serious of the two: Interrupted, then Usage, then the higher number.
void NoteExit(Tally& tally, ExitCode code);

// What ends a walk: 0 and the end of the archive are success; 907 a missing volume; any other
// status makes the archive unusable when no member came before it, else a failed member.
ExitCode WalkExit(std::uint16_t status, bool anyMemberBefore);

// A member that failed with an archive status (not an output error).
ExitCode MemberExit(std::uint16_t status);

}  // namespace arcv
