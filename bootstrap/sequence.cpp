// bootstrap/sequence.cpp: RunBootstrap and its steps (numbered in sequence.h), in the order of the run.
#include "bootstrap/sequence.h"

#include <cstdlib>
#include <cstring>

#include "archive/crc.h"
#include "archive/extract.h"
#include "archive/matching.h"
#include "bootstrap/launch.h"
#include "bootstrap/progress_window.h"
#include "bootstrap/source.h"
#include "platform/dos.h"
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

// What one extraction pass ended with: the walk's status and the first failed member's.
struct PassResult {
  Status walk;
  Status member;
};

PassResult ExtractWatched(const RunBuffers& buffers, std::uint32_t archiveOffset, const char* pattern,
                          const char* destination) {
  MemberWatch watch;
  watch.destination = destination;
  const Status walk = archive::ExtractMatching(buffers.archiveFile.data(), archiveOffset, pattern, destination, false,
                                               BootstrapProgress, &watch);
  return {walk, FinishWatch(watch)};
}

// Steps 5 and 6. A member that failed comes before whatever ended its walk later on: the setup
// files are incomplete either way, and the installer is not started without them.
Status ExtractSetupFiles(const RunBuffers& buffers, std::uint32_t archiveOffset) {
  for (const char* pattern : {"SETUP*.*", "BBRD*.BMP"}) {
    const PassResult pass = ExtractWatched(buffers, archiveOffset, pattern, buffers.temporaryDirectory.data());
    if (pass.member != 0) return pass.member;
    if (pass.walk != 0) return pass.walk;
  }
  return 0;
}

// Step 8. A library that could not be installed at all (no output made, as in a write-protected
// system directory) leaves the error code as it was; a library member that failed (damaged, or
// cut short on a full disk) becomes the error code, because the library's failure deleted what
// it had written, a sound copy of an earlier member of that name included.
Status InstallLibrary(RunBuffers& buffers, std::uint32_t archiveOffset) {
  (void)platform::GetSystemDirectory(buffers.systemDirectory.data(),
                                     static_cast<platform::UINT>(buffers.systemDirectory.size()));
  buffers.scratch = buffers.systemDirectory;
  if (support::JoinPath(buffers.scratch, "CTL3DV2.DLL") == nullptr) return 0;
  if (!LibraryIsMissing(buffers.scratch.data())) return 0;
  return ExtractWatched(buffers, archiveOffset, "CTL3DV2.DLL", buffers.systemDirectory.data()).member;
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

// ---- Watching the members of a pass ----
void NoteFailure(MemberWatch& watch, Status status) {
  if (watch.firstFailure == 0) watch.firstFailure = status;
}

// DOS names: case-blind for the ASCII letters, as the file layer finds them.
bool SamePath(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const auto upperA = static_cast<char>(*a >= 'a' && *a <= 'z' ? *a - 'a' + 'A' : *a);
    const auto upperB = static_cast<char>(*b >= 'a' && *b <= 'z' ? *b - 'a' + 'A' : *b);
    if (upperA != upperB) return false;
  }
  return *a == *b;
}

// A member judged sound whose output is gone failed after the events it raised: its close, or a
// size check the events could not show (a block that would have produced more than it declares).
// The look leaves LastDosError as the library left it, which the member being extracted reads.
void ConfirmOnDisk(MemberWatch& watch) {
  if (watch.unconfirmed[0] == '\0') return;
  const Status lastError = support::LastDosError;
  if (support::ProbePath(watch.unconfirmed.data()) != support::Probe::PathIsFile) {
    NoteFailure(watch, archive::ErrCorrupted);
  }
  support::LastDosError = lastError;
  watch.unconfirmed[0] = '\0';
}

// The library has just created the output: the file-name part of the stored name in the pass's
// destination. A member of the same name as the one before has replaced that one's file, so only
// a different name lets the one before be looked for.
void BeginWatchedMember(MemberWatch& watch, const archive::BlockHeader& block) {
  const char* name = block.name.data();
  watch.target[0] = '\0';
  if (std::strlen(watch.destination) < watch.target.size()) {
    std::strcpy(watch.target.data(), watch.destination);
    if (support::JoinPath(watch.target, name + support::NamePosition(name)) == nullptr) watch.target[0] = '\0';
  }
  if (SamePath(watch.unconfirmed.data(), watch.target.data())) watch.unconfirmed[0] = '\0';
  ConfirmOnDisk(watch);
  watch.crc = archive::CrcStart;
  watch.written = 0;
  watch.fullDiskWritesAtStart = platform::DosFullDiskWrites();
}

// The verdict the library reaches for the member (its last block, its bytes), with the output's
// own failure as the file layer left it when the pumps stopped: a write fault, or a write that
// fell short on a full disk, which DOS reports by the short count alone.
void EndWatchedMember(MemberWatch& watch, const archive::BlockHeader& last) {
  archive::MemberOutcome outcome;
  outcome.produced = watch.written;
  outcome.crc = watch.crc;
  outcome.outputError = support::LastDosError;
  if (outcome.outputError == 0 && platform::DosFullDiskWrites() != watch.fullDiskWritesAtStart) {
    outcome.outputError = MemberWriteFailed;
  }
  const Status status = archive::JudgeMember(last, outcome);
  if (status != 0) {
    NoteFailure(watch, status);
  } else {
    watch.unconfirmed = watch.target;
  }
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

bool BootstrapProgress(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer,
                       std::uint16_t count, void* userData) {
  if (userData != nullptr && block != nullptr) {
    MemberWatch& watch = *static_cast<MemberWatch*>(userData);
    switch (event) {
      case archive::ProgressEvent::BeginMember: BeginWatchedMember(watch, *block); break;
      case archive::ProgressEvent::DataRead: archive::UpdateCrc32(watch.crc, buffer, count); break;
      case archive::ProgressEvent::DataWritten: watch.written += count; break;
      case archive::ProgressEvent::EndMember: EndWatchedMember(watch, *block); break;
      case archive::ProgressEvent::NextVolume: break;
    }
  }
  return event != archive::ProgressEvent::NextVolume;
}

Status FinishWatch(MemberWatch& watch) {
  ConfirmOnDisk(watch);
  return watch.firstFailure;
}

Status RunSequence(platform::HINSTANCE instance, const archive::ConfigFields& config, const char* ownArguments) {
  RunBuffers buffers{};
  const platform::HWND window = ShowProgress(instance);
  const bool madeTemporaryDirectory = MakeTemporaryDirectory(buffers);
  SourceLocation source{};
  LocateSource(instance, buffers.scratch, source);
  // Without a directory of its own nothing can be extracted, and nothing is put into a directory
  // that another run or program holds.
  Status error = madeTemporaryDirectory ? FindArchive(instance, config, buffers) : PathRefused;
  if (error == 0) error = ExtractSetupFiles(buffers, config.archiveOffset);
  if (error != 0) {
    (void)platform::DestroyWindow(window);
  } else {
    error = InstallLibrary(buffers, config.archiveOffset);
    (void)platform::DestroyWindow(window);
    if (error == 0) error = FindInstaller(buffers);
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
