// platform/posix/exec.cpp: WinExec on the host: the command line split on blanks (no shell), the
// program's kind read from its first bytes (a native executable, a #! script, or a DOS/Windows
// executable for SETUP16_RUNNER), and a start whose failure is known before WinExec returns.
// Only the codes 2, 3, 5, 8 and 11 are answered, so that their DOS texts read right.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "platform/posix/state.h"
#include "platform/programs.h"
#include "platform/posix/services_internal.h"

extern char** environ;

namespace platform {
namespace {

inline constexpr UINT ExecFileNotFound = 2;
inline constexpr UINT ExecPathNotFound = 3;
inline constexpr UINT ExecNotPermitted = 5;
inline constexpr UINT ExecNoResources = 8;
inline constexpr UINT ExecNotAProgram = 11;

inline constexpr std::size_t CommandLineLimit = 1023;
inline constexpr std::size_t WordLimit = 128;
inline constexpr std::size_t HeaderBytes = 256;  // a #! line is read from this much, as Linux does

enum class ProgramKind : std::uint8_t { Native = 0, Script = 1, DosOrWindows = 2 };

struct CommandWords {
  std::array<char, CommandLineLimit + 1> text;  // the command line with NULs at the blanks
  std::array<const char*, WordLimit> words;
  std::size_t count;
};

struct Interpreter {
  std::array<char, HeaderBytes + 1> line;  // the #! line with NULs after its two words
  const char* path;
  const char* argument;  // nullptr when the line has none
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SplitWords(const char* commandLine, CommandWords& command) {
  const std::size_t length = std::strlen(commandLine);
  if (length > CommandLineLimit) return false;
  std::memcpy(command.text.data(), commandLine, length + 1);
  command.count = 0;
  char* p = command.text.data();
  for (;;) {
    while (IsBlank(*p)) *p++ = '\0';
    if (*p == '\0') return true;
    if (command.count == command.words.size()) return false;
    command.words[command.count++] = p;
    while (*p != '\0' && !IsBlank(*p)) ++p;
  }
}

UINT FromDosError(DosError error) {
  switch (error) {
    case DosFileNotFound: return ExecFileNotFound;
    case DosAccessDenied: return ExecNotPermitted;
    default: return ExecPathNotFound;  // 3, and 15 for a drive that does not exist
  }
}

UINT FromErrno(int error) {
  switch (error) {
    case ENOENT: return ExecFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return ExecPathNotFound;
    case EACCES:
    case EPERM:
    case ETXTBSY:
    case EROFS: return ExecNotPermitted;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
    case EMFILE:
    case ENFILE: return ExecNoResources;
    default: return ExecNotAProgram;
  }
}

// Splits "#!interpreter [argument]" as Linux does: one optional argument, the rest of the line.
bool ReadInterpreter(const char* header, std::size_t length, Interpreter& interpreter) {
  std::size_t end = 2;
  while (end < length && header[end] != '\n') ++end;
  std::memcpy(interpreter.line.data(), header, end);
  interpreter.line[end] = '\0';
  char* p = interpreter.line.data() + 2;
  while (IsBlank(*p)) ++p;
  if (*p == '\0' || *p == '\r') return false;
  interpreter.path = p;
  while (*p != '\0' && !IsBlank(*p) && *p != '\r') ++p;
  const bool more = *p != '\0';
  *p = '\0';
  interpreter.argument = nullptr;
  if (!more) return true;
  ++p;
  while (IsBlank(*p)) ++p;
  char* last = p + std::strlen(p);
  while (last > p && (IsBlank(last[-1]) || last[-1] == '\r')) *--last = '\0';
  if (*p != '\0') interpreter.argument = p;
  return true;
}

// Reads the program's first bytes and tells its kind; a native program without any execute bit
// gets the owner's, since DOS files carry none. Only a regular file can be a program: a
// directory, a pipe or a device answers 5 (O_NONBLOCK keeps a pipe from holding the open until
// another program comes to its other end). Answers 0 or the WinExec code.
UINT InspectProgram(const char* hostPath, ProgramKind& kind, Interpreter& interpreter) {
  const int fd = open(hostPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FromErrno(errno);
  struct stat status {};
  std::array<char, HeaderBytes> header{};
  ssize_t length = -1;
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (regular) length = read(fd, header.data(), header.size());
  UINT result = 0;
  if (!regular) {
    result = ExecNotPermitted;
  } else if (length < 2) {
    result = length < 0 && errno == EACCES ? ExecNotPermitted : ExecNotAProgram;
  } else if (header[0] == '#' && header[1] == '!') {
    kind = ProgramKind::Script;
    if (!ReadInterpreter(header.data(), static_cast<std::size_t>(length), interpreter)) result = ExecNotAProgram;
  } else if (length >= 4 && std::memcmp(header.data(),
                                        "\x7F"
                                        "ELF",
                                        4) == 0) {
    kind = ProgramKind::Native;
    if ((status.st_mode & 0111) == 0 && fchmod(fd, status.st_mode | S_IXUSR) != 0) result = ExecNotPermitted;
  } else if (header[0] == 'M' && header[1] == 'Z') {
    kind = ProgramKind::DosOrWindows;
  } else {
    result = ExecNotAProgram;
  }
  close(fd);
  return result;
}

// The words the host starts: the interpreter or runner first where there is one.
UINT BuildArguments(ProgramKind kind, const char* hostPath, const Interpreter& interpreter, const CommandWords& command,
                    std::vector<const char*>& argv) {
  if (kind == ProgramKind::Script) {
    argv.push_back(interpreter.path);
    if (interpreter.argument != nullptr) argv.push_back(interpreter.argument);
  } else if (kind == ProgramKind::DosOrWindows) {
    std::array<const char*, RunnerWordLimit> runner{};
    const std::size_t words = HostRunnerWords(runner);
    if (words == 0) return ExecNotAProgram;
    argv.insert(argv.end(), runner.begin(), runner.begin() + static_cast<std::ptrdiff_t>(words));
  }
  argv.push_back(hostPath);
  for (std::size_t i = 1; i < command.count; ++i) argv.push_back(command.words[i]);
  argv.push_back(nullptr);
  return 0;
}

bool IsReplacedVariable(const char* entry) {
  static constexpr const char* Replaced[] = {
      "SETUP16_CMDLINE=", "SETUP16_CWD=", "SETUP16_DRIVES=", "SETUP16_PREFIX=", "SETUP16_WINDIR="};
  for (const char* name : Replaced) {
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  }
  return false;
}

// The environment of a started program: this one's, with the machine as it stands now.
bool BuildEnvironment(const char* commandLine, std::vector<std::string>& entries) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!IsReplacedVariable(*entry)) entries.emplace_back(*entry);
  }
  entries.push_back(std::string("SETUP16_CMDLINE=") + commandLine);
  char directory[65] = {};
  (void)DosGetCurrentDir(0, directory);
  const char drive = static_cast<char>('A' + DosCurrentDisk());
  entries.push_back(std::string("SETUP16_CWD=") + drive + ":\\" + directory);
  std::vector<char> drives(26 * (HostPathCapacity + 3));
  if (!HostFormatDrives(drives)) return false;
  entries.push_back(std::string("SETUP16_DRIVES=") + drives.data());
  if (!Backend().prefix.empty()) entries.push_back("SETUP16_PREFIX=" + Backend().prefix);
  entries.push_back("SETUP16_WINDIR=" + Backend().windowsDirectory);
  return true;
}

// Forks and executes; the child reports a failed chdir or exec through a close-on-exec pipe, so
// the failure is known here. Answers the pid, or -1 with the errno in `error`.
pid_t StartProcess(const char* folder, const std::vector<const char*>& argv, const std::vector<char*>& envp,
                   int& error) {
  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    RestoreSignalsForProgram();
    int failure = 0;
    if (chdir(folder) != 0) {
      failure = errno;
    } else {
      execvpe(argv[0], const_cast<char* const*>(argv.data()), envp.data());
      failure = errno;
    }
    (void)!write(report[1], &failure, sizeof failure);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    error = errno;
    close(report[0]);
    return -1;
  }
  int failure = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = failure;
    return -1;
  }
  return pid;
}

}  // namespace

