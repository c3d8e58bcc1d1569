// bootstrap/sequence.cpp: RunBootstrap and its steps (numbered in sequence.h), in the order of the run.
#include "bootstrap/sequence.h"

#include <cstdlib>
#include <cstring>

#include "archive/matching.h"
#include "bootstrap/launch.h"
#include "bootstrap/progress_window.h"
#include "bootstrap/source.h"
#include "platform/programs.h"
#include "platform/windows.h"
#include "support/file.h"
#include "support/messages.h"
#include "support/paths.h"

namespace bootstrap {
namespace {

using support::PathBuffer;
using support::Status;

constexpr int ModuleFileSize = 255;
constexpr const char* FailureFormat = "Unable to start installer.\rError \"%s\".";

struct RunBuffers {
  PathBuffer temporaryDirectory;
  PathBuffer systemDirectory;
  PathBuffer archiveFile;
  PathBuffer installerPath;
  PathBuffer scratch;
};

// Step 1.
platform::HWND ShowProgress(platform::HINSTANCE instance) {
  const platform::HWND window = CreateProgressWindow(instance);
  (void)platform::SetCursor(platform::LoadCursor(0, platform::IDC_WAIT));
  return window;
}

// Step 2, into the temporary-directory buffer. A fresh name that is already taken (by a run
// that did not clean up, or anyone else) is never used: the next try adds its number to the
// name's value, so that even a clock that stands still gives another name. Answers whether this
// run made the directory; only then does the clean-up empty it.
bool MakeTemporaryDirectory(RunBuffers& buffers) {
  PathBuffer windows{};
  (void)platform::GetWindowsDirectory(windows.data(), static_cast<platform::UINT>(windows.size()));
  for (int attempt = 0; attempt < TemporaryNameTries; ++attempt) {
    if (support::MakeUniqueName(buffers.scratch, "TMP") == nullptr) return false;
    if (attempt > 0) {
      const auto value = static_cast<std::uint32_t>(std::strtoul(buffers.scratch.data(), nullptr, 16));
      (void)support::FormatHexLong(buffers.scratch, value + static_cast<std::uint32_t>(attempt));
      buffers.scratch[8] = '.';  // FormatHexLong ended the text after the digits
    }
    buffers.temporaryDirectory = windows;
    if (support::JoinPath(buffers.temporaryDirectory, buffers.scratch.data()) == nullptr) {
      buffers.temporaryDirectory[0] = '\0';
      return false;
    }
    const support::Status made = support::DosMakeDirectory(buffers.temporaryDirectory.data());
    if (made == 0) return true;
    // 5: the name exists, so it is taken whatever stands there, a symbolic link included
    // (which the directory searches do not show). Any other failure ends the tries unless
    // something stands on the name after all.
    if (made != platform::DosAccessDenied &&
        support::ProbePath(buffers.temporaryDirectory.data()) == support::Probe::PathMissing) {
      return false;
    }
  }
  return false;
}

// Step 4: the program's own file, or SETUPMN.ARV in the source directory (in the scratch buffer).
Status FindArchive(platform::HINSTANCE instance, const archive::ConfigFields& config, RunBuffers& buffers) {
  if (config.archiveOffset != 0) {
    (void)platform::GetModuleFileName(instance, buffers.archiveFile.data(), ModuleFileSize);
    return 0;
  }
  buffers.archiveFile = buffers.scratch;
  return support::JoinPath(buffers.archiveFile, "SETUPMN.ARV") == nullptr ? PathRefused : 0;
}

// Steps 5 and 6.
Status ExtractSetupFiles(const RunBuffers& buffers, std::uint32_t archiveOffset) {
  const Status first = archive::ExtractMatching(buffers.archiveFile.data(), archiveOffset, "SETUP*.*",
                                                buffers.temporaryDirectory.data(), false, BootstrapProgress, nullptr);
  if (first != 0) return first;
  return archive::ExtractMatching(buffers.archiveFile.data(), archiveOffset, "BBRD*.BMP",
                                  buffers.temporaryDirectory.data(), false, BootstrapProgress, nullptr);
}

// Step 8. Its result does not change the run's error code.
void InstallLibrary(RunBuffers& buffers, std::uint32_t archiveOffset) {
  (void)platform::GetSystemDirectory(buffers.systemDirectory.data(),
                                     static_cast<platform::UINT>(buffers.systemDirectory.size()));
  buffers.scratch = buffers.systemDirectory;
  if (support::JoinPath(buffers.scratch, "CTL3DV2.DLL") == nullptr) return;
  if (!LibraryIsMissing(buffers.scratch.data())) return;
  (void)archive::ExtractMatching(buffers.archiveFile.data(), archiveOffset, "CTL3DV2.DLL",
                                 buffers.systemDirectory.data(), false, BootstrapProgress, nullptr);
}

// Step 10.
Status FindInstaller(RunBuffers& buffers) {
  buffers.installerPath = buffers.temporaryDirectory;
  if (support::JoinPath(buffers.installerPath, "SETUPMN.EXE") == nullptr) return PathRefused;
  return support::ProbePath(buffers.installerPath.data()) == support::Probe::PathIsFile ? 0 : InstallerMissing;
}

// Step 11. A start that WinExec refused becomes the run's error code, so the box tells of it; a
// quit while waiting is the user's wish and shows nothing.
Status Launch(RunBuffers& buffers, platform::HINSTANCE instance, const archive::ConfigFields& config,
              const char* ownArguments) {
  const std::int16_t result =
      LaunchInstaller(buffers.installerPath, buffers.scratch, instance, config.blockPosition, ownArguments);
  return result > 0 ? static_cast<Status>(result) : 0;
}

// Step 13.
void ReportFailure(Status error, RunBuffers& buffers) {
  const platform::FormatArgument arguments[] = {{support::MessageText(error), 0}};
  (void)platform::wvsprintf(buffers.scratch, FailureFormat, arguments);
  (void)platform::MessageBox(0, buffers.scratch.data(), "Setup", platform::MB_OK | platform::MB_ICONHAND);
}

}  // namespace

bool LibraryIsMissing(const char* libraryPath) {
  if (support::ProbePath(libraryPath) != support::Probe::PathMissing) return false;
  return support::LastDosError == 2 || support::LastDosError == 3;
}

bool BootstrapProgress(const archive::BlockHeader*, archive::ProgressEvent event, void*, std::uint16_t, void*) {
  return event != archive::ProgressEvent::NextVolume;
}

Status RunSequence(platform::HINSTANCE instance, const archive::ConfigFields& config, const char* ownArguments) {
  RunBuffers buffers{};
  const platform::HWND window = ShowProgress(instance);
  const bool madeTemporaryDirectory = MakeTemporaryDirectory(buffers);
  SourceLocation source{};
  LocateSource(instance, buffers.scratch, source);
  Status error = buffers.temporaryDirectory[0] == '\0' ? PathRefused : FindArchive(instance, config, buffers);
  if (error == 0) error = ExtractSetupFiles(buffers, config.archiveOffset);
  if (error != 0) {
    (void)platform::DestroyWindow(window);
  } else {
    InstallLibrary(buffers, config.archiveOffset);
    (void)platform::DestroyWindow(window);
    error = FindInstaller(buffers);
    if (error == 0) error = Launch(buffers, instance, config, ownArguments);
  }
  if (madeTemporaryDirectory) support::EmptyAndRemoveDirectory(buffers.temporaryDirectory.data());
  if (error != 0) ReportFailure(error, buffers);
  DisconnectSource(source);
  return error;
}

void RunBootstrap() {
  (void)RunSequence(platform::TaskInstance, ReadConfigBlock(), platform::TaskCommandLine());
  std::exit(0);
}

}  // namespace bootstrap
