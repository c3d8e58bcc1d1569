// platform/posix/programs.cpp: the running task, WinExec on the host, the table of started instances,
// module handles, the module registry shared by the processes of one machine, and the Windows
// and system directories.
// Approximation: a module is "loaded" while a process started under its name runs; there are no
// segments or module descriptions to look at.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/posix/host.h"
#include "platform/posix/state.h"
#include "platform/kernel.h"
#include "platform/module_names.h"
#include "platform/programs.h"
#include "platform/posix/services_internal.h"

namespace platform {
namespace {

// ---- Processes ---------------------------------------------------------------------------------------
// The start time of a live, non-zombie process (field 22 of /proc/PID/stat), -1 when it is gone
// or unknown; `known` tells whether /proc could answer at all.
long long ProcessStartTime(pid_t pid, bool& known) {
  known = false;
  std::array<char, 64> path{};
  std::snprintf(path.data(), path.size(), "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path.data(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    known = access("/proc/self/stat", R_OK) == 0;
    return -1;
  }
  std::array<char, 1024> stat{};
  const ssize_t count = read(fd, stat.data(), stat.size() - 1);
  close(fd);
  if (count <= 0) return -1;
  known = true;
  const char* field = std::strrchr(stat.data(), ')');  // the name may hold blanks and ')'
  if (field == nullptr || field[1] != ' ') return -1;
  const char state = field[2];
  if (state == 'Z' || state == 'X' || state == 'x') return -1;
  field += 2;
  for (int number = 3; number < 22 && field != nullptr; ++number) {
    field = std::strchr(field, ' ');
    if (field != nullptr) ++field;
  }
  return field == nullptr ? -1 : std::atoll(field);
}

bool ProcessAlive(pid_t pid, long long startTime) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  bool known = false;
  const long long now = ProcessStartTime(pid, known);
  if (!known) return true;  // no /proc: the signal test must do
  return now >= 0 && (startTime < 0 || now == startTime);
}

// ---- Registry ----------------------------------------------------------------------------------------
// <prefix>/.modules/<MODULE>/<pid>, holding the process's start time, so that a reused pid is
// not taken for the program. A module name is written with every byte outside A-Z, 0-9 and
// "_-$~!#&@^" as %XX, so no name leads out of the folder.
bool ModuleFolder(const ModuleName& module, std::string& folder, bool create) {
  const std::string& prefix = Backend().prefix;
  if (prefix.empty() || module[0] == '\0') return false;
  folder = prefix + "/.modules";
  if (create) (void)mkdir(folder.c_str(), 0777);
  folder += '/';
  for (const char* p = module.data(); *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("_-$~!#&@^", c) != nullptr) {
      folder += static_cast<char>(c);
    } else {
      std::array<char, 4> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "%%%02X", c);
      folder += escaped.data();
    }
  }
  if (create) (void)mkdir(folder.c_str(), 0777);
  return true;
}

void RegisterProgram(const Instance& instance) {
  std::string folder;
  if (!ModuleFolder(instance.module, folder, true)) return;
  const std::string entry = folder + "/" + std::to_string(instance.pid);
  const int fd = open(entry.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  const std::string startTime = std::to_string(instance.startTime);
  (void)!write(fd, startTime.data(), startTime.size());
  close(fd);
}

void UnregisterProgram(const Instance& instance) {
  std::string folder;
  if (!ModuleFolder(instance.module, folder, false)) return;
  (void)unlink((folder + "/" + std::to_string(instance.pid)).c_str());
}

// True when a live process is registered under the module; stale entries are removed.
bool RegistryHasLiveProgram(const ModuleName& module) {
  std::string folder;
  if (!ModuleFolder(module, folder, false)) return false;
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return false;
  bool alive = false;
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    long long startTime = -1;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
      if (std::fscanf(file, "%lld", &startTime) != 1) startTime = -1;
      std::fclose(file);
    }
    if (ProcessAlive(static_cast<pid_t>(pid), startTime)) {
      alive = true;
    } else {
      (void)unlink(path.c_str());
    }
  }
  closedir(directory);
  return alive;
}

// ---- The registry's turn -------------------------------------------------------------------------------
// On the cooperative machine no other task runs between a task's look at the loaded modules and
// the start that follows it. Here the processes of one machine take turns at the registry (an
// exclusive flock on <prefix>/.modules/.turn): a task takes the turn at a look by module name and
// keeps it until its next start has registered the program, or until it next yields
// (PeekMessage), so that "is SETUPMN loaded?", the fresh name that answers it and the start under
// that name are one step for every other process. A task waits for the turn blocked on the lock,
// and for at most five seconds in all of its run: a holder that never gives it up (a task that
// looked and never yields) delays one wait, after which every look is done without the turn
// unless the lock is free at once.
void OnTurnAlarm(int) {}

