// arcv/reading/stdin_spool: "-" as ARCHIVE. The archive format needs seeking, so standard input is copied
// into a private temporary folder first; the copy is what the walks open, "-" is what messages
// and JSON show, and the copy is removed when the run ends (an interrupt included). The
// copy's path lives in the session.
#pragma once

#include <string>

#include "arcv/cli/session.h"

namespace arcv {

// True when the command reads its ARCHIVE from standard input.
[[nodiscard]] bool ReadsStandardInput(const Options& options);

// Copies standard input into the private folder. False after reporting why (stdin is a
// terminal, the copy could not be written, an interrupt) with the exit status noted.
[[nodiscard]] bool SpoolStandardInput(Session& session);

// Removes the copy and its folder, when there is one.
void RemoveSpool(Session& session);

// The host path a walk opens: the copy of standard input, else ARCHIVE.
[[nodiscard]] const std::string& ArchivePath(const Session& session);

// How a host path is shown: "-" for the copy of standard input, else the path itself.
[[nodiscard]] std::string ShownPath(const Session& session, const std::string& hostPath);

}  // namespace arcv
