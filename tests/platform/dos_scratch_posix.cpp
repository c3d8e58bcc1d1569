// tests/platform/dos_scratch_posix.cpp: the scratch fixture on the POSIX host: a temporary prefix
// whose drive C is the scratch drive, with C:\SCRATCH as the directory, and a second temporary
// folder mapped as drive D.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/dos.h"
#include "platform/posix/host.h"
#include "tests/platform/dos_scratch.h"

namespace dostest {
namespace {

std::string prefix;

void MakeAllWritable(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ignored);
  }
}

}  // namespace

bool EnterScratch(Scratch& scratch, std::string& message) {
  char pattern[] = "/tmp/setup16-dos-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    message = "no temporary folder";
    return false;
  }
  prefix = pattern;
  std::error_code error;
  std::filesystem::create_directories(prefix + "/other", error);
  platform::ResetMachine();
  if (!platform::HostSetPrefix(prefix.c_str()) || !platform::HostMapDrive('D', (prefix + "/other").c_str())) {
    message = "cannot set up the drives in " + prefix;
    return false;
  }
  scratch.directory = "C:\\SCRATCH";
  scratch.otherDrive = 'D';
  (void)platform::DosSelectDisk(2);
  if (platform::DosMakeDir("C:\\SCRATCH") != platform::DosOk ||
      platform::DosChangeDir("C:\\SCRATCH") != platform::DosOk) {
    message = "cannot enter C:\\SCRATCH in " + prefix;
    return false;
  }
  return true;
}

void LeaveScratch(const Scratch&, bool keep) {
  platform::ResetMachine();
  if (keep) {
    std::fprintf(stderr, "kept the test's folder: %s\n", prefix.c_str());
    return;
  }
  std::error_code ignored;
  MakeAllWritable(prefix);
  std::filesystem::remove_all(prefix, ignored);
}

bool ReadOnlyEnforced() { return true; }  // the host enforces it itself, also as root

}  // namespace dostest