std::uint32_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// Waits in flock itself for the lock, up to `milliseconds`: an alarm whose handler does not
// restart the call ends the wait. The alarm repeats after its first time, so that one that came
// just before the call cannot leave it waiting for good. The alarm's handler and timer are put
// back as they were found.
bool WaitForLock(int descriptor, std::uint32_t milliseconds) {
  struct sigaction alarm {};
  struct sigaction foundAction {};
  alarm.sa_handler = OnTurnAlarm;
  sigemptyset(&alarm.sa_mask);
  if (sigaction(SIGALRM, &alarm, &foundAction) != 0) return false;
  itimerval timer{};
  itimerval foundTimer{};
  timer.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000 * 1000);
  timer.it_interval.tv_usec = 10000;
  (void)setitimer(ITIMER_REAL, &timer, &foundTimer);
  const std::uint32_t start = MonotonicMilliseconds();
  bool locked = false;
  for (;;) {
    ++Backend().registryLockTries;
    if (flock(descriptor, LOCK_EX) == 0) {
      locked = true;
      break;
    }
    if (errno != EINTR || MonotonicMilliseconds() - start >= milliseconds) break;
  }
  (void)setitimer(ITIMER_REAL, &foundTimer, nullptr);
  (void)sigaction(SIGALRM, &foundAction, nullptr);
  return locked;
}

bool TakeRegistryTurn() {
  BackendState& state = Backend();
  if (state.registryTurn >= 0) return false;
  if (state.prefix.empty()) return false;
  const std::string folder = state.prefix + "/.modules";
  (void)mkdir(folder.c_str(), 0777);
  const int descriptor = open((folder + "/.turn").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (descriptor < 0) return false;
  ++state.registryLockTries;
  bool locked = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  if (!locked && state.registryPatience > 0) {
    const std::uint32_t start = MonotonicMilliseconds();
    locked = WaitForLock(descriptor, state.registryPatience);
    const std::uint32_t waited = MonotonicMilliseconds() - start;
    state.registryPatience = waited >= state.registryPatience ? 0 : state.registryPatience - waited;
  }
  if (!locked) {
    close(descriptor);
    return false;
  }
  state.registryTurn = descriptor;
  return true;
}

// Gives the turn up once the millisecond clock has moved on, so that the names the next task
// makes from the clock differ from every name made during this turn.
void GiveUpRegistryTurnNow() {
  int& turn = Backend().registryTurn;
  if (turn < 0) return;
  const std::uint32_t now = HostMilliseconds();
  for (int wait = 0; wait < 20 && HostMilliseconds() == now; ++wait) {
    const timespec moment{0, 250000};
    nanosleep(&moment, nullptr);
  }
  (void)flock(turn, LOCK_UN);
  close(turn);
  turn = -1;
}

// Reaps the started programs of this process that have ended.
void ReapPrograms() {
  for (Instance& instance : Backend().instances) {
    if (instance.handle == 0 || !instance.running) continue;
    int status = 0;
    const pid_t done = waitpid(instance.pid, &status, WNOHANG);
    if (done == 0) continue;
    if (done < 0 && errno != ECHILD) continue;
    instance.running = false;
    UnregisterProgram(instance);
  }
}

bool OwnProgramRunning(const ModuleName& module) {
  ReapPrograms();
  for (const Instance& instance : Backend().instances) {
    if (instance.handle != 0 && instance.running && SameModule(instance.module, module)) return true;
  }
  return false;
}

Instance* FindInstance(HINSTANCE handle) {
  if (handle == 0) return nullptr;
  for (Instance& instance : Backend().instances) {
    if (instance.handle == handle) return &instance;
  }
  return nullptr;
}

Instance* FreeInstanceSlot() {
  ReapPrograms();
  for (Instance& instance : Backend().instances) {
    if (instance.handle == 0 || !instance.running) return &instance;
  }
  return nullptr;
}

}  // namespace

// ---- The task ------------------------------------------------------------------------------------------
bool SetTaskModuleFile(const char* hostPath) {
  TaskRecord& task = Backend().task;
  task.moduleFile[0] = '\0';
  task.module[0] = '\0';
  if (hostPath == nullptr || !HostDosPathOf(hostPath, task.moduleFile, true)) {
    task.moduleFile[0] = '\0';
    return false;
  }
  task.module = ModuleNameOf(task.moduleFile.data());
  return true;
}

void SetTaskCommandLine(const char* text) { Backend().task.commandLine = text == nullptr ? "" : text; }

const char* TaskCommandLine() { return Backend().task.commandLine.c_str(); }

bool StartTask(int argc, char** argv, std::span<const Resource> resources) {
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }
  SetTaskCommandLine(arguments.c_str());
  SetResourceTable(resources);
  InstallQuitSignals();
  std::array<char, 4096> own{};
  if (realpath("/proc/self/exe", own.data()) == nullptr) {
    std::fprintf(stderr, "setup16: cannot find the program's own file: %s\n", std::strerror(errno));
    return false;
  }
  if (!SetTaskModuleFile(own.data())) {
    std::fprintf(stderr,
                 "setup16: the program's file %s has no DOS name (its name is not 8.3, "
                 "or its folder is in no drive and A: is taken)\n",
                 own.data());
    return false;
  }
  return true;
}

