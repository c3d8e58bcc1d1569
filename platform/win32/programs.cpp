// platform/win32/programs.cpp: the running task, WinExec through CreateProcess, the table of
// started instances, module handles, and the Windows and system directories.
// A started program's instance is a small number (32 and up, never reused in a run) that stands
// for its process handle; its module is "loaded" while that process runs, which the handle
// answers without a poll of the system. GetModuleHandle of a name looks at every process of the
// machine (a Toolhelp snapshot), as Windows 3.x's module list would: Windows' own call sees
// only this process.
#include "platform/win32/windows_api.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel.h"
#include "platform/module_names.h"
#include "platform/programs.h"
#include "platform/win32/state.h"

namespace platform {
namespace {

bool ProcessRuns(::HANDLE process) { return process != nullptr && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

bool MachineRunsModule(const ModuleName& module) {
  const ::HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == InvalidWindowsHandle) return false;
  ::PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (bool more = ::Process32First(snapshot, &entry) != 0; more && !found;
       more = ::Process32Next(snapshot, &entry) != 0) {
    found = SameModule(ModuleNameOf(entry.szExeFile), module);
  }
  ::CloseHandle(snapshot);
  return found;
}

Instance* FindInstance(HINSTANCE handle) {
  if (handle < FirstStartedInstance) return nullptr;
  for (Instance& instance : Backend().instances) {
    if (instance.handle == handle) return &instance;
  }
  return nullptr;
}

Instance* FreeInstance() {
  for (Instance& instance : Backend().instances) {
    if (instance.handle == 0) return &instance;
  }
  // A slot of a program that has ended is taken again (its handle is not).
  for (Instance& instance : Backend().instances) {
    if (!ProcessRuns(instance.process)) {
      if (instance.process != nullptr) ::CloseHandle(instance.process);
      instance = Instance{};
      return &instance;
    }
  }
  return nullptr;
}

UINT WinExecCodeOf(::DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return 2;
    case ERROR_PATH_NOT_FOUND: return 3;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return 5;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return 8;
    default: return 11;
  }
}

// The first blank-separated word of a command line.
std::string FirstWord(const char* commandLine) {
  const char* start = commandLine;
  while (*start == ' ' || *start == '\t') ++start;
  const char* end = start;
  while (*end != '\0' && *end != ' ' && *end != '\t') ++end;
  return std::string(start, static_cast<std::size_t>(end - start));
}

// What followed the program's name in the process command line, as Windows passes it to a
// program's WinMain: the name quoted or not, then the blanks after it skipped.
const char* TailOfCommandLine(const char* line) {
  if (line == nullptr) return "";
  const char* c = line;
  if (*c == '"') {
    ++c;
    while (*c != '\0' && *c != '"') ++c;
    if (*c == '"') ++c;
  } else {
    while (*c != '\0' && *c != ' ' && *c != '\t') ++c;
  }
  while (*c == ' ' || *c == '\t') ++c;
  return c;
}

}  // namespace

std::size_t RunningProcesses(std::span<::HANDLE> handles) {
  std::size_t count = 0;
  for (const Instance& instance : Backend().instances) {
    if (count == handles.size()) break;
    if (instance.handle != 0 && ProcessRuns(instance.process)) handles[count++] = instance.process;
  }
  return count;
}

void ForgetInstances() {
  for (Instance& instance : Backend().instances) {
    if (instance.process != nullptr) ::CloseHandle(instance.process);
    instance = Instance{};
  }
}

// ---- The task ----------------------------------------------------------------------------------------
bool SetTaskModuleFile(const char* hostPath) {
  BackendState& state = Backend();
  if (!ShortUpperAnsi(hostPath, state.task.moduleFile)) return false;
  state.task.module = ModuleNameOf(state.task.moduleFile.data());
  return true;
}

void SetTaskCommandLine(const char* text) { Backend().task.commandLine = text == nullptr ? "" : text; }

const char* TaskCommandLine() { return Backend().task.commandLine.c_str(); }

bool StartTask(int, char**, std::span<const Resource> resources) {
  SetTaskCommandLine(TailOfCommandLine(::GetCommandLineA()));
  SetResourceTable(resources);
  InstallQuitSignals();
  char own[MAX_PATH] = {};
  const ::DWORD length = ::GetModuleFileNameA(nullptr, own, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || !SetTaskModuleFile(own)) {
    std::fprintf(stderr, "setup16: the program's own file has no short DOS name: %s\n", own);
    return false;
  }
  return true;
}

