// archive/locate.h: where the first archive of a file starts. A file that starts with "ARCV" is
// an archive at 0; a setup package (a file holding the configuration block) has its archive at
// the block's archive offset, or, with offset 0, in SETUPMN.ARV beside it; any other file is
// searched for the first sound archive header. arcv and the library both locate this way. The
// bootstrap opens a package's block offset and nothing else, so that is the package's archive
// even when no sound archive stands there: the package is broken then, as SETUP finds it.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/package_format.h"

namespace archive {

enum class FoundBy : std::uint8_t { Start, Package, ExternalArchive, Search, Offset };

struct LocatedArchive {
  bool found = false;  // with ExternalArchive: the archive is the file beside the package
  std::uint64_t offset = 0;
  FoundBy how = FoundBy::Start;
  std::optional<ConfigFields> package;  // when the file holds a configuration block
  // A package whose block's archive offset holds no sound archive: the first sound archive
  // elsewhere in the file, which SETUP does not read.
  std::optional<std::uint64_t> elsewhere;
};

// The first archive of the file of fileSize bytes. Not found: no sound archive header anywhere
// (or none below 4 GiB, which the format's offsets cannot pass).
[[nodiscard]] LocatedArchive LocateFirstArchive(std::uint64_t fileSize, const ByteReader& read);

inline constexpr const char* ExternalArchiveName = "SETUPMN.ARV";

}  // namespace archive
