// bootstrap/sequence.h: the program's whole run: progress window, temporary directory, source
// directory, the two extraction passes, the 3-D controls library, the installer and its wait,
// clean-up, at most one message box ("Setup"), the network connection cancelled, exit code 0.
// RunSequence owns the run's five path buffers and its error code.
#pragma once

#include <cstdint>

#include "archive/handle.h"
#include "bootstrap/config_block.h"
#include "platform/wintypes.h"
#include "support/status.h"

namespace bootstrap {

// The error codes the run sets itself.
inline constexpr support::Status InstallerMissing = 2;  // "File not found"
inline constexpr support::Status PathRefused = 3;       // a join that would pass 255 characters
// How many fresh names the temporary directory may take when a name is already in use.
inline constexpr int TemporaryNameTries = 8;

// The callback of every extraction: false for NextVolume (no further volume is ever asked for,
// no short write retried), true for every other event. It paints nothing and dispatches nothing.
bool BootstrapProgress(const archive::BlockHeader* block, archive::ProgressEvent event, void* buffer,
                       std::uint16_t count, void* userData);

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
