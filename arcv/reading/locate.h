// arcv/reading/locate: where the first archive of a host file starts. A file that starts with "ARCV"
// is an archive at 0; a setup package (a file holding the bootstrap's configuration block,
// found by its "S~S~" marker at the position the block itself records) has its archive at the
// block's archive offset, or, with offset 0, in SETUPMN.ARV beside it; any other file is
// searched for the first sound "ARCV" header. Reads the host file directly; opens nothing
// through the emulated machine. Also where pack finds its stub when none is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/locate.h"
#include "arcv/cli/options.h"

#include "archive/package_format.h"

namespace arcv {

using archive::ConfigFields;

using FoundBy = archive::FoundBy;

struct FirstArchive {
  bool found = false;
  std::string file;  // host path of the file that holds it
  std::uint32_t offset = 0;
  FoundBy how = FoundBy::Start;
  std::optional<ConfigFields> package;  // when the file is a setup package: its block's fields
  std::string error;                    // when !found: why, for people
  std::uint16_t code = 0;               // when !found: a status (2 missing, 5 unreadable, 900)
  // A package whose block's archive offset holds no sound archive: the first sound one found
  // elsewhere in the file. SETUP does not read it (it opens the block's offset only).
  std::optional<std::uint32_t> elsewhere;
};

// The first archive of `hostPath`; with `offset` the one archive there, whatever it holds.
[[nodiscard]] FirstArchive FindFirstArchive(const std::string& hostPath, std::optional<std::uint32_t> offset);

// The stub pack copies when --stub is not given: libexec/setup16/SETUP (the host's) or
// SETUP.EXE (the Windows one) beside arcv's bin/ folder, found from arcv's own (symbolic links
// resolved) location, so a build tree, an install and a moved copy of an install each find
// their own; the same name in arcv's own folder when only that exists. The path to report when
// neither does is the first. StubTarget::Default: the Windows stub where it is, else the host's.
[[nodiscard]] std::string DefaultStub(StubTarget target);

// True when the bytes at `offset` of the file are a sound archive's start
// (archive::IsSoundArchiveAt).
[[nodiscard]] bool IsSoundArchiveAt(const std::string& hostPath, std::uint32_t offset);

}  // namespace arcv
