// tools/drives: mapping host folders to drive letters of the emulated machine.
#include "tools/drives.h"

#include <climits>
#include <cstdlib>

#include "platform/host.h"
#include "support/paths.h"
#include "tools/names.h"

namespace tools {
namespace {

constexpr char FirstLetter = 'D';
constexpr char LastLetter = 'Z';

// Resolves links and relative parts, so that two spellings of one folder compare equal in
// LetterOf. The folder must exist; on failure `canonical` is left as it was.
bool CanonicalFolder(const std::string& folder, std::string& canonical) {
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) == nullptr) return false;
  canonical = resolved;
  return true;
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
  auto next = static_cast<char>(FirstLetter + drives.entries.size());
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

}  // namespace

bool DosPathOfFile(DriveMap& drives, const std::string& hostPath, std::string& dosPath, std::string& error) {
  std::size_t slash = hostPath.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    error = "not a file name";
    return false;
  }
  std::string bytes;
  if (!Utf8ToCp1252(name, bytes)) {
    error = "the name has characters that DOS names cannot hold";
    return false;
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

std::string HostPathOfDos(const DriveMap& drives, const std::string& dosPath) {
  // The shortest path accepted is a bare root such as "D:\", whose three characters are cut off
  // below.
  if (dosPath.size() < 3 || dosPath[1] != ':') return {};
  // Clearing bit 0x20 turns a lower-case letter into upper case: 'd' (0x64) becomes 'D' (0x44).
  char letter = static_cast<char>(dosPath[0] & ~0x20);
  for (const DriveMap::Entry& entry : drives.entries) {
    if (entry.letter != letter) continue;
    // With D: on /data, "D:\SUB\A.TXT" becomes "/data/SUB/A.TXT". Swapping separators after the
    // conversion cannot split a character, since UTF-8 never uses the backslash byte inside a
    // longer sequence.
    std::string rest = Cp1252ToUtf8(dosPath.substr(3));
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    return entry.folder + "/" + rest;
  }
  // Paths on the deep letter end here too, as it is no entry; TakenTemporaryNames then knows of no
  // taken names and its caller probes them one by one.
  return {};
}

}  // namespace tools
