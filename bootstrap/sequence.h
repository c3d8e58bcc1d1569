// bootstrap/sequence.h: the program's whole run: progress window, temporary directory, source
// directory, the two extraction passes, the 3-D controls library, the installer and its wait,
// clean-up, at most one message box ("Setup"), the network connection cancelled, exit code 0.
// RunSequence owns the run's five path buffers and its error code.
//
// The steps of the run, by the numbers that bootstrap/sequence.cpp names them with:
//    1  the progress window, painted once, and the wait cursor
//    2  the temporary directory under the Windows directory
//    3  the source directory located (a UNC source mapped to a drive), made current
//    4  the archive file: the program's own, or SETUPMN.ARV in the source directory
//    5  the first pass: every SETUP*.* member into the temporary directory
//    6  the second pass, after a first one without error: every BBRD*.BMP member
//    7  after a failed pass: the window destroyed, on at step 12
//    8  the 3-D controls library into the system directory when none is there
//    9  the window destroyed
//   10  the installer SETUPMN.EXE looked for in the temporary directory
//   11  the installer started, and waited for until it has ended
//   12  the temporary directory, when this run made it, emptied and removed
//   13  after an error: the one message box
//   14  the network connection cancelled
//   15  the end of the process, exit code 0
#pragma once

#include <cstdint>

#include "archive/handle.h"
#include "bootstrap/config_block.h"
#include "platform/wintypes.h"
#include "support/paths.h"
#include "support/status.h"

namespace bootstrap {

// The error codes the run sets itself.
inline constexpr support::Status InstallerMissing = 2;  // "File not found"
inline constexpr support::Status PathRefused = 3;       // "Path not found": a join that would pass 255
                                                        // characters, or no temporary directory made
// How many fresh names the temporary directory may take when a name is already in use.
inline constexpr int TemporaryNameTries = 8;

// The code a setup member gets when its bytes could not all be written (a full disk, a write
// fault): "Write error".
inline constexpr support::Status MemberWriteFailed = 29;

// What the callback learns of the members of one extraction pass when its user data is a
// MemberWatch: each member's outcome, judged as the library judges it, from what the member's
// events carried (the block record, the packed bytes read, the bytes produced) and the state of
// the file layer at its end; a member judged sound is also looked for on disk once it is done,
// since the library deletes a failed member's output. Only members whose output was created are
// seen: the library raises no event for the others.
struct MemberWatch {
  const char* destination = nullptr;  // the pass's destination directory
  support::Status firstFailure = 0;   // the status of the first member that failed; 0 none
  // The member being extracted.
  support::PathBuffer target{};
  std::uint32_t crc = 0;
  std::int64_t written = 0;
  std::uint32_t fullDiskWritesAtStart = 0;
  // The output of the last member judged sound, still to be found on disk ("" none).
  support::PathBuffer unconfirmed{};
};

// The callback of every extraction: false for NextVolume (no further volume is ever asked for,
// no short write retried), true for every other event, whatever the other arguments hold. It
// paints nothing and dispatches nothing. With a MemberWatch as user data it also watches the
// members (above); its answers stay the same, so the library does just what it does without.
bool BootstrapProgress(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer,
                       std::uint16_t count, void* userData);

// Ends a watch once its pass is over: the last member judged sound must have left its file.
// Answers the watch's first failure (0 none).
[[nodiscard]] support::Status FinishWatch(MemberWatch& watch);

// The library step's test: true only when the probe of the library's path found nothing there
// (PathMissing with LastDosError 2 or 3). A probe that could not look (a drive not ready, a read
// fault, no such drive) answers false, so that an existing library is never replaced.
[[nodiscard]] bool LibraryIsMissing(const char* libraryPath);

// Runs every step but the end of the process, and answers the run's error code (0 when the
// installer was started and has ended, or a quit arrived while waiting for it).
support::Status RunSequence(platform::HINSTANCE instance, const archive::ConfigFields& config,
                            const char* ownArguments);

// RunSequence with the program's instance, its ConfigBlock and its own arguments; then the
// process ends with exit code 0.
[[noreturn]] void RunBootstrap();

}  // namespace bootstrap