// ---- WinExec -----------------------------------------------------------------------------------------------
UINT WinExec(const char* commandLine, UINT) {
  if (commandLine == nullptr) return ExecFileNotFound;
  CommandWords command{};
  if (!SplitWords(commandLine, command)) return ExecNoResources;
  if (command.count == 0) return ExecFileNotFound;
  HostPath program{};
  bool exists = false;
  const DosError resolved = HostResolvePath(command.words[0], program, &exists);
  if (resolved != DosOk) return FromDosError(resolved);
  if (!exists) return ExecFileNotFound;

  ProgramKind kind = ProgramKind::Native;
  Interpreter interpreter{};
  if (const UINT refused = InspectProgram(program.data(), kind, interpreter); refused != 0) return refused;
  std::vector<const char*> argv;
  if (const UINT refused = BuildArguments(kind, program.data(), interpreter, command, argv); refused != 0) {
    return refused;
  }
  HostPath folder{};
  if (HostCurrentFolder(folder) != DosOk) return ExecPathNotFound;
  std::vector<std::string> entries;
  if (!BuildEnvironment(commandLine, entries) || !InstanceHandlesLeft()) return ExecNoResources;
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::array<char, 256> dosPath{};
  if (!HostDosPathOf(program.data(), dosPath, false)) {
    std::snprintf(dosPath.data(), dosPath.size(), "%s", command.words[0]);
  }
  int error = 0;
  const pid_t pid = StartProcess(folder.data(), argv, envp, error);
  if (pid < 0) return FromErrno(error);
  const HINSTANCE instance = RecordStartedProgram(pid, dosPath.data());
  return instance == 0 ? ExecNoResources : instance;
}

}  // namespace platform
