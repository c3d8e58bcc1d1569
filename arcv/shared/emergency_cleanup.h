// arcv/shared/emergency_cleanup: the files and folders of this run that must not outlive it even
// when it cannot wind down (memory ran out twice, so that nothing more can be done but to end).
// Whoever makes such a path holds it here until the path is renamed into place or removed.
// Process-wide, as the allocator's new-handler that uses it.
#pragma once

#include <string>

namespace arcv {

// A temporary file or private folder of the run (a host path); an emergency exit removes it.
void HoldForCleanUp(const std::string& hostPath);
// The path was renamed into place or removed: an emergency exit leaves it alone.
void ReleaseFromCleanUp(const std::string& hostPath);
// Removes every path held (a folder with what it holds). For the emergency exit alone: a held
// file goes without an allocation (a folder's walk needs a little memory); the paths are
// skipped when another thread is changing them.
void RemoveHeldPaths();

}  // namespace arcv
