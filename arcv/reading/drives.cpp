// arcv/reading/drives: mapping host folders to drive letters of the emulated machine.
#include "arcv/reading/drives.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/posix/host.h"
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

// A link (else a copy) of the file under an 8.3 name in the private staging folder.
bool StageFile(DriveMap& drives, const std::string& hostPath, std::string& stagedPath, std::string& error) {
  if (drives.stagingFolder.empty()) {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/arcv-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      error = "no private folder for a file whose name DOS cannot hold";
      return false;
    }
    drives.stagingFolder = pattern;
    HoldForCleanUp(pattern);
  }
  char name[16];
  std::snprintf(name, sizeof name, "FILE%04u.DAT", ++drives.staged % 10000);
  stagedPath = drives.stagingFolder + "/" + name;
  if (link(hostPath.c_str(), stagedPath.c_str()) == 0) return true;
  std::error_code copyError;
  std::filesystem::copy_file(hostPath, stagedPath, copyError);
  if (!copyError) return true;
  error = "cannot reach " + hostPath + ": " + copyError.message();
  return false;
}

}  // namespace

void ReleaseDrives(DriveMap& drives) {
  if (drives.stagingFolder.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(drives.stagingFolder, error);
  ReleaseFromCleanUp(drives.stagingFolder);
  drives.stagingFolder.clear();
}

bool DosPathOfFile(DriveMap& drives, const std::string& hostPath, std::string& dosPath, std::string& error) {
  std::size_t slash = hostPath.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    error = "not a file name";
    return false;
  }
  std::string bytes;
  std::error_code missing;
  if ((!Utf8ToCp1252(name, bytes) || !IsDosName(bytes)) && std::filesystem::is_regular_file(hostPath, missing)) {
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
