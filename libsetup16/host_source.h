// libsetup16/host_source: the bytes a reader reads: a host file opened by path, a descriptor of
// the caller's, memory, or the caller's callbacks, behind one record with a position of its own.
// Each failure keeps its errno.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "setup16/setup16.h"

namespace setup16 {

struct HostSource {
  int kind = 0;  // setup16_source_kind
  int fd = -1;
  bool ownsFd = false;
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;  // path, fd, memory: fixed at opening; io: asked of seek
  setup16_io io{};
  std::uint64_t position = 0;
  std::string path;  // a path source's path, for the volumes beside it
  int lastErrno = 0;
  HostSource() = default;
  HostSource(const HostSource&) = delete;
  HostSource& operator=(const HostSource&) = delete;
  ~HostSource();
};

// Opens what source describes: SETUP16_OK, SETUP16_E_NOT_FOUND or SETUP16_E_IO (errno in
// out->lastErrno when out exists, else in osError), SETUP16_E_INVALID_ARGUMENT. The io's close is
// called on every failure once the record is made.
int OpenHostSource(const setup16_source& source, std::unique_ptr<HostSource>& out, int& osError);

// Reads up to count bytes at the position: the count read (0 at the end) or -1.
std::int64_t ReadSource(HostSource& source, void* buffer, std::size_t count);
// Moves the position (SEEK_SET, SEEK_CUR, SEEK_END): the new position or -1.
std::int64_t SeekSource(HostSource& source, std::int64_t offset, int whence);
// All of into from offset; false when the bytes are not there.
bool ReadSourceAt(HostSource& source, std::uint64_t offset, std::span<std::uint8_t> into);

}  // namespace setup16
