// platform/posix/host_settings.cpp: the settings of the emulated machine read from the environment
// (SETUP16_PREFIX, _DRIVES, _SHARES, _WINDIR, _SCREEN, _RUNNER), their validation, and the
// start-up that builds the drive table and the current drive and directory from them.
// A malformed setting is reported on stderr with the variable's name and fails the start-up.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/state.h"
#include "platform/kernel.h"

namespace platform {
namespace {

// The result is false in every case, so a caller reports the problem and fails in a single return
// statement.
bool Complain(const char* variable, const char* problem, const std::string& value) {
  std::fprintf(stderr, "setup16: %s: %s: \"%s\"\n", variable, problem, value.c_str());
  return false;
}

// Empty items are dropped, so "C=/a;;D=/b;" gives two items, and callers may read item[0] without
// a check. The loop ends because start moves past each separator; a text ending in one makes a
// last round that adds nothing.
std::vector<std::string> SplitItems(const std::string& text, char separator) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// A drive or share given twice is refused: which of the two folders was meant is not known.
bool ReadDrives(const char* value) {
  // Covers this one setting only, by letter in either case: "c=/a;C=/b" is refused at its second
  // item. Items mapped before a bad one are not undone here.
  std::array<bool, DriveCount> given{};
  for (const std::string& item : SplitItems(value, ';')) {
    const char letter = item[0];
    const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    // Three characters are the letter, '=' and at least one character of folder.
    if (item.size() < 3 || !isLetter || item[1] != '=') {
      return Complain("SETUP16_DRIVES", "expected LETTER=/host/folder", item);
    }
    const auto index = static_cast<std::size_t>(AnsiUpperChar(static_cast<unsigned char>(letter)) - 'A');
    if (given[index]) return Complain("SETUP16_DRIVES", "drive given twice", item);
    given[index] = true;
    if (!HostMapDrive(letter, item.c_str() + 2)) {
      return Complain("SETUP16_DRIVES", "not a folder", item);
    }
  }
  return true;
}

bool ReadShares(const char* value) {
  std::vector<std::string> given;
  for (const std::string& item : SplitItems(value, ';')) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals + 1 == item.size()) {
      return Complain("SETUP16_SHARES", "expected \\\\SERVER\\SHARE=/host/folder", item);
    }
    // This upper-case form with backslashes serves the duplicate check alone; HostAddShare below
    // gets the text as written. The split is at the first '=', so a folder may contain that
    // character.
    std::string root = UpperAnsi(item.substr(0, equals));
    for (char& c : root) c = c == '/' ? '\\' : c;
    if (std::find(given.begin(), given.end(), root) != given.end()) {
      return Complain("SETUP16_SHARES", "share given twice", item);
    }
    given.push_back(root);
    if (!HostAddShare(item.substr(0, equals).c_str(), item.c_str() + equals + 1)) {
      return Complain("SETUP16_SHARES", "not \\\\SERVER\\SHARE=/host/folder of a folder", item);
    }
  }
  return true;
}

// An empty XDG_DATA_HOME counts as unset. Without HOME the prefix lies below the working folder.
std::string DefaultPrefix() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] != '\0') {
    return std::string(data) + "/setup16";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/setup16";
}

// Makes the drive and directory that hold the host working folder current, where one does.
void StartInWorkingFolder() {
  char working[PATH_MAX];
  if (getcwd(working, sizeof working) == nullptr) return;
  std::array<char, 512> dosPath{};
  // A path that begins with a backslash is on a share and has no drive letter to make current.
  if (!HostDosPathOf(working, dosPath, false) || dosPath[0] == '\\') return;
  const auto drive = static_cast<std::uint8_t>(dosPath[0] - 'A');
  // The drive becomes current only once the directory change has succeeded; a failure leaves it as
  // it was and does not fail the start-up.
  if (DosChangeDir(dosPath.data()) == DosOk) Backend().currentDrive = drive;
}

}  // namespace

// The stored directory is replaced only when every check has passed. The shortest accepted form is
// a root and one character, such as "C:\W".
bool HostSetWindowsDirectory(const char* dosPath) {
  const std::string path = dosPath;
  if (path.size() < 4 || path.size() > 53 || path[1] != ':' || path[2] != '\\') return false;
  const char letter = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(path[0])));
  if (letter < 'A' || letter > 'Z' || path.back() == '\\') return false;
  for (const std::string& component : SplitItems(path.substr(3), '\\')) {
    if (!IsDosName(component) || component == "." || component == ".." || IsDeviceName(component)) return false;
  }
  // SplitItems drops empty components, so the loop above cannot notice a doubled backslash.
  if (path.find("\\\\") != std::string::npos) return false;
  Backend().windowsDirectory = UpperAnsi(path);
  return true;
}

