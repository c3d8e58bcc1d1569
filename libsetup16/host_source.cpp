// libsetup16/host_source: reading the four kinds of source.
#include "libsetup16/host_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup16 {

// Brings a path, a descriptor, a memory block and a set of callbacks under one HostSource record,
// which holds the kind, the size taken at opening and a read position. OpenHostSource checks and
// fills the record, ReadSource reads at the position and advances it, SeekSource moves it, and
// ReadSourceAt reads an exact range through ReadSource. A failing pread, callback or seek leaves
// an errno value in lastErrno. The destructor closes a descriptor only when the record owns it.
HostSource::~HostSource() {
  if (ownsFd && fd >= 0) (void)::close(fd);
  if (kind == SETUP16_SOURCE_IO && io.close != nullptr) io.close(io.opaque);
}

namespace {

// The size of a descriptor's file; only a regular file can be read at any offset.
int SizeOfDescriptor(int fd, std::uint64_t& size, int& osError) {
  struct stat status = {};
  if (::fstat(fd, &status) != 0) {
    osError = errno;
    return SETUP16_E_IO;
  }
  if (!S_ISREG(status.st_mode)) {
    // fstat succeeded and left no errno, so one is chosen to tell a directory from pipes and
    // devices.
    osError = S_ISDIR(status.st_mode) ? EISDIR : ESPIPE;
    return SETUP16_E_IO;
  }
  size = static_cast<std::uint64_t>(status.st_size);
  return SETUP16_OK;
}

}  // namespace

int OpenHostSource(const setup16_source& source, std::unique_ptr<HostSource>& out, int& osError) {
  osError = 0;
  // Each early return destroys this record, which releases what it already holds; out is assigned
  // only on success.
  auto made = std::make_unique<HostSource>();
  made->kind = source.kind;
  switch (source.kind) {
    case SETUP16_SOURCE_PATH: {
      if (source.path == nullptr) return SETUP16_E_INVALID_ARGUMENT;
      made->path = source.path;
      made->fd = ::open(source.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (made->fd < 0) {
        osError = errno;
        return errno == ENOENT || errno == ENOTDIR ? SETUP16_E_NOT_FOUND : SETUP16_E_IO;
      }
      // Set before the size check, so that a path refused there, such as a directory, still has
      // its descriptor closed.
      made->ownsFd = true;
      // Opened without waiting (a named pipe), read as a plain file.
      (void)::fcntl(made->fd, F_SETFL, ::fcntl(made->fd, F_GETFL) & ~O_NONBLOCK);
      const int status = SizeOfDescriptor(made->fd, made->size, osError);
      if (status != SETUP16_OK) return status;
      break;
    }
    case SETUP16_SOURCE_FD: {
      if (source.fd < 0) return SETUP16_E_INVALID_ARGUMENT;
      made->fd = source.fd;
      const int status = SizeOfDescriptor(made->fd, made->size, osError);
      if (status != SETUP16_OK) return status;
      break;
    }
    case SETUP16_SOURCE_MEMORY:
      if (source.data == nullptr && source.size != 0) return SETUP16_E_INVALID_ARGUMENT;
      made->data = static_cast<const std::uint8_t*>(source.data);
      made->size = source.size;
      break;
    case SETUP16_SOURCE_IO: {
      made->io = source.io;  // from here on the record closes it
      // Checked after the copy, so io.close runs even when these callbacks are refused.
      if (source.io.read == nullptr || source.io.seek == nullptr) return SETUP16_E_INVALID_ARGUMENT;
      const std::int64_t end = source.io.seek(source.io.opaque, 0, SEEK_END);
      if (end < 0 || source.io.seek(source.io.opaque, 0, SEEK_SET) != 0) {
        osError = ESPIPE;
        return SETUP16_E_IO;
      }
      made->size = static_cast<std::uint64_t>(end);
      break;
    }
    default: return SETUP16_E_INVALID_ARGUMENT;
  }
  out = std::move(made);
  return SETUP16_OK;
}

std::int64_t ReadSource(HostSource& source, void* buffer, std::size_t count) {
  switch (source.kind) {
    case SETUP16_SOURCE_PATH:
    case SETUP16_SOURCE_FD: {
      for (;;) {
        const ssize_t got = ::pread(source.fd, buffer, count, static_cast<off_t>(source.position));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          source.lastErrno = errno;
          return -1;
        }
        source.position += static_cast<std::uint64_t>(got);
        return got;
      }
    }
    case SETUP16_SOURCE_MEMORY: {
      // A position past the end counts as nothing left instead of wrapping. With size 10 and
      // position 8, a request for 4 bytes takes 2, and the next one returns 0.
      const std::uint64_t left = source.position < source.size ? source.size - source.position : 0;
      const std::size_t take = count < left ? count : static_cast<std::size_t>(left);
      if (take > 0) std::memcpy(buffer, source.data + source.position, take);
      source.position += take;
      return static_cast<std::int64_t>(take);
    }
    case SETUP16_SOURCE_IO: {
      // Seeks before every read, so the result does not depend on where the callbacks' own
      // position was left.
      if (source.io.seek(source.io.opaque, static_cast<std::int64_t>(source.position), SEEK_SET) < 0) {
        source.lastErrno = ESPIPE;
        return -1;
      }
      const std::ptrdiff_t got = source.io.read(source.io.opaque, buffer, count);
      // A count above the request is treated as an error, since callers advance by it.
      if (got < 0 || static_cast<std::size_t>(got) > count) {
        source.lastErrno = EIO;
        return -1;
      }
      source.position += static_cast<std::uint64_t>(got);
      return got;
    }
    default: return -1;
  }
}

std::int64_t SeekSource(HostSource& source, std::int64_t offset, int whence) {
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(source.position);
  if (whence == SEEK_END) base = static_cast<std::int64_t>(source.size);
  // With size 100, SEEK_END and -30 give 70, while -101 is refused. A position beyond the end is
  // allowed.
  if ((offset < 0 && base + offset < 0) || whence < SEEK_SET || whence > SEEK_END) {
    source.lastErrno = EINVAL;
    return -1;
  }
  source.position = static_cast<std::uint64_t>(base + offset);
  return static_cast<std::int64_t>(source.position);
}

bool ReadSourceAt(HostSource& source, std::uint64_t offset, std::span<std::uint8_t> into) {
  // Subtracting only after offset is known to be within size avoids wraparound: at size 100 and
  // offset 90, 20 bytes exceed the 10 left. This refusal leaves position and lastErrno unchanged.
  if (offset > source.size || into.size() > source.size - offset) return false;
  source.position = offset;
  std::size_t done = 0;
  while (done < into.size()) {
    const std::int64_t got = ReadSource(source, into.data() + done, into.size() - done);
    // Short reads are continued, but 0 must stop the loop or it would never end, as when a file
    // has shrunk since opening. The buffer may then be partly filled.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace setup16
