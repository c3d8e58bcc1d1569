// tools/read: the list and test commands.
#include <cstdio>

#include "archive/status.h"
#include "tools/archives.h"
#include "tools/names.h"
#include "tools/report.h"

namespace tools {
namespace {

// Runs the list, test and extract-to-stdout commands as different callbacks over one shared
// archive walk. Listing hooks in where a whole archive record is handed over, while the other two
// hook in per member and go through PumpSelected. That function runs the member and turns its
// status into the member's state, the tally and the exit code. The session tally is the shared
// state, so the closing sentence of the test command can only be built once the walk has returned.
void CountListed(Session& session, const ArchiveRecord& archive) {
  session.tally.members += static_cast<std::uint32_t>(archive.members.size());
  PrintListing(session, archive);
}

// The member through the pumps, its bytes to stdout for extract -p; a failure reported and
// tallied. Answers whether the member is sound.
bool PumpSelected(WalkContext& walk, archive::ArchiveHandle& handle, MemberRecord& member, bool toStdout,
                  bool reportFailure) {
  Session& session = *walk.session;
  walk.sink = support::NoFile;
  walk.sinkIsStdout = toStdout;
  // Cleared for each member, since RunMember answers OutputErrorStatus whenever this is nonzero
  // and an old error would fail the next member too.
  walk.sinkError = 0;
  std::uint16_t status = RunMember(walk, handle);
  walk.sinkIsStdout = false;
  session.tally.members += 1;
  // Looked at before the status: an interrupt makes the progress callback stop the pumps, and the
  // short byte count left behind could pass for a corrupt member.
  if (Interrupted()) {
    member.state = MemberState::Failed;
    member.errorCode = 130;
    member.errorText = "Interrupted";
    return false;
  }
  if (status == 0) return true;
  bool output = status == OutputErrorStatus;
  member.state = MemberState::Failed;
  // An output failure takes its code and text from the sink, because the status then says only
  // that writing failed, not why.
  member.errorCode = output ? walk.sinkError : status;
  member.errorText = output ? walk.sinkErrorText : StatusText(status);
  session.tally.failed += 1;
  NoteExit(session.tally, output ? ExitCode::OutputError : MemberExit(status));
  if (reportFailure) ReportError(session.console, walk.archive->file, member.name, member.errorText, member.errorCode);
  return false;
}

// test: each selected member through the pumps, nothing written.
void TestMember(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader&, MemberRecord& member) {
  Session& session = *walk.session;
  ProgressMember(session.console, EscapeName(member.name));
  bool listing = !session.options.json && session.console.verbosity >= 0;
  // When the FAILED line is going to the same terminal, the separate error is held back so the
  // failure shows once. With JSON or quiet output there is no such line, so the error is reported.
  bool sound = PumpSelected(walk, handle, member, false, !(listing && session.console.sharedTerminal));
  if (Interrupted() || !listing) return;
  if (sound) return WriteResult(session.console, "OK      " + EscapeName(member.name) + "\n");
  WriteResult(session.console, "FAILED  " + EscapeName(member.name) + "  (" + member.errorText + ", " +
                                   std::to_string(member.errorCode) + ")\n");
}

// extract -p: each selected member's bytes to stdout, in walk order, and nothing else there.
void CopyMemberToStdout(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader&,
                        MemberRecord& member) {
  ProgressMember(walk.session->console, EscapeName(member.name));
  (void)PumpSelected(walk, handle, member, true, true);
}

void SayTested(Session& session) {
  if (session.options.json || session.console.verbosity < 0) return;
  const Tally& tally = session.tally;
  std::string members = std::to_string(tally.members) + (tally.members == 1 ? " member" : " members");
  if (tally.members == 0) {
    // An unreadable archive is named first, since patterns can't be blamed for members that were
    // never reached.
    const char* why = tally.unread != 0                   ? "the archive could not be read"
                      : session.options.patterns.empty() ? "the archive holds none"
                                                         : "none matches the patterns";
    return WriteStdout(std::string("No member tested: ") + why + "\n");
  }
  // With 5 members and 2 failures this gives "2 of 5 members failed". With no failures it gives
  // "All 5 members OK", but the "All" is dropped when part of an archive went unread.
  std::string summary = tally.failed != 0 ? std::to_string(tally.failed) + " of " + members + " failed"
                        : tally.unread != 0 ? members + " OK"
                                            : "All " + members + " OK";
  if (tally.unread != 0) summary += ", but the archive could not be read to its end";
  WriteStdout(summary + "\n");
}

}  // namespace

// With no member action the walk only steps through block headers, so nothing is decompressed for
// a listing.
void RunList(Session& session) { WalkAllArchives(session, nullptr, nullptr, CountListed); }

void RunExtractToStdout(Session& session) {
  if (session.console.progress.enabled) ProgressStart(session.console, SelectedTotal(session));
  WalkAllArchives(session, CopyMemberToStdout, nullptr, nullptr);
  ProgressFinish(session.console);
}

void RunTest(Session& session) {
  // The total has to be known before the first member advances the progress, and is worked out
  // only if progress is shown.
  if (session.console.progress.enabled) ProgressStart(session.console, SelectedTotal(session));
  WalkAllArchives(session, TestMember, nullptr, nullptr);
  ProgressFinish(session.console);
  SayTested(session);
}

}  // namespace tools
