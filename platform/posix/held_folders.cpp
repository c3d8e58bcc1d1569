// platform/posix/held_folders.cpp: host folders held open by descriptor, the sub-folders a path's
// walk reached before (known again while they are still the entry of that name), and a folder's
// stamp, which tells whether it changed since it was last looked at.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/state.h"

namespace platform {

namespace {

// A folder's stamp from its status.
FolderStamp StampFrom(const struct stat& status) {
  FolderStamp stamp;
  stamp.valid = true;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.modified = status.st_mtim;
  stamp.changed = status.st_ctim;
  stamp.size = status.st_size;
  stamp.links = status.st_nlink;
  return stamp;
}

}  // namespace

HeldFolder OpenHeldFolder(const std::string& hostFolder) {
  return HeldFolder(open(hostFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

HeldFolder OpenHeldSubfolder(const HeldFolder& folder, const std::string& hostName) {
  return HeldFolder(openat(folder.Descriptor(), hostName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

HeldFolder ReachSubfolder(const HeldFolder& folder, const FolderStamp& folderStamp, const std::string& hostName,
                          FolderStamp& stamp) {
  stamp = FolderStamp{};
  std::vector<KnownSubfolder>& known = Backend().knownSubfolders;
  KnownSubfolder* entry = nullptr;
  if (folderStamp.valid) {
    for (KnownSubfolder& candidate : known) {
      if (candidate.parentDevice == folderStamp.device && candidate.parentInode == folderStamp.inode &&
          candidate.hostName == hostName) {
        entry = &candidate;
        break;
      }
    }
  }
  // The entry's own status, not followed: the same inode as the held one is that very folder,
  // and its status is the folder's stamp.
  struct stat status {};
  if (entry != nullptr && fstatat(folder.Descriptor(), hostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(status.st_mode) && status.st_dev == entry->device && status.st_ino == entry->inode) {
    entry->lastUse = ++Backend().knownSubfoldersUse;
    stamp = StampFrom(status);
    return HeldFolder::Shared(entry->folder);
  }
  HeldFolder opened = OpenHeldSubfolder(folder, hostName);
  if (!opened.IsOpen()) return opened;
  stamp = StampOf(opened);
  if (!folderStamp.valid || !stamp.valid) return opened;
  if (entry == nullptr && known.size() < KnownSubfoldersLimit) entry = &known.emplace_back();
  if (entry == nullptr) {
    entry = &*std::min_element(known.begin(), known.end(),
                               [](const KnownSubfolder& a, const KnownSubfolder& b) { return a.lastUse < b.lastUse; });
  }
  // A walk that still borrows the folder this entry held keeps it open until it ends.
  *entry = KnownSubfolder{folderStamp.device,
                          folderStamp.inode,
                          hostName,
                          stamp.device,
                          stamp.inode,
                          std::make_shared<const HeldFolder>(std::move(opened)),
                          ++Backend().knownSubfoldersUse};
  return HeldFolder::Shared(entry->folder);
}

HeldFolder CopyHeldFolder(const HeldFolder& folder) {
  return HeldFolder(folder.IsOpen() ? fcntl(folder.Descriptor(), F_DUPFD_CLOEXEC, 0) : -1);
}

FolderStamp StampOf(const HeldFolder& folder) {
  struct stat status {};
  if (!folder.IsOpen() || fstat(folder.Descriptor(), &status) != 0) return FolderStamp{};
  return StampFrom(status);
}

std::string EntryPathOf(const HeldFolder& folder, const std::string& name, const std::string& fallback) {
  static const bool visible = access("/proc/self/fd", F_OK) == 0;
  if (!visible || !folder.IsOpen()) return fallback;
  return "/proc/self/fd/" + std::to_string(folder.Descriptor()) + "/" + name;
}

}  // namespace platform
