// platform/handle_table.h: the DOS handle table as both backends keep it: a handle is the index
// of its entry, FirstFileHandle..HandleLimit - 1; an entry is free while its `inUse` is false.
// What an entry holds is the backend's (a descriptor, a Windows handle); the lookup, the choice
// of a new handle and the release are these. Also the rules of the access field of an open-mode
// byte that both backends apply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "platform/dos_limits.h"

namespace platform {

template <typename OpenFile>
using HandleTable = std::array<OpenFile, HandleLimit>;

// The open entry of a handle, nullptr for a device handle, a handle out of range or a free one.
template <typename OpenFile>
[[nodiscard]] OpenFile* LookupHandle(HandleTable<OpenFile>& table, DosHandle handle) {
  if (handle < FirstFileHandle || handle >= static_cast<DosHandle>(HandleLimit)) return nullptr;
  OpenFile& file = table[static_cast<std::size_t>(handle)];
  return file.inUse ? &file : nullptr;
}

// The lowest free handle, as DOS gives them; -1 when every handle is open.
template <typename OpenFile>
[[nodiscard]] DosHandle FreeHandle(const HandleTable<OpenFile>& table) {
  for (std::size_t i = static_cast<std::size_t>(FirstFileHandle); i < HandleLimit; ++i) {
    if (!table[i].inUse) return static_cast<DosHandle>(i);
  }
  return -1;
}

// Frees an entry whose host object the backend has given back; its handle may be given again.
template <typename OpenFile>
void ReleaseHandle(OpenFile& file) {
  file = OpenFile{};
}

// The access field of an open-mode byte: 0 read, 1 write, 2 both.
[[nodiscard]] constexpr bool AccessReads(std::uint8_t access) { return access != 1; }
[[nodiscard]] constexpr bool AccessWrites(std::uint8_t access) { return access != 0; }

}  // namespace platform
