// platform/posix/share_locks.cpp: the DOS sharing modes between processes. Each process holds,
// per file it has open, one open file description for reading (the holder: that of the handle
// that opened the file first where it reads, kept by a duplicate of its descriptor so that it
// outlives that handle, else one of its own) that carries all its handles' share marks as open-file-description locks
// on bytes far beyond any DOS offset: "a handle here reads", "... writes", "... denies reading", "... denies writing"
// (shared read locks, so that several processes may carry the same mark). An open looks at the other processes' marks
// (F_OFD_GETLK from the holder sees only other descriptions) and adds its own while it holds the holder's flock, so
// that the look and the taking are one step for every process that shares the file this way. Between the handles of one
// process the handle table decides, as before (dos_files.cpp). Across processes a compatibility-mode open counts as
// denying writing when it only reads and as denying both when it writes, as DOS's sharing does for another process. A
// file this process may not read gets no holder (and no marks): it is shared only within the process.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/state.h"

namespace platform {
namespace {

constexpr off_t MarkBase = static_cast<off_t>(1) << 62;
enum Mark : int { Reads = 0, Writes = 1, DeniesRead = 2, DeniesWrite = 3, MarkCount = 4 };

struct Marks {
  bool on[MarkCount] = {};
};

Marks MarksOf(std::uint8_t access, std::uint8_t sharing) {
  Marks marks;
  const bool reads = access != 1, writes = access != 0;
  // Compatibility mode as another process sees it: deny write when reading, deny all when writing.
  const std::uint8_t shown = sharing != 0 ? sharing : writes ? std::uint8_t{1} : std::uint8_t{2};
  marks.on[Reads] = reads;
  marks.on[Writes] = writes;
  marks.on[DeniesRead] = shown == 1 || shown == 3;
  marks.on[DeniesWrite] = shown == 1 || shown == 2;
  return marks;
}

ShareHolder* HolderOf(dev_t device, ino_t inode) {
  for (ShareHolder& holder : Backend().shareHolders) {
    if (holder.device == device && holder.inode == inode) return &holder;
  }
  return nullptr;
}

// The marks set in `marks` as runs of neighbouring marks, so that one lock call covers a run.
template <typename Action>
bool ForEachRun(const Marks& marks, Action action) {
  for (int first = 0; first < MarkCount;) {
    if (!marks.on[first]) {
      ++first;
      continue;
    }
    int end = first + 1;
    while (end < MarkCount && marks.on[end]) ++end;
    if (!action(first, end - first)) return false;
    first = end;
  }
  return true;
}

void LockMarks(int holder, const Marks& marks, short type) {
  (void)ForEachRun(marks, [&](int first, int count) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = MarkBase + first;
    lock.l_len = count;
    (void)fcntl(holder, F_OFD_SETLK, &lock);
    return true;
  });
}

// True when a description other than the holder carries any of the marks (another process's
// handle): a write lock over a run conflicts with any lock of another description inside it.
bool OthersCarryAny(int holder, const Marks& marks) {
  return !ForEachRun(marks, [&](int first, int count) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = MarkBase + first;
    lock.l_len = count;
    return !(fcntl(holder, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK);
  });
}

// The other processes' marks that refuse these: what the open does against what they deny, and
// what it denies against what they do.
bool ConflictsWithOthers(int holder, const Marks& marks) {
  Marks refusing;
  refusing.on[DeniesRead] = marks.on[Reads];
  refusing.on[DeniesWrite] = marks.on[Writes];
  refusing.on[Reads] = marks.on[DeniesRead];
  refusing.on[Writes] = marks.on[DeniesWrite];
  return OthersCarryAny(holder, refusing);
}

// The marks of this process's open handles of a file, but for the handle `leaving`.
Marks MarksOfHandles(dev_t device, ino_t inode, const OpenFile* leaving) {
  Marks all;
  for (const OpenFile& file : Backend().files) {
    if (!file.inUse || &file == leaving || file.device != device || file.inode != inode) continue;
    const Marks one = MarksOf(file.access, file.sharing);
    for (int mark = 0; mark < MarkCount; ++mark) all.on[mark] = all.on[mark] || one.on[mark];
  }
  return all;
}

void Gate(int holder, int operation) {
  while (flock(holder, operation) != 0 && errno == EINTR) {
  }
}

void DropHolder(dev_t device, ino_t inode) {
  std::vector<ShareHolder>& holders = Backend().shareHolders;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    if (holders[i].device != device || holders[i].inode != inode) continue;
    close(holders[i].descriptor);
    holders.erase(holders.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// The holder of the file open as `descriptor` (by a handle that reads when `reads`): that very
// description by a duplicate descriptor where it reads (the marks are shared read locks, which
// need a description open for reading; they do not hinder the handle's own reads and writes,
// and the later handles of this process carry no locks of their own), else one opened for
// reading through the descriptor; -1 when this process may not read the file.
int OpenHolder(int descriptor, bool reads) {
  if (reads) return fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
  return open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace

bool TakeShareMarks(int descriptor, const struct stat& status, std::uint8_t access, std::uint8_t sharing) {
  ShareHolder* holder = HolderOf(status.st_dev, status.st_ino);
  if (holder == nullptr) {
    const int opened = OpenHolder(descriptor, access != 1);
    if (opened < 0) return true;  // no holder: shared within this process only
    holder = &Backend().shareHolders.emplace_back(ShareHolder{status.st_dev, status.st_ino, opened});
  }
  const int held = holder->descriptor;
  const Marks marks = MarksOf(access, sharing);
  Gate(held, LOCK_EX);
  const bool refused = ConflictsWithOthers(held, marks);
  if (!refused) LockMarks(held, marks, F_RDLCK);
  Gate(held, LOCK_UN);
  // The new handle is not in the table yet: without another one, nothing of this process holds
  // the file.
  if (refused && !FileIsOpen(status.st_dev, status.st_ino)) DropHolder(status.st_dev, status.st_ino);
  return !refused;
}

void GiveBackShareMarks(const OpenFile& leaving) {
  ShareHolder* holder = HolderOf(leaving.device, leaving.inode);
  if (holder == nullptr) return;
  const Marks kept = MarksOfHandles(leaving.device, leaving.inode, &leaving);
  Marks dropped;
  bool anyKept = false;
  for (int mark = 0; mark < MarkCount; ++mark) {
    anyKept = anyKept || kept.on[mark];
    dropped.on[mark] = !kept.on[mark];
  }
  // Closing the holder's description takes all of its locks with it.
  if (!anyKept) return DropHolder(leaving.device, leaving.inode);
  LockMarks(holder->descriptor, dropped, F_UNLCK);
}

void DropAllShareMarks() {
  for (const ShareHolder& holder : Backend().shareHolders) close(holder.descriptor);
  Backend().shareHolders.clear();
}

}  // namespace platform