// ---- Modules ---------------------------------------------------------------------------------------------
HMODULE GetModuleHandle(const char* moduleName) {
  if (moduleName == nullptr) return 0;
  const ModuleName module = ModuleNameOf(moduleName);
  if (module[0] == '\0') return 0;
  (void)TakeRegistryTurn();  // kept: a start under a name this look chose may follow
  if (SameModule(module, Backend().task.module) || OwnProgramRunning(module) || RegistryHasLiveProgram(module)) {
    return ModuleHandleOf(Backend().modules, module);
  }
  return 0;
}

HMODULE GetModuleHandle(InstanceReference reference) {
  if (reference.instance == TaskInstance) return ModuleHandleOf(Backend().modules, Backend().task.module);
  const Instance* instance = FindInstance(reference.instance);
  return instance == nullptr ? 0 : ModuleHandleOf(Backend().modules, instance->module);
}

bool ModuleIsLoaded(HMODULE module) {
  const ModuleName* name = ModuleOfHandle(Backend().modules, module);
  if (name == nullptr) return false;
  if (SameModule(*name, Backend().task.module)) return true;
  const bool took = TakeRegistryTurn();
  const bool loaded = OwnProgramRunning(*name) || RegistryHasLiveProgram(*name);
  if (took) GiveUpRegistryTurnNow();
  return loaded;
}

int GetModuleFileName(HINSTANCE instance, char* fileName, int size) {
  if (fileName == nullptr || size <= 0) return 0;
  const char* path = nullptr;
  if (instance == TaskInstance) {
    path = Backend().task.moduleFile.data();
  } else if (const Instance* started = FindInstance(instance)) {
    path = started->dosPath.data();
  }
  if (path == nullptr || path[0] == '\0') {
    fileName[0] = '\0';
    return 0;
  }
  const std::size_t length = std::min(std::strlen(path), static_cast<std::size_t>(size - 1));
  std::memcpy(fileName, path, length);
  fileName[length] = '\0';
  return static_cast<int>(length);
}

void PassSignalToPrograms(int signal) {
  ReapPrograms();
  for (const Instance& instance : Backend().instances) {
    if (instance.handle != 0 && instance.running) (void)kill(instance.pid, signal);
  }
}

void GiveUpRegistryTurn() { GiveUpRegistryTurnNow(); }

std::uint32_t HostRegistryLockTries() { return Backend().registryLockTries; }

void HostSetRegistryPatience(std::uint32_t milliseconds) { Backend().registryPatience = milliseconds; }

void LetGoOfPrograms() {
  GiveUpRegistryTurnNow();
  ReapPrograms();
}

// ---- Directories -----------------------------------------------------------------------------------------
UINT GetWindowsDirectory(char* buffer, UINT size) {
  if (buffer == nullptr || size == 0) return 0;
  std::array<char, 256> directory{};
  (void)HostWindowsDirectory(directory);  // answers the path also when it could not be made
  const std::size_t length = std::strlen(directory.data());
  if (length == 0 || length + 1 > size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, directory.data(), length + 1);
  return static_cast<UINT>(length);
}

UINT GetSystemDirectory(char* buffer, UINT size) {
  std::array<char, 256> directory{};
  const UINT length = GetWindowsDirectory(directory.data(), static_cast<UINT>(directory.size()));
  if (buffer == nullptr || size == 0) return 0;
  constexpr char System[] = "\\SYSTEM";
  if (length == 0 || length + sizeof System > size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, directory.data(), length);
  std::memcpy(buffer + length, System, sizeof System);
  return static_cast<UINT>(length + sizeof System - 1);
}

// ---- Started programs (WinExec itself is in exec.cpp) -----------------------------------------------------
HINSTANCE RecordStartedProgram(pid_t pid, const char* dosPath) {
  Instance* slot = FreeInstanceSlot();
  if (slot == nullptr) return 0;
  Instance instance{};
  HINSTANCE& next = Backend().nextInstance;
  instance.handle = next;
  next = static_cast<HINSTANCE>(next + 1);
  instance.pid = pid;
  instance.running = true;
  bool known = false;
  instance.startTime = ProcessStartTime(pid, known);
  std::array<char, 256> upper{};
  std::snprintf(upper.data(), upper.size(), "%s", dosPath);
  (void)AnsiUpper(upper.data());
  instance.dosPath = upper;
  instance.module = ModuleNameOf(upper.data());
  *slot = instance;
  (void)TakeRegistryTurn();
  RegisterProgram(*slot);
  GiveUpRegistryTurnNow();  // the look, the name and the start are done
  return slot->handle;
}

bool InstanceHandlesLeft() { return Backend().nextInstance != 0 && FreeInstanceSlot() != nullptr; }

}  // namespace platform
