// arcv/writing/output_temporaries: the files create and pack write. Each is a temporary beside its
// final name until all of them are renamed into place together; on a failure or an interrupt
// every one is removed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arcv/cli/session.h"

namespace arcv {

struct OutputFile {
  std::string path;       // the final name
  std::string temporary;  // where it is written until committed
  int descriptor = -1;
};

struct OutputFiles {
  std::vector<OutputFile> files;
};

// Creates the temporary for path (and its folders). Reports and answers false on failure.
[[nodiscard]] bool AddOutput(Session& session, OutputFiles& outputs, const std::string& path);
// Writes bytes at offset of the output's temporary. Reports and answers false on failure.
[[nodiscard]] bool WriteOutput(Session& session, const OutputFile& output, std::uint64_t offset,
                               std::span<const std::uint8_t> bytes);
// Renames every temporary into place; on failure (reported) or an interrupt removes them all.
[[nodiscard]] bool CommitOutputs(Session& session, OutputFiles& outputs);
// Closes and removes every temporary.
void DiscardOutputs(OutputFiles& outputs);

// Reports a failed write of an output file: a full disk (or a file-size limit) as every writer
// of arcv says it (Disk full, 39), else the host's reason as a write error (29).
void ReportWriteError(Console& console, const std::string& path, int error);

}  // namespace arcv
