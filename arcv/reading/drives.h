// arcv/reading/drives: how arcv reaches host files through the emulated DOS machine. The archive
// library opens DOS paths, so each host folder arcv needs (an archive's folder, each volume's
// folder, the extraction folder) is mapped to a drive letter of its own, from D: on, and a
// host path becomes "X:\NAME". The extraction folder is a drive of its own so that no DOS
// path built under it can reach anything outside it. The DriveMap is owned by the session.
#pragma once

#include <string>
#include <vector>

namespace arcv {

struct DriveMap {
  struct Entry {
    std::string folder;  // canonical host folder
    char letter;         // 'D'..'Z'
  };
  std::vector<Entry> entries;
  // Files whose names DOS cannot hold (long names, blanks, ...) are reached through a private
  // folder that holds a link to them (or a copy where no link can be made) under an 8.3 name.
  // Each file is staged once, however many archives a walk meets in it: by a hard link in the
  // private folder (TMPDIR), else in a private folder beside the file (the same file system),
  // and only where neither can be made by a copy.
  std::string stagingFolder;
  unsigned staged = 0;
  struct StagedFile {
    std::string file;    // canonical host path of the file
    std::string staged;  // its 8.3 name's host path
  };
  std::vector<StagedFile> stagedFiles;
  std::vector<std::string> besideFolders;  // private folders made beside staged files
  // The one letter that is pointed anew at each folder too deep for a DOS path from its
  // drive's root (0 until first needed); never an entry, so no other path is ever given it.
  char deepLetter = 0;
};

// Removes the private folder of staged files, if one was made.
void ReleaseDrives(DriveMap& drives);

// The DOS path of a host file (which need not exist; its folder must). An existing file whose
// name is no DOS 8.3 name is reached through the staging folder. False with `error` set when
// the folder is missing, no letter is free, or staging fails.
[[nodiscard]] bool DosPathOfFile(DriveMap& drives, const std::string& hostPath, std::string& dosPath,
                                 std::string& error);

// The DOS root "X:\" of a host folder that exists; false with `error` as above.
[[nodiscard]] bool DosRootOfFolder(DriveMap& drives, const std::string& hostFolder, std::string& dosRoot,
                                   std::string& error);

// The DOS services keep only 79 characters of a path. For an existing folder given by a DOS
// path on a mapped letter, points the map's deep letter at the host folder it resolves to
// (case-blind and confined, as the machine resolves it) and answers that letter's root "Y:\",
// so that what lies below the folder is reached by short paths. False with `error` set when
// the folder cannot be resolved (a symbolic link on the way, say) or no letter is free.
[[nodiscard]] bool DosRootOfDeepFolder(DriveMap& drives, const std::string& dosFolder, std::string& dosRoot,
                                       std::string& error);

// The host path of a DOS path on one of the mapped letters, "" when it is on none.
std::string HostPathOfDos(const DriveMap& drives, const std::string& dosPath);

}  // namespace arcv
