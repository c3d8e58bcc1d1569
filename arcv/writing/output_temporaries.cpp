// arcv/writing/output_temporaries: making, writing, committing and discarding the temporaries.
#include "arcv/writing/output_temporaries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "arcv/cli/exit_status.h"
#include "arcv/shared/emergency_cleanup.h"
#include "arcv/terminal/console.h"

namespace arcv {

void ReportWriteError(Console& console, const std::string& path, int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    return ReportError(console, path, {}, DiskFullText, DiskFullCode);
  }
  ReportError(console, path, {}, std::strerror(error == 0 ? EIO : error), 29);
}

bool AddOutput(Session& session, OutputFiles& outputs, const std::string& path) {
  std::error_code folderError;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, folderError);
  OutputFile output{path, path + ".arcv-" + std::to_string(getpid()), -1};
  output.descriptor = open(output.temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (output.descriptor < 0) {
    ReportError(session.console, path, {}, std::strerror(errno), 5);
    return false;
  }
  HoldForCleanUp(output.temporary);
  outputs.files.push_back(std::move(output));
  return true;
}

bool WriteOutput(Session& session, const OutputFile& output, std::uint64_t offset,
                 std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = pwrite(output.descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR && !Interrupted()) continue;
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
    if (close(output.descriptor) != 0 && ok) {
      ReportWriteError(session.console, output.path, errno);
      ok = false;
    }
    output.descriptor = -1;
  }
  // A folder where an output goes would stop its rename once the outputs before it had replaced
  // their old files: every name is looked at before the first is taken.
  for (std::size_t i = 0; i < outputs.files.size() && ok; ++i) {
    struct stat status {};
    if (lstat(outputs.files[i].path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      ReportError(session.console, outputs.files[i].path, {}, std::strerror(EISDIR), 5);
      ok = false;
    }
  }
  for (std::size_t i = 0; i < outputs.files.size() && ok; ++i) {
    if (std::rename(outputs.files[i].temporary.c_str(), outputs.files[i].path.c_str()) != 0) {
      ReportError(session.console, outputs.files[i].path, {}, std::strerror(errno), 5);
      ok = false;
    } else {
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

}  // namespace arcv
