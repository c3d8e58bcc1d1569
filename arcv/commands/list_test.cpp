// arcv/commands/list_test: the list and test commands.
#include <cstdio>

#include "archive/extract.h"
#include "archive/status.h"
#include "arcv/reading/decode_ahead.h"
#include "arcv/cli/options.h"
#include "arcv/reading/file_walk.h"
#include "arcv/terminal/member_names.h"
#include "arcv/terminal/report.h"

namespace arcv {
namespace {

// Adds the archive's whole member count at once, since listing never goes through TellMember,
// which counts members one by one for test and extract -p.
void CountListed(Session& session, ArchiveRecord& archive) {
  session.tally.members += static_cast<std::uint32_t>(MemberCount(archive));
  PrintListing(session, archive);
}

// A member's status told: tallied, a failure recorded and (unless a result line says it)
// reported on stderr. Answers whether the member is sound.
bool TellMember(WalkContext& walk, MemberRecord& member, std::uint16_t status, bool reportFailure) {
  Session& session = *walk.config.session;
  session.tally.members += 1;
  // OutputErrorStatus is only a marker: the real code and text of a failed write are in
  // walk.output, and are taken from there below.
  bool output = status == OutputErrorStatus;
  // Checked before the status, so a member that came through with status 0 is still marked failed
  // once a stop was asked for. It counts in members but not in failed, and nothing is reported
  // here. A write failure passes on and is told in full.
  if (Interrupted() && !output) {
    member.state = MemberState::Failed;
    member.errorCode = StopCode();
    member.errorText = StopText();
    return false;
  }
  if (status == 0) return true;
  member.state = MemberState::Failed;
  member.errorCode = output ? walk.output.error : status;
  member.errorText = output ? walk.output.errorText : StatusText(status);
  session.tally.failed += 1;
  NoteExit(session.tally, output ? ExitCode::OutputError : MemberExit(status));
  if (reportFailure)
    ReportError(session.console, walk.config.archive->file, MemberPart(member.name), member.errorText,
                member.errorCode);
  if (output && StdoutFailure() != 0) session.stdoutFailureReported = true;
  return false;
}

// The member through the pumps, its bytes to stdout for extract -p; then told.
bool PumpSelected(WalkContext& walk, archive::ArchiveHandle& handle, MemberRecord& member, bool toStdout,
                  bool reportFailure) {
  // With no file and toStdout false the member is decoded but its bytes go nowhere, which is how
  // test uses this.
  walk.output.file = support::NoFile;
  walk.output.toStdout = toStdout;
  // walk.output is shared by the members of a walk, so an earlier member's error must not be left
  // for this one.
  walk.output.error = 0;
  std::uint16_t status = RunMember(walk, handle);
  // Cleared again because TellDecoded resets the file and the error but not this flag.
  walk.output.toStdout = false;
  return TellMember(walk, member, status, reportFailure);
}

// RunTest's summary in SayTested is held back under the same conditions: JSON output or a negative
// verbosity.
bool ListsTested(const Session& session) { return !session.options.json && session.console.verbosity >= 0; }

// test's result line: OK, or FAILED with the text and code.
void ListTested(Session& session, const MemberRecord& member, bool sound) {
  // After a stop TellMember answers false for a member that may be undamaged, so no FAILED line is
  // printed for it.
  if (Interrupted() || !ListsTested(session)) return;
  if (sound) return WriteResult(session.console, "OK      " + EscapeName(member.name) + "\n");
  WriteResult(session.console, "FAILED  " + EscapeName(MemberPart(member.name)) + "  (" + member.errorText + ", " +
                                   std::to_string(member.errorCode) + ")\n");
}

// test: each selected member through the pumps, nothing written.
void TestMember(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader&, MemberRecord& member) {
  Session& session = *walk.config.session;
  ProgressMember(session.console, EscapeName(member.name));
  // When a result line will show the failure on the same terminal, the stderr report would say it
  // twice. With JSON or quiet output there is no result line, so the report stays on.
  bool reportFailure = !(ListsTested(session) && session.console.sharedTerminal);
  // PumpSelected runs first and fills in the member's errorText and errorCode, which the FAILED
  // line then prints.
  ListTested(session, member, PumpSelected(walk, handle, member, false, reportFailure));
}

// test --jobs: a member decoded ahead, told in walk order.
void TellDecoded(WalkContext& walk, MemberRecord& member, const archive::BlockHeader& last,
                 const DecodedMember& decoded) {
  Session& session = *walk.config.session;
  walk.output.file = support::NoFile;
  walk.output.error = 0;
  bool reportFailure = !(ListsTested(session) && session.console.sharedTerminal);
  ListTested(session, member, TellMember(walk, member, RunDecodedMember(walk, last, decoded), reportFailure));
}

// The cast holds because RunTest hands over its AheadQueue together with this callback; any other
// action data here would be misread.
void SettleTests(WalkContext& walk) { SettleAhead(walk, *static_cast<AheadQueue*>(walk.callbacks.actionData)); }

// test --jobs: each member decoded ahead when it can be, else tested in place.
void TestMemberAhead(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                     MemberRecord& member) {
  // A refused member goes to TestMember, which shows the progress itself; a queued one gets its
  // result later, through TellDecoded.
  if (!QueueAhead(walk, handle, first, *static_cast<AheadQueue*>(walk.callbacks.actionData))) {
    return TestMember(walk, handle, first, member);
  }
  ProgressMember(walk.config.session->console, EscapeName(member.name));
}

// extract -p: each selected member's bytes to stdout, in walk order, and nothing else there.
void CopyMemberToStdout(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader&,
                        MemberRecord& member) {
  // PumpSelected's answer is dropped below: TellMember has by then tallied the failure and, as no
  // result line is printed here, reported it on stderr.
  ProgressMember(walk.config.session->console, EscapeName(member.name));
  (void)PumpSelected(walk, handle, member, true, true);
}

void SayTested(Session& session) {
  if (session.options.json || session.console.verbosity < 0) return;
  const Tally& tally = session.tally;
  std::string members = std::to_string(tally.members) + (tally.members == 1 ? " member" : " members");
  // Returns early, as zero members with zero failures would otherwise read "All 0 members OK".
  if (tally.members == 0) {
    // An unreadable archive is named first, since it leaves open whether the patterns would have
    // matched.
    const char* why = tally.unread != 0                  ? "the archive could not be read"
                      : session.options.patterns.empty() ? "the archive holds none"
                                                         : "none matches the patterns";
    return WriteStdout(std::string("No member tested: ") + why + "\n");
  }
  // With 5 members: 2 failed gives "2 of 5 members failed"; none failed gives "All 5 members OK".
  // "All" is left out when part of the archive went unread, and the next step adds why.
  std::string summary = tally.failed != 0   ? std::to_string(tally.failed) + " of " + members + " failed"
                        : tally.unread != 0 ? members + " OK"
                                            : "All " + members + " OK";
  if (tally.unread != 0) summary += ", but the archive could not be read to its end";
  WriteStdout(summary + "\n");
}

}  // namespace

void RunList(Session& session) { WalkAllArchives(session, nullptr, nullptr, CountListed, false, nullptr, ListMember); }

void RunExtractToStdout(Session& session) {
  if (session.console.progress.enabled) ProgressStart(session.console, SelectedTotal(session));
  WalkAllArchives(session, CopyMemberToStdout, nullptr, nullptr);
  ProgressFinish(session.console);
}

void RunTest(Session& session) {
  if (session.console.progress.enabled) ProgressStart(session.console, SelectedTotal(session));
  AheadQueue queue;
  queue.jobs = WorkerCount(session.options);
  // Set before the walk, as this is what tells each member decoded ahead.
  queue.action = TellDecoded;
  if (queue.jobs > 1) WalkAllArchives(session, TestMemberAhead, &queue, nullptr, false, SettleTests);
  else WalkAllArchives(session, TestMember, nullptr, nullptr);
  // The queue is a local whose address the walk was given, so it is stopped before it goes out of
  // scope; with one job it was never handed over.
  StopAhead(queue);
  // Progress ends before the summary is written, so the two don't mix.
  ProgressFinish(session.console);
  SayTested(session);
}

}  // namespace arcv
