// arcv/writing/ordered_writer: writes the archive of `arcv create` and `arcv pack`. The input files
// are compressed by a pool of worker threads (with one job, on the writer's own thread), several
// members at once, at most a bounded window
// of members ahead of the one being written and a bounded amount of packed bytes waiting, so
// memory stays bounded whatever the inputs; the packed bytes go into the output in member
// order as they come, which makes the archive the same for any number of workers. Progress
// counts bytes compressed, and an interrupt stops the work within a fraction of a second.
// The outputs are arcv/writing/output_temporaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arcv/writing/inputs.h"
#include "arcv/terminal/held_text.h"
#include "arcv/writing/output_temporaries.h"
#include "arcv/cli/session.h"

namespace arcv {

// Where the archive goes among the outputs.
struct ArchivePlacement {
  std::size_t file = 0;    // the output that takes volume 1 (created by the caller)
  std::uint64_t base = 0;  // where volume 1 starts in it (behind the bootstrap program)
  bool split = false;      // further volumes may follow, as files named after options.archive
};

struct BuiltArchive {
  bool wantsAddedLines = false;  // asked by the caller: a -v line per member, in addedLines
  std::size_t volumes = 0;
  std::uint64_t firstVolumeSize = 0;  // bytes of volume 1
  HeldText addedLines;                // "added ..." (AddedLine) for each member written
};

// Writes the archive of the inputs (volumes as --volume-size asks, at most 99). Reports and
// notes the exit status on failure or an interrupt, then answers false; the outputs are the
// caller's to discard.
[[nodiscard]] bool BuildArchive(Session& session, const InputList& inputs, OutputFiles& outputs,
                                const ArchivePlacement& placement, BuiltArchive& built);

// The -v line of a member written: "added  NAME  (method, size -> packed, ratio)".
[[nodiscard]] std::string AddedLine(std::string_view storedName, std::string_view method, std::uint64_t size,
                                    std::uint64_t packed);

}  // namespace arcv
