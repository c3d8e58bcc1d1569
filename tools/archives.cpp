// tools/archives: walking every archive of the file a reading command names.
#include "tools/archives.h"

#include "archive/matching.h"
#include "archive/status.h"
#include "tools/drives.h"
#include "tools/locate.h"
#include "tools/names.h"
#include "tools/report.h"

namespace tools {
namespace {

std::optional<std::uint32_t> GivenOffset(const Options& options) {
  if (!options.hasOffset) return std::nullopt;
  return options.offset;
}

void ReportFound(Session& session, const FirstArchive& first) {
  if (first.how == FoundBy::Search) {
    ReportNote(session.console, first.file, "archive found at offset " + std::to_string(first.offset));
  } else if (first.how == FoundBy::ExternalArchive) {
    ReportNote(session.console, session.options.archive, "setup package; its archive is " + first.file);
  }
}

void JsonUnfound(Session& session, const FirstArchive& first) {
  ArchiveRecord record;
  record.file = first.file;
  record.status = first.code;
  JsonArchive(session.json, record);
}

// A pattern that selected nothing is worth a warning: DOS's '*' (names without an extension)
// surprises people who mean '*.*'.
void WarnUnmatched(Session& session, const std::vector<std::string>& names) {
  for (const std::string& pattern : session.options.patterns) {
    std::string bytes;
    if (!Utf8ToCp1252(pattern, bytes)) bytes = pattern;
    bool matched = false;
    for (const std::string& name : names) matched = matched || archive::NameMatches(name.c_str(), bytes.c_str());
    if (matched) continue;
    std::string hint = pattern.find('.') == std::string::npos ? " (a pattern without a dot matches only names "
                                                                "without an extension; '*.*' matches every name)"
                                                              : "";
    ReportWarning(session.console, session.options.archive, {}, "no member matches '" + pattern + "'" + hint);
    NoteExit(session.tally, ExitCode::Warnings);
  }
}

// The walk of one archive; a silent one never asks for a volume and says nothing.
WalkContext WalkOf(Session& session, ArchiveRecord& record, std::size_t& volumeCursor, bool silent) {
  WalkContext walk;
  walk.session = &session;
  walk.archive = &record;
  walk.volumeCursor = &volumeCursor;
  walk.mayAsk = !silent;
  walk.silent = silent;
  walk.blockByBlock = session.options.exact;
  return walk;
}

}  // namespace

std::size_t WalkAllArchives(Session& session, MemberAction action, void* actionData, ArchiveDone done,
                            bool describing) {
  const Options& options = session.options;
  if (options.json) {
    JsonKey(session.json, "archives");
    JsonBeginArray(session.json);
  }
  FirstArchive first = FindFirstArchive(options.archive, GivenOffset(options));
  std::size_t walked = 0;
  if (!first.found) {
    ReportError(session.console, options.archive, {}, first.error, first.code);
    NoteExit(session.tally, ExitCode::ArchiveUnusable);
    session.tally.unread += 1;
    if (options.json) JsonUnfound(session, first);
  } else {
    ReportFound(session, first);
  }
  std::size_t volumeCursor = 0;
  std::uint32_t offset = first.offset;
  bool anyMember = false;
  bool allWalked = first.found;
  std::vector<std::string> names;
  while (first.found && !Interrupted()) {
    ArchiveRecord record;
    record.file = first.file;
    record.offset = offset;
    std::string dosPath;
    std::string error;
    if (!DosPathOfFile(session.drives, first.file, dosPath, error)) {
      ReportError(session.console, first.file, {}, error, 5);
      NoteExit(session.tally, ExitCode::ArchiveUnusable);
      session.tally.unread += 1;
      break;
    }
    WalkContext walk = WalkOf(session, record, volumeCursor, describing);
    walk.action = action;
    walk.actionData = actionData;
    WalkArchive(walk, dosPath);
    ++walked;
    anyMember = anyMember || !record.members.empty();
    allWalked = allWalked && record.status == 0;
    for (const MemberRecord& member : record.members) names.push_back(member.name);
    if (done != nullptr) done(session, record);
    if (record.status != 0 && !(describing && record.status == archive::ErrDiskAccess)) {
      std::string text = StatusText(record.status);
      if (record.offset != 0) text = "archive at offset " + std::to_string(record.offset) + ": " + text;
      if (!record.endReported) ReportError(session.console, first.file, {}, text, record.status);
      NoteExit(session.tally, WalkExit(record.status, anyMember));
      session.tally.unread += 1;
    }
    if (options.json) JsonArchive(session.json, record);
    if (options.hasOffset || !record.nextFollows || record.nextOffset <= offset) break;
    offset = record.nextOffset;
  }
  if (options.json) JsonEndArray(session.json);
  if (allWalked && !Interrupted()) WarnUnmatched(session, names);
  for (std::size_t unused = volumeCursor; allWalked && unused < options.volumes.size(); ++unused) {
    ReportNote(session.console, options.volumes[unused], "not needed (--volume given for no volume)");
  }
  return walked;
}

std::uint64_t SelectedTotal(Session& session) {
  FirstArchive first = FindFirstArchive(session.options.archive, GivenOffset(session.options));
  std::uint64_t total = 0;
  std::size_t volumeCursor = 0;
  std::uint32_t offset = first.offset;
  while (first.found) {
    ArchiveRecord record;
    record.offset = offset;
    record.file = first.file;
    std::string dosPath;
    std::string error;
    if (!DosPathOfFile(session.drives, first.file, dosPath, error)) break;
    WalkContext walk = WalkOf(session, record, volumeCursor, true);
    WalkArchive(walk, dosPath);
    for (const MemberRecord& member : record.members) total += member.size;
    if (session.options.hasOffset || !record.nextFollows || record.nextOffset <= offset) break;
    offset = record.nextOffset;
  }
  return total;
}

}  // namespace tools
