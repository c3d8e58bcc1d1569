// arcv/shared/emergency_cleanup: the held paths, removed without allocating.
#include "arcv/shared/emergency_cleanup.h"

#include <algorithm>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace arcv {
namespace {

std::mutex HeldMutex;
std::vector<std::string> Held;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  (void)::remove(path);
  return 0;
}

}  // namespace

void HoldForCleanUp(const std::string& hostPath) {
  const std::lock_guard lock(HeldMutex);
  Held.push_back(hostPath);
}

void ReleaseFromCleanUp(const std::string& hostPath) {
  const std::lock_guard lock(HeldMutex);
  auto found = std::find(Held.begin(), Held.end(), hostPath);
  if (found != Held.end()) Held.erase(found);
}

void RemoveHeldPaths() {
  if (!HeldMutex.try_lock()) return;
  // A file goes by one call; a folder is walked depth first, so that it is empty by the time it
  // is removed, and links are not followed.
  for (const std::string& path : Held) {
    if (::unlink(path.c_str()) != 0) (void)nftw(path.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  }
  HeldMutex.unlock();
}

}  // namespace arcv
