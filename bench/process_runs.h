// bench/process_runs.h: the measurements of arcv as a whole process (test and extract of the
// corpus as an archive, and extraction of many small members into one folder), timed by the
// child's CPU time (user + system) and run from a scratch folder on a RAM disk where there is one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/measure.h"

namespace bench {

struct ProcessOptions {
  std::string arcv;                         // the program; empty: the one built beside us
  std::vector<unsigned> smallCounts{2500};  // member counts of the small-members rows
  std::filesystem::path scratch;            // made by AddProcessRuns
};

// Writes the corpus out under 8.3 names (a folder per kind) and all.bin as one member, makes the
// archives and the peer programs' packed files, and adds the runs whose key `wanted` takes. False (with a message) when
// arcv cannot make the archives.
[[nodiscard]] bool AddProcessRuns(const std::map<std::string, std::vector<std::size_t>>& kindFiles,
                                  const std::vector<std::vector<std::uint8_t>>& files,
                                  const std::vector<std::uint8_t>& all, ProcessOptions& options,
                                  const std::function<bool(const std::string&)>& wanted,
                                  std::vector<Measure>& measures);

// The table rows of those runs: seconds of test and extract and their ratio.
void PrintProcessRows(const std::vector<Measure>& measures);

void RemoveProcessFiles(const ProcessOptions& options);

}  // namespace bench
