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
  std::string path;       // the final name ("-": standard output)
  std::string temporary;  // where it is written until committed
  int descriptor = -1;
  bool toStdout = false;  // committed into session.outputSpool instead of renamed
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
// The temporary of "-" (standard output) stays where it is as session.outputSpool, to be read
// back and then sent.
[[nodiscard]] bool CommitOutputs(Session& session, OutputFiles& outputs);

// "-" as the output: the archive or package is written to a temporary file (its headers are
// completed after each member's data, so it cannot go straight into a pipe), read back there,
// and copied to stdout only when it is whole and sound. False, reported as a usage error, when
// stdout is a terminal. Either way, with "-" the command's own lines go to stderr.
[[nodiscard]] bool PrepareStandardOutput(Session& session);
// The file to read back what was written to `path`: the spool for "-".
[[nodiscard]] const std::string& WrittenPath(const Session& session, const std::string& path);
// Copies the spool to stdout and removes it (unlinked before the copy, so that a reader that
// goes away leaves nothing behind). Reports and answers false when a write fails.
[[nodiscard]] bool SendOutputSpool(Session& session);
// Removes the spool of a run that did not send it.
void RemoveOutputSpool(Session& session);
// Closes and removes every temporary.
void DiscardOutputs(OutputFiles& outputs);

// Reports a failed write of an output file: a full disk (or a file-size limit) as every writer
// of arcv says it (Disk full, 39), else the host's reason as a write error (29).
void ReportWriteError(Console& console, const std::string& path, int error);

}  // namespace arcv
