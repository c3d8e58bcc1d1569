// platform/character_sets.cpp: AnsiToOem and OemToAnsi for both backends: bytes copied unchanged.
// A DOS path reaches the services with the bytes its caller holds, whether it came through a
// converting service (a search, a directory) or not (the file services); were the sets
// converted, a name with a byte the other set lacks (the euro sign becomes '?' in the OEM set)
// would be made by one service and never found by the other. The Windows backend's one
// conversion is its own: every path widens through the OEM code page, every listed name narrows
// back through it.
#include <cstring>

#include "platform/kernel.h"

namespace platform {
namespace {

int CopyUnchanged(const char* source, char* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  if (source != destination) std::memmove(destination, source, std::strlen(source) + 1);
  return 1;
}

}  // namespace

int AnsiToOem(const char* source, char* destination) { return CopyUnchanged(source, destination); }
int OemToAnsi(const char* source, char* destination) { return CopyUnchanged(source, destination); }

}  // namespace platform
