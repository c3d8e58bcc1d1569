// arcv/writing/inputs: the files that `arcv create` and `arcv pack` put into an archive: the FILEs
// of the command line (folders walked in name order), read relative to -C DIR, each with its
// stored name (lower case, DOS 8.3 in every part; with --paths the relative directories
// joined by backslashes), size, time stamp and attribute byte; and the volumes' names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "arcv/cli/session.h"

namespace arcv {

// The largest member an archive holds (its sizes are kept below 2 GiB).
inline constexpr std::uint64_t MaxMemberSize = 0x7FFFFFFF;

struct InputFile {
  std::string hostPath;                               // where it is read from
  std::string storedName;                             // Windows-1252 bytes, as stored
  std::uint64_t size = 0;                             // as found when gathered
  std::uint32_t timeStamp = 0;                        // DOS date and time of its change time
  std::uint8_t attributes = pack::DefaultAttributes;  // read-only (0x01) when not writable
};

// Finds every input file, its stored name, size, time stamp and attributes. Each name that
// cannot be stored (not 8.3, a device name, a duplicate, too long, outside DIR with --paths) is
// reported, then the exit status is Usage; each file too large for an archive is reported
// from its size, without reading it, then the exit status is ArchiveUnusable. False on either.
[[nodiscard]] bool GatherInputs(Session& session, std::vector<InputFile>& inputs);

// DOS date (high 16 bits) and time (low 16 bits) of a host time, in local time, held to the
// years DOS can store (1980 to 2107).
[[nodiscard]] std::uint32_t DosTimeOf(std::int64_t unixSeconds);

}  // namespace arcv