// The path with its closing NUL must fit in dest. It is copied before the folders are made, so
// dest is already filled when a later step returns an error.
DosError HostWindowsDirectory(std::span<char> dest) {
  const std::string& windows = Backend().windowsDirectory;
  if (windows.size() + 1 > dest.size()) return DosPathNotFound;
  std::memcpy(dest.data(), windows.c_str(), windows.size() + 1);
  // Made one level at a time, as a DOS program would, so that it stays inside its drive.
  const std::string system = windows + "\\SYSTEM";
  // Starts behind "X:\" and stops at each backslash and at the end: "C:\WINDOWS\SYSTEM" makes
  // "C:\WINDOWS" at 10 and the whole path at 17.
  for (std::size_t at = 3; at <= system.size(); ++at) {
    if (at != system.size() && system[at] != '\\') continue;
    const DosError error = DosMakeDir(system.substr(0, at).c_str());
    // EEXIST maps to DosAccessDenied, so a folder already there must not stop the loop. Other
    // failures share that code, which is why the Resolve below has the final word on whether the
    // path exists.
    if (error != DosOk && error != DosAccessDenied) return error;
  }
  Resolved made;
  if (Resolve(system.c_str(), made, false) != DosOk || !made.exists) return DosPathNotFound;
  return DosOk;
}

ScreenSize HostScreenSize() { return Backend().screen; }

bool HostSetScreen(const char* setting) {
  unsigned long sizes[2] = {0, 0};
  const char* c = setting;
  for (int i = 0; i < 2; ++i) {
    if (*c < '0' || *c > '9') return false;
    while (*c >= '0' && *c <= '9') {
      sizes[i] = sizes[i] * 10 + static_cast<unsigned long>(*c - '0');
      // Checked after each digit, so the sum never passes 327679 and a long row of digits cannot
      // overflow. It also keeps both sizes within 16 bits.
      if (sizes[i] > 32767) return false;
      ++c;
    }
    // The 'x' is required, and stepped over, after the first number only; whatever follows the
    // second fails the end check below.
    if (i == 0 && *c++ != 'x') return false;
  }
  if (*c != '\0' || sizes[0] == 0 || sizes[1] == 0) return false;
  Backend().screen = ScreenSize{static_cast<std::uint16_t>(sizes[0]), static_cast<std::uint16_t>(sizes[1])};
  return true;
}

// Null or an empty text clears the runner, while a text of blanks alone is refused. Words are
// split at spaces and tabs with no quoting, so no word can contain a blank.
bool HostSetRunner(const char* command) {
  std::vector<std::string> words;
  if (command != nullptr) {
    std::string text = command;
    for (char& c : text) c = c == '\t' ? ' ' : c;
    words = SplitItems(text, ' ');
    if (words.empty() && command[0] != '\0') return false;
    if (words.size() > RunnerWordLimit) return false;
  }
  Backend().runnerWords = words;
  return true;
}

// The pointers lead into the stored words and hold only until the runner is set again. Words
// beyond the span's size are left out, and no null entry is added after the last.
std::size_t HostRunnerWords(std::span<const char*> words) {
  const std::vector<std::string>& runner = Backend().runnerWords;
  std::size_t count = 0;
  for (; count < runner.size() && count < words.size(); ++count) words[count] = runner[count].c_str();
  return count;
}

bool HostStartUp() {
  const char* prefix = std::getenv("SETUP16_PREFIX");
  // A variable that is set but empty does not fall back to the default; it is refused below.
  const std::string prefixFolder = prefix != nullptr ? prefix : DefaultPrefix();
  if (prefixFolder.empty() || !HostSetPrefix(prefixFolder.c_str())) {
    return Complain("SETUP16_PREFIX", "cannot use as the prefix folder", prefixFolder);
  }
  if (const char* drives = std::getenv("SETUP16_DRIVES"); drives != nullptr && !ReadDrives(drives)) return false;
  if (const char* shares = std::getenv("SETUP16_SHARES"); shares != nullptr && !ReadShares(shares)) return false;
  if (const char* windows = std::getenv("SETUP16_WINDIR")) {
    if (!HostSetWindowsDirectory(windows)) {
      return Complain("SETUP16_WINDIR", "expected X:\\NAME\\... of 8.3 names, no device, at most 53 characters",
                      windows);
    }
    // Needs the drive table, so it comes after the prefix and SETUP16_DRIVES. The setter has
    // already ensured that the first character is a letter.
    if (HostDriveFolder(windows[0]) == nullptr) return Complain("SETUP16_WINDIR", "no such drive", windows);
  }
  if (const char* screen = std::getenv("SETUP16_SCREEN"); screen != nullptr && !HostSetScreen(screen)) {
    return Complain("SETUP16_SCREEN", "expected WIDTHxHEIGHT, each 1 to 32767", screen);
  }
  if (const char* runner = std::getenv("SETUP16_RUNNER"); runner != nullptr && !HostSetRunner(runner)) {
    return Complain("SETUP16_RUNNER", "expected a command of at most 16 words", runner);
  }
  // Comes last because it looks for the working folder among the drives set up above.
  StartInWorkingFolder();
  return true;
}

}  // namespace platform
