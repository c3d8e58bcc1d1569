// arcv/windows/posix_calls.cpp: the POSIX calls of arcv/windows/posix_calls.h, by Windows' own.
#include "arcv/windows/posix_calls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "arcv/windows/wide_text.h"
#include "arcv/windows/windows_calls.h"

namespace {

// Asks TransferAt for at most 0x40000000 bytes (1 GiB) a call, as its count is only 32 bits wide:
// a 3 GiB request moves 1 GiB at most, so callers must go by the returned count. TransferAt
// answers an errno value, which is set here.
bool PositionedIo(int descriptor, void* buffer, std::size_t count, off_t offset, bool write, std::uint32_t& done) {
  const auto asked = static_cast<std::uint32_t>(count > 0x40000000u ? 0x40000000u : count);
  const int error =
      arcv::win::TransferAt(_get_osfhandle(descriptor), buffer, asked, static_cast<std::uint64_t>(offset), write, done);
  if (error == 0) return true;
  errno = error;
  return false;
}

std::string TemporaryLetters() {
  static std::mt19937 random{std::random_device{}()};
  constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text(6, 'a');
  // sizeof Letters is 37 with its closing NUL, so the remainder runs from 0 to 35 and never picks
  // the NUL.
  for (char& c : text) c = Letters[random() % (sizeof Letters - 1)];
  return text;
}

bool FillTemplate(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  // The length is tested first, since a shorter pattern would make the pointer start before the
  // text.
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return false;
  }
  std::memcpy(pattern + length - 6, TemporaryLetters().data(), 6);
  return true;
}

// Each entry is visited, then removed by its wide name where the visit could not.
void Visit(const std::wstring& path, int (*visit)(const char*, const struct stat*, int, struct FTW*)) {
  if (arcv::win::IsPlainFolder(path)) {
    // The children go first, because RemoveDirectoryW takes only an empty folder. FolderEntries
    // has gathered the names and closed its search before the first one is removed.
    for (const std::wstring& name : arcv::win::FolderEntries(path)) Visit(path + L"\\" + name, visit);
  }
  (void)visit(arcv::Utf8Of(path).c_str(), nullptr, 0, nullptr);
  // A name with a lone surrogate becomes "" in Utf8Of, so the visit gets no usable path for it;
  // the wide path still names the entry.
  arcv::win::RemoveEntry(path);
}

}  // namespace

ssize_t pread(int descriptor, void* buffer, std::size_t count, off_t offset) {
  std::uint32_t done = 0;
  // At the end of the file TransferAt succeeds with done at 0, so the answer is 0 and not -1, as
  // POSIX callers expect.
  if (!PositionedIo(descriptor, buffer, count, offset, false, done)) return -1;
  return static_cast<ssize_t>(done);
}

ssize_t pwrite(int descriptor, const void* buffer, std::size_t count, off_t offset) {
  std::uint32_t done = 0;
  // The const_cast holds because TransferAt, told to write, only hands the buffer to WriteFile.
  if (!PositionedIo(descriptor, const_cast<void*>(buffer), count, offset, true, done)) return -1;
  return static_cast<ssize_t>(done);
}

char* mkdtemp(char* pattern) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!FillTemplate(pattern)) return nullptr;
    if (arcv::win::MakeFolder(arcv::WideOf(pattern))) return pattern;
    if (!arcv::win::LastErrorSaysExists()) break;
  }
  errno = EEXIST;
  return nullptr;
}

int mkostemp(char* pattern, int flags) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!FillTemplate(pattern)) return -1;
    // _O_CREAT with _O_EXCL fails on a name that exists, so a descriptor from here belongs to a
    // new file.
    const int descriptor =
        _wopen(arcv::WideOf(pattern).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | flags, _S_IREAD | _S_IWRITE);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

// _O_TEMPORARY has the file deleted when its last descriptor closes; with _O_NOINHERIT no child
// program holds a handle that would keep it.
int ArcvScratchFile(char* pattern) { return mkostemp(pattern, _O_TEMPORARY | _O_NOINHERIT); }

char* realpath(const char* path, char* resolved) {
  const std::wstring full = arcv::win::FullPath(arcv::WideOf(path));
  // A path that is not UTF-8 arrives here as "" from WideOf and ends as ENOENT too.
  if (full.empty() || !arcv::win::Exists(full)) {
    errno = ENOENT;
    return nullptr;
  }
  std::string text = arcv::Utf8Of(full);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (resolved == nullptr) return _strdup(text.c_str());
  // The size counts UTF-8 bytes without the closing NUL, so 32767 bytes is the longest text that
  // fits PATH_MAX.
  if (text.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(resolved, text.c_str(), text.size() + 1);
  return resolved;
}

int link(const char* existing, const char* made) {
  if (arcv::win::HardLink(arcv::WideOf(existing), arcv::WideOf(made))) return 0;
  errno = EXDEV;
  return -1;
}

ssize_t readlink(const char* path, char* buffer, std::size_t size) {
  if (std::strcmp(path, "/proc/self/exe") != 0) {
    errno = EINVAL;
    return -1;
  }
  std::string self = arcv::Utf8Of(arcv::win::OwnProgramFile());
  for (char& c : self) {
    if (c == '\\') c = '/';
  }
  // A path that does not fit is refused, not cut short; an empty one, when Windows gave no name,
  // gets the same errno.
  if (self.empty() || self.size() > size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // No closing NUL is written, as with POSIX readlink: the caller must use the returned length.
  std::memcpy(buffer, self.data(), self.size());
  return static_cast<ssize_t>(self.size());
}

int ArcvIsConsole(int descriptor) { return arcv::win::IsConsole(descriptor) ? 1 : 0; }

int nftw(const char* path, int (*visit)(const char*, const struct stat*, int, struct FTW*), int, int) {
  // Entries are removed whatever the callback answers, so call this only on a tree that is meant
  // to go.
  Visit(arcv::WideOf(path), visit);
  return 0;
}
