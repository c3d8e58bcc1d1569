// arcv/windows/posix_calls.h: the POSIX calls arcv makes, for its Windows build, which reads it
// before every source file (arcv/CMakeLists.txt). The C runtime has most of them; the rest are
// served here by Windows' wide-character calls (posix_calls.cpp), with UTF-8 paths as arcv
// holds them. Nothing of arcv's own code changes for Windows beyond what differs in kind (the
// console, the entry point): see arcv/windows/console.h.
#pragma once

#ifdef _WIN32

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Windows takes paths of up to 32767 characters by their "\\?\" form (and with longPathAware,
// by any form): arcv's buffers for a path are that large, not MAX_PATH.
#undef PATH_MAX
#define PATH_MAX 32768

// A handle that no child program inherits, as close-on-exec leaves none to a program started.
#define O_CLOEXEC _O_NOINHERIT
#define O_NOCTTY 0
#define O_NONBLOCK 0
// Windows knows no quotas apart from a full disk.
#define EDQUOT ENOSPC
// No signal stands for a file too large: the write fails (EFBIG) and the run ends as on a full disk.
#define SIGXFSZ (-1)

inline std::tm* gmtime_r(const std::time_t* time, std::tm* out) { return gmtime_s(out, time) == 0 ? out : nullptr; }
inline std::tm* localtime_r(const std::time_t* time, std::tm* out) {
  return localtime_s(out, time) == 0 ? out : nullptr;
}

inline std::time_t timegm(std::tm* time) { return _mkgmtime(time); }

// Positioned reads and writes that leave the descriptor's own position alone, so that threads
// may share a descriptor as on POSIX.
ssize_t pread(int descriptor, void* buffer, std::size_t count, off_t offset);
ssize_t pwrite(int descriptor, const void* buffer, std::size_t count, off_t offset);
// A new private folder or file from a template ending in "XXXXXX" (the template is filled in).
char* mkdtemp(char* pattern);
int mkostemp(char* pattern, int flags);
// mkstemp's file is the unnamed scratch file of held text (arcv/terminal/held_text), whose name
// is unlinked at once: Windows cannot unlink an open file, so it goes when closed instead.
int ArcvScratchFile(char* pattern);
#define mkstemp ArcvScratchFile
// Handles are made uninheritable when opened (O_CLOEXEC); nothing is left to set afterwards.
#define F_SETFD 2
#define FD_CLOEXEC 1
inline int fcntl(int, int, ...) { return 0; }
// The absolute form of an existing path (resolved may be nullptr: the answer is then malloc'ed);
// nullptr with errno set when it does not exist.
char* realpath(const char* path, char* resolved);
// A hard link (CreateHardLinkW); -1 with errno set where the file system has none.
int link(const char* existing, const char* made);
// Windows has no symbolic links arcv needs to tell from their targets.
#define lstat(path, status) stat(path, status)
// The one link arcv reads, "/proc/self/exe": the program's own file (GetModuleFileNameW).
ssize_t readlink(const char* path, char* buffer, std::size_t size);
// A terminal is a console (GetConsoleMode); the C runtime's isatty also says so of NUL and of
// other character devices, where arcv's output must stay plain.
int ArcvIsConsole(int descriptor);
#define isatty ArcvIsConsole

// The depth-first walk emergency_cleanup does: every entry below `path` and then `path`.
struct FTW {
  int base;
  int level;
};
#define FTW_DEPTH 8
#define FTW_PHYS 1
int nftw(const char* path, int (*visit)(const char*, const struct stat*, int, struct FTW*), int descriptors, int flags);

#endif  // _WIN32
