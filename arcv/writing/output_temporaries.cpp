// arcv/writing/output_temporaries: making, writing, committing and discarding the temporaries.
#include "arcv/writing/output_temporaries.h"
#include "arcv/shared/host_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "arcv/cli/exit_status.h"
#include "arcv/shared/emergency_cleanup.h"
#include "arcv/terminal/console.h"

namespace arcv {

// Takes each output from a temporary to its final place: AddOutput creates it, WriteOutput fills
// it at given offsets, then CommitOutputs closes and renames the whole list or DiscardOutputs
// deletes it. The OutputFiles list is the shared state and is empty after either ending. For
// standard output the commit hands the temporary's name to session.outputSpool instead, which
// WrittenPath and SendOutputSpool depend on, so it has to come before them.
void ReportWriteError(Console& console, const std::string& path, int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    return ReportError(console, path, {}, DiskFullText, DiskFullCode);
  }
  ReportError(console, path, {}, std::strerror(error == 0 ? EIO : error), 29);
}

namespace {

// The temporary of "-": a file of its own in the temporary folder.
bool AddStandardOutput(Session& session, OutputFiles& outputs) {
  std::error_code error;
  std::string pattern = HostPathText(std::filesystem::temp_directory_path(error) / "arcv-stdout-XXXXXX");
  // mkostemp replaces the X's inside pattern itself, so the real name is known only after this
  // call and is stored in temporary further down.
  OutputFile output{"-", {}, error ? -1 : mkostemp(pattern.data(), O_CLOEXEC), true};
  if (output.descriptor < 0) {
    ReportError(session.console, "-", {}, std::string("no temporary file for standard output: ") + std::strerror(errno),
                5);
    return false;
  }
  output.temporary = pattern;
  outputs.files.push_back(std::move(output));
  return true;
}

}  // namespace

