// arcv/reading/file_walk: walking every archive of the file a reading command names.
#include "arcv/reading/file_walk.h"

#include <algorithm>

#include "archive/matching.h"
#include "archive/status.h"
#include "arcv/reading/drives.h"
#include "arcv/reading/locate.h"
#include "arcv/terminal/member_names.h"
#include "arcv/terminal/report.h"
#include "arcv/reading/stdin_spool.h"

namespace arcv {
namespace {

std::optional<std::uint32_t> GivenOffset(const Options& options) {
  if (!options.hasOffset) return std::nullopt;
  return options.offset;
}

void ReportFound(Session& session, const FirstArchive& first) {
  if (first.elsewhere) {
    ReportNote(session.console, ShownPath(session, first.file),
               "the configuration block's archive offset " + std::to_string(first.offset) +
                   " holds no sound archive, so SETUP cannot install this package; an archive stands at offset " +
                   std::to_string(*first.elsewhere) + ", which SETUP does not read");
  } else if (first.how == FoundBy::Search) {
    ReportNote(session.console, ShownPath(session, first.file),
               "archive found at offset " + std::to_string(first.offset));
  } else if (first.how == FoundBy::ExternalArchive) {
    ReportNote(session.console, session.options.archive, "setup package; its archive is " + first.file);
  }
}

void JsonUnfound(Session& session, const FirstArchive& first) {
  ArchiveRecord record;
  record.file = ShownPath(session, first.file);
  record.status = first.code;
  JsonArchive(session.json, record);
}

// Notes which patterns the member's name matches.
void NoteMatches(const Options& options, std::vector<bool>& matched, const std::string& name) {
  matched.resize(options.patterns.size(), false);
  for (std::size_t i = 0; i < options.patterns.size(); ++i) {
    if (matched[i]) continue;
    std::string bytes;
    if (!Utf8ToCp1252(options.patterns[i], bytes)) bytes = options.patterns[i];
    matched[i] = archive::NameMatches(name.c_str(), bytes.c_str());
  }
}

// A member of a walk is final: its patterns noted, its JSON object held for the archive's, and
// the command's own line.
void TellWalked(WalkContext& walk, const MemberRecord& member) {
  Session& session = *walk.config.session;
  NoteMatches(session.options, walk.config.archive->patternMatched, member.name);
  if (session.options.json) JsonMember(walk.config.archive->toldJson, member);
  if (walk.callbacks.listed != nullptr) walk.callbacks.listed(walk, member);
}

void CountOnly(WalkContext&, const MemberRecord&) {}

// A pattern that selected nothing is worth a warning: DOS's '*' (names without an extension)
// surprises people who mean '*.*'.
void WarnUnmatched(Session& session, const std::vector<bool>& matched) {
  for (std::size_t i = 0; i < session.options.patterns.size(); ++i) {
    const std::string& pattern = session.options.patterns[i];
    if (i < matched.size() && matched[i]) continue;
    std::string hint = pattern.find('.') == std::string::npos ? " (a pattern without a dot matches only names "
                                                                "without an extension; '*.*' matches every name)"
                                                              : "";
    const char* left = session.options.excludes.empty() ? "" : "left in by --exclude ";
    ReportWarning(session.console, session.options.archive, {},
                  std::string("no member ") + left + "matches '" + pattern + "'" + hint);
    NoteExit(session.tally, ExitCode::Warnings);
  }
}

// The walk of one archive; a silent one never asks for a volume and says nothing.
WalkContext WalkOf(Session& session, ArchiveRecord& record, std::size_t& volumeCursor, bool silent) {
  WalkContext walk;
  JsonBeginHeld(record.toldJson);
  walk.callbacks.told = TellWalked;
  walk.config.session = &session;
  walk.config.archive = &record;
  walk.config.volumeCursor = &volumeCursor;
  walk.config.mayAsk = !silent;
  walk.config.silent = silent;
  walk.config.blockByBlock = session.options.exact;
  return walk;
}

// What the walks of one file add up to, kept for the report at their end.
struct WalkTotals {
  std::size_t walked = 0;
  std::size_t volumeCursor = 0;  // the next --volume to hand out
  bool anyMember = false;        // a member was selected in an archive so far
  bool allWalked = false;        // every archive was read to its end
  std::vector<bool> matched;     // per pattern: a selected member's name matched it
};

// The start of the report: the JSON array, and how the first archive was found or why not.
void ReportStart(Session& session, const FirstArchive& first) {
  if (session.options.json) {
    JsonKey(session.json, "archives");
    JsonBeginArray(session.json);
  }
  if (first.found) return ReportFound(session, first);
  ReportError(session.console, session.options.archive, {}, first.error, first.code);
  NoteExit(session.tally, ExitCode::ArchiveUnusable);
  session.tally.unread += 1;
  if (session.options.json) JsonUnfound(session, first);
}

// One archive's walk told: the command's own report, the walk's end (unless the member it cut
// off said so), the tally and the JSON object.
void ReportArchive(Session& session, ArchiveRecord& record, WalkTotals& totals, ArchiveDone done, bool describing) {
  totals.walked += 1;
  totals.anyMember = totals.anyMember || MemberCount(record) != 0;
  totals.allWalked = totals.allWalked && record.status == 0;
  for (const MemberRecord& member : record.members) NoteMatches(session.options, totals.matched, member.name);
  totals.matched.resize(std::max(totals.matched.size(), record.patternMatched.size()), false);
  for (std::size_t i = 0; i < record.patternMatched.size(); ++i) {
    if (record.patternMatched[i]) totals.matched[i] = true;
  }
  if (done != nullptr) done(session, record);
  if (record.status != 0 && !(describing && record.status == archive::ErrDiskAccess)) {
    std::string text = StatusText(record.status);
    if (record.offset != 0) text = "archive at offset " + std::to_string(record.offset) + ": " + text;
    if (record.endsInsideData) text = "the archive ends inside this member's data: " + text;
    if (!record.endReported) ReportError(session.console, record.file, record.brokenMember, text, record.status);
    NoteExit(session.tally, WalkExit(record.status, totals.anyMember));
    session.tally.unread += 1;
  }
  if (session.options.json) JsonArchive(session.json, record);
}

void ReportUnreachable(Session& session, const std::string& file, const std::string& error) {
  ReportError(session.console, file, {}, error, 5);
  NoteExit(session.tally, ExitCode::ArchiveUnusable);
  session.tally.unread += 1;
}

// The end of the report: the JSON array closed, patterns that matched nothing, --volume paths
// no walk needed.
void ReportEnd(Session& session, const WalkTotals& totals) {
  const Options& options = session.options;
  if (options.json) JsonEndArray(session.json);
  if (!totals.allWalked) return;
  if (!Interrupted()) WarnUnmatched(session, totals.matched);
  for (std::size_t unused = totals.volumeCursor; unused < options.volumes.size(); ++unused) {
    ReportNote(session.console, options.volumes[unused], "not needed (--volume given for no volume)");
  }
}

}  // namespace

std::size_t WalkAllArchives(Session& session, MemberAction action, void* actionData, ArchiveDone done, bool describing,
                            void (*settle)(WalkContext& walk), MemberTold listed) {
  const Options& options = session.options;
  FirstArchive first = FindFirstArchive(ArchivePath(session), GivenOffset(options));
  ReportStart(session, first);
  WalkTotals totals;
  totals.allWalked = first.found;
  std::uint32_t offset = first.offset;
  while (first.found && !Interrupted()) {
    ArchiveRecord record;
    record.file = ShownPath(session, first.file);
    record.offset = offset;
    std::string dosPath;
    std::string error;
    if (!DosPathOfFile(session.drives, first.file, dosPath, error)) {
      ReportUnreachable(session, record.file, error);
      break;
    }
    WalkContext walk = WalkOf(session, record, totals.volumeCursor, describing);
    walk.callbacks.action = action;
    walk.callbacks.actionData = actionData;
    walk.callbacks.settle = settle;
    walk.callbacks.listed = listed;
    WalkArchive(walk, dosPath);
    ReportArchive(session, record, totals, done, describing);
    // Every archive that follows in the same file, unless --offset named one.
    if (options.hasOffset || !record.nextFollows || record.nextOffset <= offset) break;
    offset = record.nextOffset;
  }
  // info shows the archive that stands where the block does not point, marked as such.
  if (describing && first.elsewhere && !Interrupted()) {
    ArchiveRecord record;
    record.file = ShownPath(session, first.file);
    record.offset = *first.elsewhere;
    record.notReadBySetup = true;
    std::string dosPath;
    std::string error;
    if (DosPathOfFile(session.drives, first.file, dosPath, error)) {
      WalkContext walk = WalkOf(session, record, totals.volumeCursor, describing);
      walk.callbacks.listed = listed;
      WalkArchive(walk, dosPath);
      ReportArchive(session, record, totals, done, describing);
    }
  }
  ReportEnd(session, totals);
  return totals.walked;
}

std::uint64_t SelectedTotal(Session& session) {
  FirstArchive first = FindFirstArchive(ArchivePath(session), GivenOffset(session.options));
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
    walk.config.blockByBlock = false;  // members, not every block --exact may walk, add up to the total
    walk.callbacks.told = CountOnly;
    WalkArchive(walk, dosPath);
    total += MemberSizes(record);
    if (session.options.hasOffset || !record.nextFollows || record.nextOffset <= offset) break;
    offset = record.nextOffset;
  }
  return total;
}

}  // namespace arcv
