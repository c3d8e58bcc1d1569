// arcv/reading/locate: finding the first archive in a host file, and the stub of pack.
#include "arcv/reading/locate.h"
#include "arcv/shared/host_path.h"

#include "archive/format.h"
#include "archive/locate.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The stub's path from arcv's own folder, as the build puts both (cmake/Layout.cmake).
#ifndef SETUP16_STUB_FROM_ARCV
#define SETUP16_STUB_FROM_ARCV "../libexec/setup16/SETUP"
#endif

namespace arcv {
namespace {

// Nothing closes the file by itself: each return after a successful OpenHost has to pass through
// CloseHost first.
struct HostFile {
  std::FILE* file = nullptr;
  std::uint64_t size = 0;
};

bool OpenHost(const std::string& path, HostFile& host) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) return false;
  // Refused before fopen, which on Linux opens a folder for reading without complaint and would
  // wait on a pipe with no writer. The errno set here is what Missing turns into its wording.
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  host.file = std::fopen(path.c_str(), "rb");
  if (host.file == nullptr) return false;
  std::fseek(host.file, 0, SEEK_END);
  host.size = static_cast<std::uint64_t>(std::ftell(host.file));
  return true;
}

void CloseHost(HostFile& host) {
  if (host.file != nullptr) std::fclose(host.file);
  host.file = nullptr;
}

archive::ByteReader ReaderOf(HostFile& host) {
  // The reader holds a reference to `host`, so it must not be called after CloseHost or outlive
  // the struct. It seeks before each read, so the position OpenHost leaves at the end does no
  // harm.
  return [&host](std::uint64_t offset, std::span<std::uint8_t> into) {
    // A range is read whole or not at all: in a 10-byte file, 4 bytes at offset 8 would end at 12
    // and are refused.
    if (offset + into.size() > host.size) return false;
    if (std::fseek(host.file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(into.data(), 1, into.size(), host.file) == into.size();
  };
}

// SETUPMN.ARV in the package's folder, found case-blind as the emulated machine finds names.
std::string ExternalArchiveBeside(const std::string& packagePath) {
  std::size_t slash = packagePath.find_last_of(HostSeparators);
  // The slash stays on the folder so the name can be appended directly: "pkg/SETUP.EXE" leads to
  // "pkg/SETUPMN.ARV". Without a slash, "." serves opendir only and the answer is the bare name.
  std::string folder = slash == std::string::npos ? "." : packagePath.substr(0, slash + 1);
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return {};
  std::string found;
  // Where several names differ only in case, the first in directory order wins.
  while (dirent* entry = readdir(directory)) {
    if (strcasecmp(entry->d_name, "SETUPMN.ARV") == 0) {
      found = (slash == std::string::npos ? std::string() : folder) + entry->d_name;
      break;
    }
  }
  closedir(directory);
  return found;
}

FirstArchive Missing(const std::string& path, int error) {
  FirstArchive result;
  result.file = path;
  result.code = error == ENOENT || error == ENOTDIR ? 2 : 5;
  result.error = error == EISDIR   ? "a folder, not an archive"
                 : error == EINVAL ? "not a regular file (save what it holds to a file first)"
                 : error == ENOENT ? "File not found"
                                   : std::strerror(error);
  return result;
}

}  // namespace

std::string DefaultStub(StubTarget target) {
  char self[PATH_MAX];
  // readlink writes no terminating zero, so one byte is kept back for it.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string ending = target == StubTarget::Windows ? ".EXE" : "";
  if (length <= 0) return "SETUP" + ending;
  self[length] = '\0';
  const std::filesystem::path folder = HostFsPath(self).parent_path();
  // With the default setting, an arcv in /opt/bin gives /opt/libexec/setup16/SETUP; the ".." is
  // folded as text, without asking the file system.
  const std::filesystem::path installed = (folder / (SETUP16_STUB_FROM_ARCV + ending)).lexically_normal();
  const std::filesystem::path beside = folder / ("SETUP" + ending);
  std::error_code error;
  if (target == StubTarget::Default) {
    const std::string windows = DefaultStub(StubTarget::Windows);
    // The Windows path comes back even when no file is there, hence the check before it is chosen.
    // Both inner calls name a definite target, so the recursion ends after one level.
    return std::filesystem::is_regular_file(HostFsPath(windows), error) ? windows : DefaultStub(StubTarget::Host);
  }
  // The copy beside arcv counts only when nothing stands at the installed path; with neither
  // present, the installed path is answered.
  if (!std::filesystem::exists(installed, error) && std::filesystem::is_regular_file(beside, error)) {
    return HostPathText(beside);
  }
  return HostPathText(installed);
}

bool IsSoundArchiveAt(const std::string& hostPath, std::uint32_t offset) {
  HostFile host;
  if (!OpenHost(hostPath, host)) return false;
  const bool sound = archive::IsSoundArchiveAt(host.size, ReaderOf(host), offset);
  CloseHost(host);
  return sound;
}

FirstArchive FindFirstArchive(const std::string& hostPath, std::optional<std::uint32_t> offset) {
  HostFile host;
  if (!OpenHost(hostPath, host)) return Missing(hostPath, errno);
  FirstArchive result;
  result.file = hostPath;
  // Assumed found; the failing branches below take it back.
  result.found = true;
  const archive::ByteReader read = ReaderOf(host);
  if (offset) {
    // The one archive there, whatever the file holds; its block still tells what the file is.
    std::array<std::uint8_t, 4> start{};
    archive::ConfigFields fields;
    // A file too short for the four magic bytes fails the read and so is still searched for a
    // block. No check is made that an archive stands at the given offset: `found` stays true
    // either way.
    if (!(read(0, start) && start == archive::ArchiveMagicBytes) &&
        archive::FindConfigBlock(host.size, read, fields) == archive::PackageStatus::Ok) {
      result.package = fields;
    }
    result.offset = *offset;
    result.how = FoundBy::Offset;
    CloseHost(host);
    return result;
  }
  const archive::LocatedArchive located = archive::LocateFirstArchive(host.size, read);
  result.package = located.package;
  result.how = located.how;
  result.offset = static_cast<std::uint32_t>(located.offset);
  if (located.elsewhere) result.elsewhere = static_cast<std::uint32_t>(*located.elsewhere);
  if (located.how == FoundBy::ExternalArchive) {
    // From here `file` names the neighbour instead of the package; its contents are not looked at.
    // On failure the package's own path is put back for the report.
    result.file = ExternalArchiveBeside(hostPath);
    if (result.file.empty()) {
      result.found = false;
      result.file = hostPath;
      result.code = 2;
      result.error = "setup package without an archive of its own, and no SETUPMN.ARV beside it";
    }
  } else if (!located.found) {
    result.found = false;
    result.code = 900;
    result.error = "no archive found in the file";
  }
  CloseHost(host);
  return result;
}

}  // namespace arcv
