// archive/locate.cpp: LocateFirstArchive.
#include "archive/locate.h"

#include <array>

#include "archive/format.h"

namespace archive {

namespace {

// The first sound archive header of the file below 4 GiB.
std::optional<std::uint64_t> FirstSoundArchive(std::uint64_t fileSize, const ByteReader& read) {
  std::optional<std::uint64_t> found;
  const auto sound = [&](std::uint64_t at) {
    if (at > 0xFFFFFFFFu) return false;
    if (!IsSoundArchiveAt(fileSize, read, at)) return true;
    found = at;
    return false;
  };
  (void)ScanForPattern(fileSize, read, ArchiveMagicBytes, 0, sound);
  return found;
}

}  // namespace

LocatedArchive LocateFirstArchive(std::uint64_t fileSize, const ByteReader& read) {
  LocatedArchive result;
  std::array<std::uint8_t, 4> start{};
  // A file that starts with an archive has no program in front of it, so no configuration
  // block to look for (the scan would read the whole archive for nothing).
  if (read(0, start) && start == ArchiveMagicBytes) {
    result.found = true;
    result.how = FoundBy::Start;
    return result;
  }
  ConfigFields fields;
  if (FindConfigBlock(fileSize, read, fields) == PackageStatus::Ok) result.package = fields;
  if (result.package && result.package->archiveOffset != 0) {
    result.found = true;
    result.offset = result.package->archiveOffset;
    result.how = FoundBy::Package;
    if (!IsSoundArchiveAt(fileSize, read, result.offset)) result.elsewhere = FirstSoundArchive(fileSize, read);
    return result;
  }
  if (result.package && result.package->archiveOffset == 0) {
    result.found = true;
    result.how = FoundBy::ExternalArchive;
    return result;
  }
  const std::optional<std::uint64_t> searched = FirstSoundArchive(fileSize, read);
  result.found = searched.has_value();
  result.offset = searched.value_or(0);
  result.how = FoundBy::Search;
  return result;
}

}  // namespace archive
