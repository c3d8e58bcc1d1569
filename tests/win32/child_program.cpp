// tests/win32/child_program.cpp: the program the Windows suites start, as a plain program or as
// a package's installer SETUPMN.EXE. It records how it was started and then waits or ends:
//   --record FILE   write the record to FILE;  --sleep MS   wait that long before ending.
// Started without them (as an installer is), it takes them from SETUPCHD.TXT beside it: one
// line "record FILE", one line "sleep MS", and optionally one line "after FILE": once the wait
// is over, the names of the files beside the program, one per line, go to that FILE. The record
// holds, one per line: the whole process command line, the current directory, and the names
// of the files beside the program.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Orders {
  std::string record;
  unsigned long sleep = 0;
  std::string after;
};

std::string OwnFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  char* name = std::strrchr(path, '\\');
  if (name != nullptr) *name = '\0';
  return path;
}

void ReadOrdersFile(const std::string& folder, Orders& orders) {
  std::FILE* file = std::fopen((folder + "\\SETUPCHD.TXT").c_str(), "r");
  if (file == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (std::strncmp(line, "record ", 7) == 0) orders.record = line + 7;
    if (std::strncmp(line, "sleep ", 6) == 0) orders.sleep = std::strtoul(line + 6, nullptr, 10);
    if (std::strncmp(line, "after ", 6) == 0) orders.after = line + 6;
  }
  std::fclose(file);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry{};
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(entry.cFileName);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  Orders orders;
  const std::string folder = OwnFolder();
  ReadOrdersFile(folder, orders);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--record") == 0) orders.record = argv[i + 1];
    if (std::strcmp(argv[i], "--sleep") == 0) orders.sleep = std::strtoul(argv[i + 1], nullptr, 10);
  }
  if (!orders.record.empty()) {
    std::FILE* out = std::fopen(orders.record.c_str(), "w");
    if (out != nullptr) {
      char current[MAX_PATH] = {};
      GetCurrentDirectoryA(MAX_PATH, current);
      std::fprintf(out, "%s\n%s\n", GetCommandLineA(), current);
      for (const std::string& name : FilesIn(folder)) std::fprintf(out, "%s\n", name.c_str());
      std::fclose(out);
    }
  }
  if (orders.sleep > 0) Sleep(orders.sleep);
  if (!orders.after.empty()) {
    std::FILE* out = std::fopen(orders.after.c_str(), "w");
    if (out != nullptr) {
      for (const std::string& name : FilesIn(folder)) std::fprintf(out, "%s\n", name.c_str());
      std::fclose(out);
    }
  }
  return 0;
}
