// tools/inputs: the files that `arcv create` and `arcv pack` put into an archive: the FILEs
// of the command line (folders walked in name order), read relative to -C DIR, each with its
// stored name (lower case, DOS 8.3 in every part; with --paths the relative directories
// joined by backslashes), time stamp and attribute byte, and writing the finished volumes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "tools/session.h"

namespace tools {

struct InputFile {
  std::string hostPath;       // where it is read from
  std::string storedName;     // Windows-1252 bytes, as stored
};

// Finds every input file and its stored name. Each name that cannot be stored (not 8.3, a
// device name, a duplicate, too long, outside DIR with --paths) is reported; then false.
[[nodiscard]] bool GatherInputs(Session& session, std::vector<InputFile>& inputs);

// Reads the files into archive members (data, time stamp, attributes, storage by --store).
[[nodiscard]] bool ReadMembers(Session& session, const std::vector<InputFile>& inputs,
                               std::vector<pack::Member>& members);

// DOS date (high 16 bits) and time (low 16 bits) of a host time, in local time, held to the
// years DOS can store (1980 to 2107).
[[nodiscard]] std::uint32_t DosTimeOf(std::int64_t unixSeconds);

// The file name of volume `number` (1-based): volume 1 is `out`; volume N replaces the
// extension by its first letter (or 'a' when there is none) and N in two digits.
[[nodiscard]] std::string VolumeFileName(const std::string& out, std::size_t number);

// Gathers and reads the FILEs and writes them as one archive in memory (volumes as
// --volume-size asks, at most 99); reports and notes the exit status on failure.
[[nodiscard]] bool BuildArchive(Session& session, std::vector<InputFile>& inputs, pack::WrittenArchive& written);

// Writes each byte vector to its path through a temporary name beside it, renaming them all
// only once every one is written; on failure (reported) or an interrupt nothing is left behind.
[[nodiscard]] bool WriteFilesAtomically(Session& session, const std::vector<std::string>& paths,
                                        const std::vector<std::vector<std::uint8_t>>& contents);

}  // namespace tools
