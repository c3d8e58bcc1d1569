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

namespace arcv {

// The configuration block's fields, as found in a setup package.
struct ConfigFields {
  std::uint32_t at = 0;  // where the block lies in the file
  std::uint32_t blockPosition = 0;
  std::uint32_t archiveOffset = 0;
  std::uint32_t secondArchiveOffset = 0;
  std::uint32_t fileSize = 0;
  bool reservedIntact = false;  // the 128 reserved bytes are all 0xAA
};

enum class FoundBy : std::uint8_t { Start, Package, ExternalArchive, Search, Offset };

struct FirstArchive {
  bool found = false;
  std::string file;  // host path of the file that holds it
  std::uint32_t offset = 0;
  FoundBy how = FoundBy::Start;
  std::optional<ConfigFields> package;  // when the file is a setup package
  std::string error;                    // when !found: why, for people
  std::uint16_t code = 0;               // when !found: a status (2 missing, 5 unreadable, 900)
};

// The first archive of `hostPath`; with `offset` the one archive there, whatever it holds.
[[nodiscard]] FirstArchive FindFirstArchive(const std::string& hostPath, std::optional<std::uint32_t> offset);

// The configuration block of a file, when it holds exactly one whose marker stands where the
// block's position field says.
[[nodiscard]] std::optional<ConfigFields> FindConfigBlock(const std::string& hostPath);

// The stub pack copies when --stub is not given: libexec/setup16/SETUP beside arcv's bin/
// folder, found from arcv's own (symbolic links resolved) location, so a build tree, an
// install and a moved copy of an install each find their own; SETUP in arcv's own folder when
// only that exists. The path to report when neither does is the first.
[[nodiscard]] std::string DefaultStub();

// True when the bytes at `offset` of the file are a sound ArchiveHeader (magic, version, flags
// not all set, header size at least 14) followed by a block, another archive or the file's end.
[[nodiscard]] bool IsSoundArchiveAt(const std::string& hostPath, std::uint32_t offset);

}  // namespace arcv