// ---- Modules ---------------------------------------------------------------------------------------------
HMODULE GetModuleHandle(const char* moduleName) {
  if (moduleName == nullptr) return 0;
  const ModuleName module = ModuleNameOf(moduleName);
  if (module[0] == '\0') return 0;
  bool running = SameModule(module, Backend().task.module);
  for (const Instance& instance : Backend().instances) {
    running = running || (instance.handle != 0 && SameModule(instance.module, module) && ProcessRuns(instance.process));
  }
  if (!running && !MachineRunsModule(module)) return 0;
  return ModuleHandleOf(Backend().modules, module);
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
  for (const Instance& instance : Backend().instances) {
    if (instance.handle != 0 && SameModule(instance.module, *name) && ProcessRuns(instance.process)) return true;
  }
  return false;
}

int GetModuleFileName(HINSTANCE instance, char* fileName, int size) {
  if (fileName == nullptr || size <= 0) return 0;
  const char* path = nullptr;
  if (instance == TaskInstance) path = Backend().task.moduleFile.data();
  if (const Instance* started = FindInstance(instance)) path = started->path.data();
  if (path == nullptr || path[0] == '\0') {
    fileName[0] = '\0';
    return 0;
  }
  std::snprintf(fileName, static_cast<std::size_t>(size), "%s", path);
  return static_cast<int>(std::strlen(fileName));
}

// ---- WinExec -----------------------------------------------------------------------------------------
UINT WinExec(const char* commandLine, UINT show) {
  if (commandLine == nullptr) return 2;
  const std::string program = FirstWord(commandLine);
  WindowsPath target;
  if (program.empty()) return 2;
  if (const DosError error = ToWindowsPath(program.c_str(), PathUse::File, target); error != DosOk)
    return error == 2 ? 2 : 3;
  // Wine answers 2 also for a missing directory: the directory is looked at here.
  const ::DWORD parent = ::GetFileAttributesW(target.parent.c_str());
  if (parent == INVALID_FILE_ATTRIBUTES || (parent & FILE_ATTRIBUTE_DIRECTORY) == 0) return 3;
  const ::DWORD file = ::GetFileAttributesW(target.wide.c_str());
  if (file == INVALID_FILE_ATTRIBUTES) return 2;
  if ((file & FILE_ATTRIBUTE_DIRECTORY) != 0) return 5;
  Instance* slot = FreeInstance();
  if (slot == nullptr || Backend().nextInstance == 0xFFFF) return 8;

  std::wstring line = WideOfOem(commandLine, std::strlen(commandLine));
  char current[65] = {};
  (void)DosGetCurrentDir(0, current);
  const std::string folder = std::string(1, static_cast<char>('A' + DosCurrentDisk())) + ":\\" + current;
  const std::wstring workFolder = WideOfOem(folder.c_str(), folder.size());
  ::STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  ::PROCESS_INFORMATION started{};
  if (!::CreateProcessW(target.wide.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, workFolder.c_str(),
                        &startup, &started)) {
    return WinExecCodeOf(::GetLastError());
  }
  ::CloseHandle(started.hThread);
  slot->handle = Backend().nextInstance++;
  slot->process = started.hProcess;
  slot->module = ModuleNameOf(program.c_str());
  std::snprintf(slot->path.data(), slot->path.size(), "%s", program.c_str());
  return slot->handle;
}

// ---- Directories -----------------------------------------------------------------------------------------
namespace {

using DirectoryQuery = ::UINT(WINAPI*)(::LPSTR, ::UINT);

// A directory Windows names, in its 8.3 form, upper case; 0 when it does not fit `size`.
UINT ShortDirectory(DirectoryQuery query, char* buffer, UINT size) {
  if (buffer == nullptr || size == 0) return 0;
  char directory[MAX_PATH] = {};
  std::array<char, 256> shortForm{};
  const ::UINT length = query(directory, MAX_PATH);
  const std::size_t shortLength =
      length == 0 || length >= MAX_PATH || !ShortUpperAnsi(directory, shortForm) ? 0 : std::strlen(shortForm.data());
  if (shortLength == 0 || shortLength + 1 > size) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, shortForm.data(), shortLength + 1);
  return static_cast<UINT>(shortLength);
}

}  // namespace

UINT GetWindowsDirectory(char* buffer, UINT size) { return ShortDirectory(::GetWindowsDirectoryA, buffer, size); }

UINT GetSystemDirectory(char* buffer, UINT size) { return ShortDirectory(::GetSystemDirectoryA, buffer, size); }

}  // namespace platform
