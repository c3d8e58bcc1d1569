// arcv/reading/stdin_spool: standard input copied to a private temporary file for the walks.
#include "arcv/reading/stdin_spool.h"
#include "arcv/shared/host_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "arcv/shared/emergency_cleanup.h"

namespace arcv {
namespace {

void Refuse(Session& session, const std::string& why, ExitCode exit) {
  ReportError(session.console, "-", {}, why, exit == ExitCode::OutputError ? 29 : 5);
  NoteExit(session.tally, exit);
}

// The most standard input may hold: an archive's offsets and sizes stay below 2^31 bytes.
constexpr std::uint64_t SpoolLimit = 0x80000000u;
constexpr int TooLarge = -1;  // CopyInput's answer for input past SpoolLimit

// Reads into `bytes` until it holds at least `want` bytes or the input ends; 0 or the errno.
int ReadHead(std::vector<char>& bytes, std::size_t want) {
  std::vector<char> chunk(65536);
  while (bytes.size() < want) {
    if (Interrupted()) return EINTR;
    ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
  }
  return 0;
}

// What an archive arcv can read from a pipe starts with: an archive's header, or a program (the
// stub of a setup package: a DOS or Windows program, or the host's own).
bool StartsLikeAnArchive(const std::vector<char>& head) {
  const auto starts = [&](std::string_view magic) {
    return head.size() >= magic.size() && std::string_view(head.data(), magic.size()) == magic;
  };
  return starts("ARCV") || starts("MZ") ||
         starts(
             "\x7f"
             "ELF");
}

// Copies the head and the rest of stdin to the open file; 0, TooLarge, or the errno of the
// failed read or write (EINTR for an interrupt).
int CopyInput(std::FILE* copy, const std::vector<char>& head) {
  std::uint64_t total = head.size();
  if (total > SpoolLimit) return TooLarge;
  if (std::fwrite(head.data(), 1, head.size(), copy) != head.size()) return errno != 0 ? errno : ENOSPC;
  std::vector<char> chunk(65536);
  for (;;) {
    if (Interrupted()) return EINTR;
    ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return std::fflush(copy) == 0 ? 0 : errno;
    total += static_cast<std::uint64_t>(got);
    if (total > SpoolLimit) return TooLarge;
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
  // The first bytes say whether the input can be an archive at all, before anything is written.
  std::vector<char> head;
  if (const int failure = ReadHead(head, 4); failure != 0) {
    if (failure != EINTR || !Interrupted()) {
      Refuse(session, std::string("standard input could not be read: ") + std::strerror(failure),
             ExitCode::ArchiveUnusable);
    }
    return false;
  }
  if (!StartsLikeAnArchive(head)) {
    Refuse(session,
           head.empty() ? "standard input is empty"
                        : "standard input holds no archive: it starts neither with an archive's \"ARCV\" nor "
                          "with a program (a setup package); save it to a file to have it searched",
           ExitCode::ArchiveUnusable);
    return false;
  }
  std::error_code error;
  std::string pattern = HostPathText(std::filesystem::temp_directory_path(error) / "arcv-stdin-XXXXXX");
  if (error || mkdtemp(pattern.data()) == nullptr) {
    Refuse(session, std::string("no temporary folder for standard input: ") + std::strerror(errno),
           ExitCode::OutputError);
    return false;
  }
  session.spoolFolder = pattern;
  HoldForCleanUp(pattern);
  session.spooledInput = pattern + "/stdin.arv";
  std::FILE* copy = std::fopen(session.spooledInput.c_str(), "wb");
  int failure = copy == nullptr ? errno : CopyInput(copy, head);
  if (copy != nullptr && std::fclose(copy) != 0 && failure == 0) failure = errno;
  if (failure == 0) return true;
  if (failure == TooLarge) {
    Refuse(session, "standard input holds more than 2 GiB, more than an archive can be; stopped reading it",
           ExitCode::ArchiveUnusable);
  } else if (failure != EINTR || !Interrupted()) {
    Refuse(session, std::string("standard input could not be copied: ") + std::strerror(failure),
           ExitCode::OutputError);
  }
  RemoveSpool(session);
  return false;
}

void RemoveSpool(Session& session) {
  if (session.spoolFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(HostFsPath(session.spoolFolder), ignored);
  ReleaseFromCleanUp(session.spoolFolder);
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
