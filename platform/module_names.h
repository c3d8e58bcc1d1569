// platform/module_names.h: module names as both backends give and compare them, and the table
// that numbers them as module handles. A program's module name is its file's base name without
// the extension, upper case, at most 8 characters: "C:\SETUP\setupmn.exe" is SETUPMN.
#pragma once

#include <array>
#include <cstddef>

#include "platform/wintypes.h"

namespace platform {

using ModuleName = std::array<char, 9>;  // 8 characters and the terminator

// The module name of a path (either separator, or a drive colon, ends a directory part).
[[nodiscard]] ModuleName ModuleNameOf(const char* path);
// True when both name the same module; an empty name names none, so it equals nothing.
[[nodiscard]] bool SameModule(const ModuleName& a, const ModuleName& b);

// Module handles are FirstModuleHandle + the index of the name in the table, kept for the run, so
// that a handle keeps naming its module while that module comes and goes. Small numbers are no
// module handles, so a stale or made-up small value names nothing.
inline constexpr std::size_t ModuleLimit = 64;
inline constexpr HMODULE FirstModuleHandle = 0x2001;
struct ModuleTable {
  std::array<ModuleName, ModuleLimit> names{};  // "" while free
};
// The handle of a module, its name entered when new; 0 for an empty name or a full table.
[[nodiscard]] HMODULE ModuleHandleOf(ModuleTable& table, const ModuleName& module);
// The name a handle stands for, nullptr when it stands for none.
[[nodiscard]] const ModuleName* ModuleOfHandle(const ModuleTable& table, HMODULE handle);

}  // namespace platform
