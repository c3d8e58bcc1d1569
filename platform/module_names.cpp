// platform/module_names.cpp: the module name of a program file, and module handles.
#include "platform/module_names.h"

#include <cstring>

#include "platform/kernel.h"

namespace platform {

// Reduces a program path to its module name and numbers such names through a table, where an empty
// name marks a free row and so can never be a module.
ModuleName ModuleNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == ':' || *p == '/') name = p + 1;
  }
  ModuleName module{};
  std::size_t length = 0;
  // Stops at the first dot or after 8 characters: "D:/installer1.exe" gives INSTALLE.
  for (; name[length] != '\0' && name[length] != '.' && length + 1 < module.size(); ++length) {
    module[length] = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(name[length])));
  }
  return module;
}

bool SameModule(const ModuleName& a, const ModuleName& b) {
  return a[0] != '\0' && std::strcmp(a.data(), b.data()) == 0;
}

HMODULE ModuleHandleOf(ModuleTable& table, const ModuleName& module) {
  if (module[0] == '\0') return 0;
  // The whole table is searched before a free row is taken, so a known module keeps its handle and
  // is not entered twice.
  for (std::size_t i = 0; i < table.names.size(); ++i) {
    if (SameModule(table.names[i], module)) return static_cast<HMODULE>(FirstModuleHandle + i);
  }
  for (std::size_t i = 0; i < table.names.size(); ++i) {
    if (table.names[i][0] != '\0') continue;
    table.names[i] = module;
    return static_cast<HMODULE>(FirstModuleHandle + i);
  }
  return 0;
}

const ModuleName* ModuleOfHandle(const ModuleTable& table, HMODULE handle) {
  // Checked before the subtraction: 0x2001 is row 0 and 0x2040 is row 63, the last.
  if (handle < FirstModuleHandle || handle >= FirstModuleHandle + table.names.size()) return nullptr;
  const ModuleName& module = table.names[handle - FirstModuleHandle];
  return module[0] == '\0' ? nullptr : &module;
}

}  // namespace platform
