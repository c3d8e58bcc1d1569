// arcv/reading/stdin_spool: standard input copied to a private temporary file for the walks.
#include "arcv/reading/stdin_spool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace arcv {
namespace {

void Refuse(Session& session, const std::string& why, ExitCode exit) {
  ReportError(session.console, "-", {}, why, exit == ExitCode::OutputError ? 29 : 5);
  NoteExit(session.tally, exit);
}

// Copies stdin to the open file; 0, or the errno of the failed read or write (EINTR for an
// interrupt).
int CopyInput(std::FILE* copy) {
  std::vector<char> chunk(65536);
  for (;;) {
    if (Interrupted()) return EINTR;
    ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return std::fflush(copy) == 0 ? 0 : errno;
    if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(got), copy) != static_cast<std::size_t>(got)) {
      return errno != 0 ? errno : ENOSPC;
    }
  }
}

}  // namespace

bool ReadsStandardInput(const Options& options) {
  bool reading = options.command == Command::List || options.command == Command::Test ||
                 options.command == Command::Extract || options.command == Command::Info ||
                 options.command == Command::Mount;
  return reading && options.archive == "-";
}

bool SpoolStandardInput(Session& session) {
  if (isatty(STDIN_FILENO) == 1) {
    Refuse(session, "standard input is a terminal; pipe the archive in, or name its file", ExitCode::ArchiveUnusable);
    return false;
  }
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "arcv-stdin-XXXXXX").string();
  if (error || mkdtemp(pattern.data()) == nullptr) {
    Refuse(session, std::string("no temporary folder for standard input: ") + std::strerror(errno),
           ExitCode::OutputError);
    return false;
  }
  session.spoolFolder = pattern;
  session.spooledInput = pattern + "/stdin.arv";
  std::FILE* copy = std::fopen(session.spooledInput.c_str(), "wb");
  int failure = copy == nullptr ? errno : CopyInput(copy);
  if (copy != nullptr && std::fclose(copy) != 0 && failure == 0) failure = errno;
  if (failure == 0) return true;
  if (failure != EINTR || !Interrupted()) {
    Refuse(session, std::string("standard input could not be copied: ") + std::strerror(failure),
           ExitCode::OutputError);
  }
  RemoveSpool(session);
  return false;
}

void RemoveSpool(Session& session) {
  if (session.spoolFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(session.spoolFolder, ignored);
  session.spoolFolder.clear();
  session.spooledInput.clear();
}

const std::string& ArchivePath(const Session& session) {
  return session.spooledInput.empty() ? session.options.archive : session.spooledInput;
}

std::string ShownPath(const Session& session, const std::string& hostPath) {
  return !session.spooledInput.empty() && hostPath == session.spooledInput ? std::string("-") : hostPath;
}

}  // namespace arcv