bool AddOutput(Session& session, OutputFiles& outputs, const std::string& path) {
  if (path == "-" && WritesStandardOutput(session.options)) return AddStandardOutput(session, outputs);
  std::error_code folderError;
  const std::filesystem::path folder = HostFsPath(path).parent_path();
  // The result in folderError goes unread: if the folder is still missing, the open below fails
  // and its errno is what gets reported.
  if (!folder.empty()) std::filesystem::create_directories(folder, folderError);
  // The temporary shares the final name's folder, so the rename in CommitOutputs stays within one
  // file system. With process 4242, "out/a.x" is written as "out/a.x.arcv-4242".
  OutputFile output{path, path + ".arcv-" + std::to_string(getpid()), -1};
  output.descriptor = open(output.temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (output.descriptor < 0) {
    ReportError(session.console, path, {}, std::strerror(errno), 5);
    return false;
  }
  // Registered only once the file exists; CommitOutputs or DiscardOutputs takes the name off
  // again.
  HoldForCleanUp(output.temporary);
  outputs.files.push_back(std::move(output));
  return true;
}

bool WriteOutput(Session& session, const OutputFile& output, std::uint64_t offset,
                 std::span<const std::uint8_t> bytes) {
  // pwrite may take only part of the bytes: of 10 at offset 100 it may put 4, and the next turn
  // writes the remaining 6 at 104. An empty span succeeds without a call.
  while (!bytes.empty()) {
    const ssize_t put = pwrite(output.descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    // A signal that is no interrupt just repeats the write; after an interrupt the loop gives up
    // instead.
    if (put < 0 && errno == EINTR && !Interrupted()) continue;
    // Zero bytes put counts as an input/output error, since repeating it could loop forever.
    if (put <= 0) {
      ReportWriteError(session.console, output.path, put < 0 ? errno : EIO);
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
  return true;
}

bool CommitOutputs(Session& session, OutputFiles& outputs) {
  bool ok = !Interrupted();
  for (OutputFile& output : outputs.files) {
    // close can be the first call to deliver a delayed write error, so it is checked before any
    // rename. After a failure or an interrupt the remaining descriptors are still closed, but only
    // the first error is reported.
    if (close(output.descriptor) != 0 && ok) {
      ReportWriteError(session.console, output.path, errno);
      ok = false;
    }
    // Marks the descriptor as closed, so that DiscardOutputs does not close a number that may by
    // then belong to another file.
    output.descriptor = -1;
  }
  // A folder where an output goes would stop its rename once the outputs before it had replaced
  // their old files: every name is looked at before the first is taken.
  for (std::size_t i = 0; i < outputs.files.size() && ok; ++i) {
    struct stat status {};
    if (outputs.files[i].toStdout) continue;
    // lstat looks at the name itself: a symbolic link to a folder passes, because rename replaces
    // the link and not what it points to.
    if (lstat(outputs.files[i].path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      ReportError(session.console, outputs.files[i].path, {}, std::strerror(EISDIR), 5);
      ok = false;
    }
  }
  for (std::size_t i = 0; i < outputs.files.size() && ok; ++i) {
    if (outputs.files[i].toStdout) {
      session.outputSpool = outputs.files[i].temporary;
      continue;
    }
    if (std::rename(outputs.files[i].temporary.c_str(), outputs.files[i].path.c_str()) != 0) {
      ReportError(session.console, outputs.files[i].path, {}, std::strerror(errno), 5);
      ok = false;
    } else {
      // The temporary name no longer exists after the rename, so the emergency clean-up must
      // forget it.
      ReleaseFromCleanUp(outputs.files[i].temporary);
    }
  }
  if (!ok) DiscardOutputs(outputs);
  outputs.files.clear();
  return ok;
}

void DiscardOutputs(OutputFiles& outputs) {
  for (OutputFile& output : outputs.files) {
    if (output.descriptor >= 0) close(output.descriptor);
    output.descriptor = -1;
    unlink(output.temporary.c_str());
    ReleaseFromCleanUp(output.temporary);
  }
  outputs.files.clear();
}

bool PrepareStandardOutput(Session& session) {
  if (!WritesStandardOutput(session.options)) return true;
  session.console.stdoutTaken = true;
  if (isatty(STDOUT_FILENO) != 1) return true;
  ReportPlain(session.console, "the archive would go to a terminal with OUT '-'; send stdout to a file or a pipe");
  NoteExit(session.tally, ExitCode::Usage);
  return false;
}

// Returns a reference either into the session or to the argument itself, so path must outlive the
// result; a spool name obtained here is emptied by RemoveOutputSpool.
const std::string& WrittenPath(const Session& session, const std::string& path) {
  return path == "-" && !session.outputSpool.empty() ? session.outputSpool : path;
}

bool SendOutputSpool(Session& session) {
  const int descriptor = open(session.outputSpool.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is saved before RemoveOutputSpool, whose unlink could overwrite it. The open descriptor
  // keeps the data readable after the name is gone.
  int error = descriptor < 0 ? errno : 0;
  RemoveOutputSpool(session);
  std::vector<std::uint8_t> chunk(std::size_t{256} * 1024);
  while (error == 0 && !Interrupted()) {
    const ssize_t got = read(descriptor, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      break;
    }
    // A pipe may accept less than a chunk, so done advances by what was taken until all of got is
    // sent; an error ends this loop and the outer one.
    for (std::size_t done = 0; error == 0 && done < static_cast<std::size_t>(got);) {
      const ssize_t put = write(STDOUT_FILENO, chunk.data() + done, static_cast<std::size_t>(got) - done);
      if (put < 0 && errno == EINTR && !Interrupted()) continue;
      if (put <= 0) error = put < 0 ? errno : EIO;
      else done += static_cast<std::size_t>(put);
    }
  }
  if (descriptor >= 0) close(descriptor);
  // An interrupt answers false without a report or an exit status from here.
  if (Interrupted()) return false;
  if (error == 0) return true;
  ReportWriteError(session.console, "standard output", error);
  NoteExit(session.tally, ExitCode::OutputError);
  return false;
}

void RemoveOutputSpool(Session& session) {
  // An empty name means there is no spool, which makes a second call harmless, such as one after
  // SendOutputSpool.
  if (session.outputSpool.empty()) return;
  unlink(session.outputSpool.c_str());
  session.outputSpool.clear();
}

}  // namespace arcv
