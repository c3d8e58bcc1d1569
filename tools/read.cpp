// tools/read: the list and test commands.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <vector>

#include "archive/extract.h"
#include "archive/status.h"
#include "tools/archive_builder.h"
#include "tools/archives.h"
#include "tools/member_decode.h"
#include "tools/names.h"
#include "tools/report.h"

namespace tools {
namespace {

void CountListed(Session& session, const ArchiveRecord& archive) {
  session.tally.members += static_cast<std::uint32_t>(archive.members.size());
  PrintListing(session, archive);
}

// A member's status told: tallied, a failure recorded and (unless a result line says it)
// reported on stderr. Answers whether the member is sound.
bool TellMember(WalkContext& walk, MemberRecord& member, std::uint16_t status, bool reportFailure) {
  Session& session = *walk.session;
  session.tally.members += 1;
  if (Interrupted()) {
    member.state = MemberState::Failed;
    member.errorCode = 130;
    member.errorText = "Interrupted";
    return false;
  }
  if (status == 0) return true;
  bool output = status == OutputErrorStatus;
  member.state = MemberState::Failed;
  member.errorCode = output ? walk.sinkError : status;
  member.errorText = output ? walk.sinkErrorText : StatusText(status);
  session.tally.failed += 1;
  NoteExit(session.tally, output ? ExitCode::OutputError : MemberExit(status));
  if (reportFailure) ReportError(session.console, walk.archive->file, member.name, member.errorText, member.errorCode);
  return false;
}

// The member through the pumps, its bytes to stdout for extract -p; then told.
bool PumpSelected(WalkContext& walk, archive::ArchiveHandle& handle, MemberRecord& member, bool toStdout,
                  bool reportFailure) {
  walk.sink = support::NoFile;
  walk.sinkIsStdout = toStdout;
  walk.sinkError = 0;
  std::uint16_t status = RunMember(walk, handle);
  walk.sinkIsStdout = false;
  return TellMember(walk, member, status, reportFailure);
}

bool ListsTested(const Session& session) { return !session.options.json && session.console.verbosity >= 0; }

// test's result line: OK, or FAILED with the text and code.
void ListTested(Session& session, const MemberRecord& member, bool sound) {
  if (Interrupted() || !ListsTested(session)) return;
  if (sound) return WriteResult(session.console, "OK      " + EscapeName(member.name) + "\n");
  WriteResult(session.console, "FAILED  " + EscapeName(member.name) + "  (" + member.errorText + ", " +
                                   std::to_string(member.errorCode) + ")\n");
}

// test: each selected member through the pumps, nothing written.
void TestMember(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader&, MemberRecord& member) {
  Session& session = *walk.session;
  ProgressMember(session.console, EscapeName(member.name));
  bool reportFailure = !(ListsTested(session) && session.console.sharedTerminal);
  ListTested(session, member, PumpSelected(walk, handle, member, false, reportFailure));
}

// test --jobs: members read whole into memory are decoded by worker threads, several at once,
// and told in walk order; a member too large to hold, or one that does not lie whole in the
// volume, is tested in place as by TestMember once those before it are told.
constexpr std::uint64_t HeldMemberLimit = 16u << 20;  // packed bytes of one member held
constexpr std::uint64_t HeldLimit = 64u << 20;        // packed bytes held at once

struct PendingMember {
  std::size_t index = 0;              // its place among the archive record's members
  archive::BlockHeader last;          // its last block, for the verdict
  std::uint64_t packed = 0;           // packed bytes held for it
  std::future<DecodedMember> decoded;
};

struct TestQueue {
  unsigned jobs = 1;
  std::deque<PendingMember> pending;  // in walk order
  std::uint64_t held = 0;
  std::atomic<std::uint64_t> decoded{0};  // bytes the workers produced so far
  std::uint64_t shown = 0;                // of those, added to the progress bar
};

// Moves the bar on by what the workers produced since it last moved.
void ShowDecoded(Console& console, TestQueue& queue) {
  const std::uint64_t decoded = queue.decoded.load();
  ProgressAdvance(console, decoded - queue.shown);
  queue.shown = decoded;
}

void TellOldest(WalkContext& walk, TestQueue& queue) {
  PendingMember next = std::move(queue.pending.front());
  queue.pending.pop_front();
  queue.held -= next.packed;
  Session& session = *walk.session;
  // The bar moves while the member is decoded, as it moves while a member is pumped.
  while (next.decoded.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    ShowDecoded(session.console, queue);
  }
  const DecodedMember decoded = next.decoded.get();
  ShowDecoded(session.console, queue);
  MemberRecord& member = walk.archive->members[next.index];
  archive::MemberOutcome outcome;
  outcome.produced = decoded.produced;
  outcome.crc = decoded.crc;
  walk.sinkError = 0;
  bool reportFailure = !(ListsTested(session) && session.console.sharedTerminal);
  ListTested(session, member, TellMember(walk, member, archive::JudgeMember(next.last, outcome), reportFailure));
}

void SettleTests(WalkContext& walk) {
  auto& queue = *static_cast<TestQueue*>(walk.actionData);
  while (!queue.pending.empty()) TellOldest(walk, queue);
}

void TestMemberAhead(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                     MemberRecord& member) {
  auto& queue = *static_cast<TestQueue*>(walk.actionData);
  std::vector<MemberBlock> blocks;
  archive::BlockHeader last;
  if (!ReadMemberAhead(walk, handle, HeldMemberLimit, blocks, last)) {
    SettleTests(walk);
    return TestMember(walk, handle, first, member);
  }
  ProgressMember(walk.session->console, EscapeName(member.name));
  while (!queue.pending.empty() && (queue.pending.size() >= queue.jobs || queue.held + member.packedSize > HeldLimit)) {
    TellOldest(walk, queue);
  }
  PendingMember pending;
  pending.index = walk.archive->members.size();  // the walk adds the member once this returns
  pending.last = last;
  pending.packed = member.packedSize;
  const std::uint32_t firstSize = first.unpackedSize;
  std::atomic<std::uint64_t>& progress = queue.decoded;
  pending.decoded = std::async(std::launch::async, [held = std::move(blocks), firstSize, &progress] {
    return DecodeMember(held, firstSize, progress);
  });
  queue.held += pending.packed;
  queue.pending.push_back(std::move(pending));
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
    const char* why = tally.unread != 0                   ? "the archive could not be read"
                      : session.options.patterns.empty() ? "the archive holds none"
                                                         : "none matches the patterns";
    return WriteStdout(std::string("No member tested: ") + why + "\n");
  }
  std::string summary = tally.failed != 0 ? std::to_string(tally.failed) + " of " + members + " failed"
                        : tally.unread != 0 ? members + " OK"
                                            : "All " + members + " OK";
  if (tally.unread != 0) summary += ", but the archive could not be read to its end";
  WriteStdout(summary + "\n");
}

}  // namespace

void RunList(Session& session) { WalkAllArchives(session, nullptr, nullptr, CountListed); }

void RunExtractToStdout(Session& session) {
  if (session.console.progress.enabled) ProgressStart(session.console, SelectedTotal(session));
  WalkAllArchives(session, CopyMemberToStdout, nullptr, nullptr);
  ProgressFinish(session.console);
}

void RunTest(Session& session) {
  if (session.console.progress.enabled) ProgressStart(session.console, SelectedTotal(session));
  TestQueue queue;
  queue.jobs = WorkerCount(session.options);
  if (queue.jobs > 1) WalkAllArchives(session, TestMemberAhead, &queue, nullptr, false, SettleTests);
  else WalkAllArchives(session, TestMember, nullptr, nullptr);
  ProgressFinish(session.console);
  SayTested(session);
}

}  // namespace tools
