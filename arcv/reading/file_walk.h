// arcv/reading/file_walk: the walk over every archive a reading command is given: find the first
// (arcv/reading/locate), walk it, then each archive that follows it in the same file (unless
// --offset named one), reporting each walk's end and adding it to the exit tally.
#pragma once

#include <cstdint>

#include "arcv/reading/archive_walk.h"

namespace arcv {

// Called after each archive's walk (to print a listing, for instance); may be nullptr.
using ArchiveDone = void (*)(Session& session, ArchiveRecord& archive);

// Walks every archive, runs `action` on each selected member, writes the "archives" array of
// the JSON document, reports failures. Answers the number of archives walked. `describing`
// (info): a volume that is not given is not asked for and not an error. `settle`: see
// WalkCallbacks::settle. Members are told as they are final (`listed` is called for each) and
// let go, so that the walk's memory does not grow with the number of members.
std::size_t WalkAllArchives(Session& session, MemberAction action, void* actionData, ArchiveDone done,
                            bool describing = false, void (*settle)(WalkContext& walk) = nullptr,
                            MemberTold listed = nullptr);

// The total unpacked size of the selected members, found by a silent walk that answers
// volume requests only from --volume; 0 when nothing could be walked.
[[nodiscard]] std::uint64_t SelectedTotal(Session& session);

}  // namespace arcv
