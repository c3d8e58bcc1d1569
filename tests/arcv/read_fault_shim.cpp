// tests/arcv/read_fault_shim: a library the tests preload into arcv: every pread of the file
// whose name READ_FAULT_FILE gives that reaches the byte READ_FAULT_AT or past it fails with
// EIO, as a failing disk's reads do.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Pread = ssize_t (*)(int, void*, size_t, off_t);

bool Faulted(int descriptor, size_t count, off_t offset) {
  const char* file = std::getenv("READ_FAULT_FILE");
  const char* at = std::getenv("READ_FAULT_AT");
  if (file == nullptr || at == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char path[4096];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const char* name = std::strrchr(path, '/');
  return name != nullptr && std::strcmp(name + 1, file) == 0 &&
         static_cast<long long>(offset) + static_cast<long long>(count) > std::atoll(at);
}

ssize_t Forward(const char* symbol, int descriptor, void* buffer, size_t count, off_t offset) {
  if (Faulted(descriptor, count, offset)) {
    errno = EIO;
    return -1;
  }
  const auto real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, symbol));
  return real(descriptor, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
  return Forward("pread", descriptor, buffer, count, offset);
}

extern "C" ssize_t pread64(int descriptor, void* buffer, size_t count, off_t offset) {
  return Forward("pread64", descriptor, buffer, count, offset);
}
