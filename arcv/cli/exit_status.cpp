// arcv/cli/exit_status: combining results into arcv's exit status.
#include "arcv/cli/exit_status.h"

namespace arcv {
namespace {

// Turns archive statuses into exit codes and keeps the gravest one of a run: WalkExit and
// MemberExit translate, and NoteExit compares by Rank, which lifts Usage (7) and Interrupted above
// the other codes.
int Rank(ExitCode code) {
  if (code == ExitCode::Interrupted) return 1000;
  if (code == ExitCode::Usage) return 999;
  return static_cast<int>(code);
}

constexpr std::uint16_t EndOfArchive = 908;
constexpr std::uint16_t DiskAccess = 907;

}  // namespace

void NoteExit(Tally& tally, ExitCode code) {
  if (Rank(code) > Rank(tally.worst)) tally.worst = code;
}

ExitCode WalkExit(std::uint16_t status, bool anyMemberBefore) {
  if (status == 0 || status == EndOfArchive) return ExitCode::Ok;
  // This is tested before the members, so 907 means a missing volume even at the very start.
  if (status == DiskAccess) return ExitCode::VolumeMissing;
  return anyMemberBefore ? ExitCode::MemberFailed : ExitCode::ArchiveUnusable;
}

ExitCode MemberExit(std::uint16_t status) {
  if (status == 0) return ExitCode::Ok;
  if (status == DiskAccess) return ExitCode::VolumeMissing;
  return ExitCode::MemberFailed;
}

}  // namespace arcv
