// arcv/writing/inputs: gathering, naming and reading the input files of create and pack, and writing
// the volumes.
#include "arcv/writing/inputs.h"
#include "arcv/shared/volume_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MaxStoredName = 255;
constexpr std::size_t MaxVolumes = 99;

// The parts of a relative path given on the command line, without "." and empty parts;
// false when ".." or an absolute path would put the file outside DIR.
bool RelativeParts(const std::string& path, std::vector<std::string>& parts) {
  if (!path.empty() && path[0] == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    parts.push_back(part);
  }
  return true;
}

// A file as the file system knows it, whatever the path that names it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

bool SameFile(const FileIdentity& identity, const struct stat& status) {
  return identity.device == status.st_dev && identity.inode == status.st_ino;
}

struct Naming {
  Session& session;
  std::map<std::string, std::string> taken;  // stored name -> host path of its file
  std::vector<FileIdentity> outputs;         // existing files that this run replaces
  bool ok = true;
  bool unreadable = false;  // a file was refused for its size or status
};

// The files this run writes that exist already (an earlier archive and its volumes, or the
// package): they are never read in as members of the new one.
std::vector<FileIdentity> ExistingOutputs(const Options& options) {
  std::vector<FileIdentity> outputs;
  const auto add = [&outputs](const std::string& path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) == 0) outputs.push_back({status.st_dev, status.st_ino});
  };
  if (options.command == Command::Create) {
    for (std::size_t number = 1; number <= MaxVolumes; ++number) add(VolumeFileName(options.archive, number));
  } else {
    add(options.output.empty() ? "SETUP.EXE" : options.output);
  }
  return outputs;
}

void Refuse(Naming& naming, const std::string& hostPath, const std::string& why) {
  ReportError(naming.session.console, hostPath, {}, why, 7);
  naming.ok = false;
}

// The stored name of a file from its relative parts; reports and answers "" when it has none.
std::string StoredName(Naming& naming, const std::string& hostPath, const std::vector<std::string>& parts) {
  std::string stored;
  std::size_t first = naming.session.options.keepPaths ? 0 : parts.size() - 1;
  for (std::size_t i = first; i < parts.size(); ++i) {
    std::string bytes;
    if (!Utf8ToCp1252(parts[i], bytes)) {
      Refuse(naming, hostPath, "'" + parts[i] + "' has characters that DOS names cannot hold");
      return {};
    }
    bytes = LowerCp1252(bytes);
    if (!IsDosName(bytes)) {
      const char* why = IsDeviceName(bytes) ? "' names a DOS device" : "' is not a valid DOS 8.3 name";
      Refuse(naming, hostPath, "'" + parts[i] + why);
      return {};
    }
    if (!stored.empty()) stored += '\\';
    stored += bytes;
  }
  if (stored.size() > MaxStoredName) {
    Refuse(naming, hostPath, "the stored name would be longer than 255 characters");
    return {};
  }
  auto [place, added] = naming.taken.emplace(stored, hostPath);
  if (!added) {
    Refuse(naming, hostPath,
           "same stored name '" + Cp1252ToUtf8(stored) + "' as " + place->second +
               (naming.session.options.keepPaths ? "" : " (--paths keeps folders apart)"));
    return {};
  }
  return stored;
}

void AddFile(Naming& naming, std::vector<InputFile>& inputs, const std::string& hostPath,
             const std::vector<std::string>& parts) {
  struct stat status = {};
  const bool found = stat(hostPath.c_str(), &status) == 0;
  for (const FileIdentity& output : naming.outputs) {
    if (found && SameFile(output, status)) return;
  }
  std::string stored = StoredName(naming, hostPath, parts);
  if (stored.empty()) return;
  if (!found) {
    ReportError(naming.session.console, hostPath, {}, std::strerror(errno), 5);
    naming.ok = false;
    naming.unreadable = true;
    return;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > MaxMemberSize) {
    ReportError(naming.session.console, hostPath, {},
                "too large for an archive: " + std::to_string(size) + " bytes, at most " +
                    std::to_string(MaxMemberSize) + " bytes in one member",
                5);
    naming.ok = false;
    naming.unreadable = true;
    return;
  }
  InputFile input{hostPath, stored, size, DosTimeOf(status.st_mtime), pack::DefaultAttributes};
  if (access(hostPath.c_str(), W_OK) != 0 && errno == EACCES) input.attributes |= 0x01;
  inputs.push_back(std::move(input));
}

void AddFolder(Naming& naming, std::vector<InputFile>& inputs, const fs::path& folder,
               const std::vector<std::string>& parts) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) return Refuse(naming, folder.string(), error.message());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    std::vector<std::string> childParts = parts;
    childParts.push_back(entry.filename().string());
    if (fs::is_directory(entry, error)) AddFolder(naming, inputs, entry, childParts);
    else if (fs::is_regular_file(entry, error)) AddFile(naming, inputs, entry.string(), childParts);
  }
}

}  // namespace

bool GatherInputs(Session& session, std::vector<InputFile>& inputs) {
  Naming naming{session, {}, ExistingOutputs(session.options)};
  const std::string& base = session.options.directory;
  for (const std::string& given : session.options.files) {
    std::vector<std::string> parts;
    bool inside = RelativeParts(given, parts);
    if (session.options.keepPaths && !inside) {
      Refuse(naming, given, "--paths needs FILEs inside the folder they are read from (-C DIR)");
      continue;
    }
    if (!session.options.keepPaths) parts.clear();  // only each file's own name is stored
    // Shown as given (no "./" in front) when no -C DIR was named.
    fs::path full = (!given.empty() && given[0] == '/') || base.empty() ? fs::path(given) : fs::path(base) / given;
    std::error_code error;
    if (fs::is_directory(full, error)) {
      AddFolder(naming, inputs, full, parts);
    } else if (fs::is_regular_file(full, error)) {
      if (parts.empty()) parts.push_back(full.filename().string());
      AddFile(naming, inputs, full.string(), parts);
    } else {
      Refuse(naming, full.string(), "no such file or folder");
    }
  }
  if (!naming.ok) NoteExit(session.tally, naming.unreadable ? ExitCode::ArchiveUnusable : ExitCode::Usage);
  return naming.ok;
}

std::uint32_t DosTimeOf(std::int64_t unixSeconds) {
  std::time_t seconds = static_cast<std::time_t>(unixSeconds);
  std::tm local = {};
  localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) return pack::PackDosDateTime(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return pack::PackDosDateTime(2107, 12, 31, 23, 59, 58);
  return pack::PackDosDateTime(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace arcv
