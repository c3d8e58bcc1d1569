// arcv/reading/drives: mapping host folders to drive letters of the emulated machine.
#include "arcv/reading/drives.h"
#include "arcv/shared/host_path.h"

#include <climits>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "arcv/shared/host_machine.h"
#include "support/paths.h"
#include "arcv/shared/emergency_cleanup.h"
#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

constexpr char FirstLetter = 'D';
constexpr char LastLetter = 'Z';

bool CanonicalFolder(const std::string& folder, std::string& canonical) {
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) == nullptr) return false;
  canonical = resolved;
  return true;
}

// Letters are handed out in order from D:, the entries' and the deep letter alike.
char NextLetter(const DriveMap& drives) {
  return static_cast<char>(FirstLetter + drives.entries.size() + (drives.deepLetter != 0 ? 1 : 0));
}

bool LetterOf(DriveMap& drives, const std::string& hostFolder, char& letter, std::string& error) {
  std::string canonical;
  if (!CanonicalFolder(hostFolder, canonical)) {
    error = "folder " + hostFolder + " not found";
    return false;
  }
  for (const DriveMap::Entry& entry : drives.entries) {
    if (entry.folder == canonical) {
      letter = entry.letter;
      return true;
    }
  }
  char next = NextLetter(drives);
  if (next > LastLetter) {
    error = "too many folders at once (no drive letter left)";
    return false;
  }
  if (!platform::HostMapDrive(next, canonical.c_str())) {
    error = "folder " + hostFolder + " cannot be reached";
    return false;
  }
  drives.entries.push_back({canonical, next});
  letter = next;
  return true;
}

// A private folder made from `pattern` (ending in XXXXXX), held for an emergency exit; "" when
// none can be made.
std::string MakePrivateFolder(std::string pattern) {
  if (mkdtemp(pattern.data()) == nullptr) return {};
  HoldForCleanUp(pattern);
  return pattern;
}

// The file under an 8.3 name of its own, once per file: a hard link in the private staging
// folder, else (TMPDIR on another file system) in a private folder beside the file, else a copy.
bool StageFile(DriveMap& drives, const std::string& hostPath, std::string& stagedPath, std::string& error) {
  char resolved[PATH_MAX];
  const std::string file = realpath(hostPath.c_str(), resolved) != nullptr ? std::string(resolved) : hostPath;
  for (const DriveMap::StagedFile& known : drives.stagedFiles) {
    if (known.file != file) continue;
    stagedPath = known.staged;
    return true;
  }
  if (drives.stagingFolder.empty()) {
    const char* temporary = std::getenv("TMPDIR");
    drives.stagingFolder = MakePrivateFolder(
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/arcv-XXXXXX");
    if (drives.stagingFolder.empty()) {
      error = std::string("no private folder for a file whose name DOS cannot hold: ") + std::strerror(errno);
      return false;
    }
  }
  char name[16];
  std::snprintf(name, sizeof name, "FILE%04u.DAT", ++drives.staged);
  stagedPath = drives.stagingFolder + "/" + name;
  bool linked = link(file.c_str(), stagedPath.c_str()) == 0;
  if (!linked) {
    const std::string beside = MakePrivateFolder(HostPathText(HostFsPath(file).parent_path()) + "/.arcv-XXXXXX");
    if (!beside.empty()) {
      drives.besideFolders.push_back(beside);
      stagedPath = beside + "/" + name;
      linked = link(file.c_str(), stagedPath.c_str()) == 0;
    }
  }
  if (!linked) {
    stagedPath = drives.stagingFolder + "/" + name;
    std::error_code copyError;
    std::filesystem::copy_file(HostFsPath(file), HostFsPath(stagedPath), copyError);
    if (copyError) {
      error = "cannot reach it under a DOS name (no link to it can be made, and its copy in TMPDIR failed: " +
              copyError.message() + "); give it an 8.3 name";
      return false;
    }
  }
  drives.stagedFiles.push_back({file, stagedPath});
  return true;
}

}  // namespace

void ReleaseDrives(DriveMap& drives) {
  std::error_code error;
  for (const std::string& folder : drives.besideFolders) {
    std::filesystem::remove_all(HostFsPath(folder), error);
    ReleaseFromCleanUp(folder);
  }
  drives.besideFolders.clear();
  drives.stagedFiles.clear();
  if (drives.stagingFolder.empty()) return;
  std::filesystem::remove_all(HostFsPath(drives.stagingFolder), error);
  ReleaseFromCleanUp(drives.stagingFolder);
  drives.stagingFolder.clear();
}

bool DosPathOfFile(DriveMap& drives, const std::string& hostPath, std::string& dosPath, std::string& error) {
  std::size_t slash = hostPath.find_last_of(HostSeparators);
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    error = "not a file name";
    return false;
  }
  // A file the user names through a symbolic link (as ARCHIVE, or as a volume) is read where the
  // link leads: the machine never follows links itself, as it must not for what arcv writes.
  std::error_code missing;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(HostFsPath(hostPath), missing))) {
    char resolved[PATH_MAX];
    if (realpath(hostPath.c_str(), resolved) != nullptr && std::string(resolved) != hostPath) {
      return DosPathOfFile(drives, resolved, dosPath, error);
    }
  }
  std::string bytes;
  if ((!Utf8ToCp1252(name, bytes) || !IsDosName(bytes)) &&
      std::filesystem::is_regular_file(HostFsPath(hostPath), missing)) {
    std::string staged;
    if (!StageFile(drives, hostPath, staged, error)) return false;
    return DosPathOfFile(drives, staged, dosPath, error);
  }
  char letter = 0;
  if (!LetterOf(drives, folder, letter, error)) return false;
  dosPath = std::string(1, letter) + ":\\" + bytes;
  if (dosPath.size() >= support::PathCapacity) {
    error = "the name is too long";
    return false;
  }
  return true;
}

bool DosRootOfFolder(DriveMap& drives, const std::string& hostFolder, std::string& dosRoot, std::string& error) {
  char letter = 0;
  if (!LetterOf(drives, hostFolder, letter, error)) return false;
  dosRoot = std::string(1, letter) + ":\\";
  return true;
}

bool DosRootOfDeepFolder(DriveMap& drives, const std::string& dosFolder, std::string& dosRoot, std::string& error) {
  if (drives.deepLetter == 0) {
    char next = NextLetter(drives);
    if (next > LastLetter) {
      error = "too many folders at once (no drive letter left)";
      return false;
    }
    drives.deepLetter = next;
  }
  // The letter holds the folder as the machine reached it, so no change to its path on the
  // host (a folder swapped for a link) can move what is written below it elsewhere.
  if (!platform::HostMapDriveToFolderOf(drives.deepLetter, dosFolder.c_str())) {
    error = "the folder cannot be reached";
    return false;
  }
  dosRoot = std::string(1, drives.deepLetter) + ":\\";
  return true;
}

std::string HostPathOfDos(const DriveMap& drives, const std::string& dosPath) {
  if (dosPath.size() < 3 || dosPath[1] != ':') return {};
  char letter = static_cast<char>(dosPath[0] & ~0x20);
  for (const DriveMap::Entry& entry : drives.entries) {
    if (entry.letter != letter) continue;
    std::string rest = Cp1252ToUtf8(dosPath.substr(3));
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    return entry.folder + "/" + rest;
  }
  return {};
}

}  // namespace arcv
