// arcv/writing/inputs: the files that `arcv create` and `arcv pack` put into an archive: the FILEs
// of the command line (folders walked in name order), read relative to -C DIR, each with its
// stored name (lower case, DOS 8.3 in every part; with --paths the relative directories
// joined by backslashes), size, time stamp and attribute byte; and the volumes' names.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pack/archive_writer.h"
#include "arcv/cli/session.h"

namespace arcv {

// The largest member an archive holds (its sizes are kept below 2 GiB).
inline constexpr std::uint64_t MaxMemberSize = 0x7FFFFFFF;

struct InputFile {
  std::string hostPath;                               // where it is read from
  std::string storedName;                             // Windows-1252 bytes, as stored
  std::uint64_t size = 0;                             // as found when gathered
  std::uint32_t timeStamp = 0;                        // DOS date and time of its change time
  std::uint8_t attributes = pack::DefaultAttributes;  // read-only (0x01) when not writable
};

// Every input file, held compactly: the files of a folder share its host path and stored
// prefix, and each file keeps only its own two names (in pieces of names) and its numbers, so
// that a million files take tens of MB. Read only once gathered, by any thread.
struct InputList {
  struct Folder {
    std::string hostPrefix;    // the host path up to the file's own name
    std::string storedPrefix;  // the stored name up to the file's own part ("dir\" or "")
  };
  struct Entry {
    std::uint32_t folder = 0;
    std::uint32_t names = 0;      // piece << 16 | offset of the host name, the stored part behind it
    std::uint32_t size = 0;       // at most MaxMemberSize
    std::uint32_t timeStamp = 0;  // DOS date and time
    std::uint8_t hostLength = 0;
    std::uint8_t storedLength = 0;
    std::uint8_t attributes = pack::DefaultAttributes;
  };
  std::vector<Folder> folders;
  std::deque<Entry> entries;        // in archive order
  std::vector<std::string> pieces;  // the names, at most 64 KiB a piece
};

[[nodiscard]] std::size_t InputCount(const InputList& inputs);
[[nodiscard]] InputFile InputAt(const InputList& inputs, std::size_t index);
[[nodiscard]] std::string InputHostPath(const InputList& inputs, std::size_t index);
[[nodiscard]] std::uint64_t InputSize(const InputList& inputs, std::size_t index);

// Finds every input file, its stored name, size, time stamp and attributes. Each name that
// cannot be stored (not 8.3, a device name, a duplicate, too long, outside DIR with --paths) is
// reported, then the exit status is Usage; each file too large for an archive is reported
// from its size, without reading it, then the exit status is ArchiveUnusable. False on either.
[[nodiscard]] bool GatherInputs(Session& session, InputList& inputs);

// DOS date (high 16 bits) and time (low 16 bits) of a host time, in local time (or UTC), held
// to the years DOS can store (1980 to 2107).
[[nodiscard]] std::uint32_t DosTimeOf(std::int64_t unixSeconds, bool utc = false);

// How the members' times come from the files' modification times: as they are, in local time;
// every one --mtime's; or, with SOURCE_DATE_EPOCH set, in UTC and none later than it, so that
// an archive of the same files is the same whatever the time zone and the files' ages.
struct TimeRule {
  bool fixed = false;  // --mtime
  std::uint32_t dosTime = 0;
  bool clamped = false;  // SOURCE_DATE_EPOCH
  std::int64_t epoch = 0;
};

// The rule of a run from its options and the value of SOURCE_DATE_EPOCH (nullptr: unset). False,
// with the reason, when that value is not a count of seconds.
[[nodiscard]] bool TimeRuleOf(const Options& options, const char* sourceDateEpoch, TimeRule& rule, std::string& error);
[[nodiscard]] std::uint32_t MemberTime(const TimeRule& rule, std::int64_t modified);

// The names of a -T list: one a line (a CR before the line's end dropped), or separated by NUL
// bytes; empty names are skipped.
[[nodiscard]] std::vector<std::string> SplitFileList(const std::string& text, bool nullSeparated);

}  // namespace arcv
