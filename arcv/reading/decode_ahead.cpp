// arcv/reading/decode_ahead: the queue of members decoded ahead on worker threads, in batches.
#include "arcv/reading/decode_ahead.h"

#include <chrono>
#include <vector>

namespace arcv {
namespace {

constexpr std::uint64_t HeldMemberLimit = 16u << 20;  // bytes held for one member at most
constexpr std::uint64_t HeldLimit = 64u << 20;        // bytes held at once (the oldest handed on first)
constexpr std::size_t InHandLimit = 16384;            // members held at once
// A batch is closed once its work (bytes produced, plus a start-up cost per member) reaches
// this: about a millisecond of decoding, against a few microseconds for a hand-off.
constexpr std::uint64_t BatchWork = 256u << 10;
constexpr std::uint64_t MemberStartWork = 4u << 10;
constexpr auto ProgressInterval = std::chrono::milliseconds(50);  // the bar moves while the walk waits

using State = DecodeBatch::State;

// Moves the bar on by what the decoders produced since it last moved.
void ShowDecoded(Console& console, AheadQueue& queue) {
  const std::uint64_t decoded = queue.decoded.load();
  ProgressAdvance(console, decoded - queue.shown);
  queue.shown = decoded;
}

// Decodes the batch's members; after an interrupt the rest are left undecoded (the action
// tells them as interrupted).
void RunBatch(DecodeBatch& batch, AheadQueue& queue, DecodeScratch& scratch) {
  for (AheadMember& member : batch.members) {
    if (Interrupted()) break;
    member.result = DecodeMember(member.blocks, member.firstUnpackedSize, member.keep, queue.decoded, scratch);
    member.blocks = {};
  }
}

// A worker: takes queued batches in walk order and decodes them until stopped.
void DecodeQueuedBatches(AheadQueue& queue) {
  auto scratch = std::make_unique<DecodeScratch>();
  std::unique_lock lock(queue.pool.mutex);
  for (;;) {
    while (!queue.pool.stop && queue.queued.empty()) {
      ++queue.idle;
      queue.pool.forWorkers.wait(lock);
      --queue.idle;
    }
    if (queue.pool.stop) return;
    DecodeBatch* batch = queue.queued.front();
    queue.queued.pop_front();
    batch->state.store(State::Running, std::memory_order_relaxed);
    lock.unlock();
    RunBatch(*batch, queue, *scratch);
    batch->state.store(State::Done, std::memory_order_release);
    lock.lock();
    if (queue.walkWaiting) queue.forWalk.notify_one();
  }
}

// Hands the open batch to the workers, starting one more when none is idle. A worker that
// cannot be started leaves the batch to the walk's thread, which runs what is queued while it
// waits.
void Submit(AheadQueue& queue, DecodeBatch& batch) {
  bool wake = false;
  {
    const std::lock_guard lock(queue.pool.mutex);
    batch.state.store(State::Queued, std::memory_order_relaxed);
    queue.queued.push_back(&batch);
    wake = queue.idle > 0;
    if (!wake && queue.pool.threads.size() + 1 < queue.jobs) {
      // Not asked again in this run: the host gives no more threads.
      if (StartWorkers(queue.pool, 1, [&queue] { DecodeQueuedBatches(queue); }) == 0) {
        queue.jobs = static_cast<unsigned>(queue.pool.threads.size() + 1);
      }
    }
  }
  if (wake) queue.pool.forWorkers.notify_one();
}

// Runs a batch on the walk's thread.
void RunHere(AheadQueue& queue, DecodeBatch& batch) {
  if (!queue.scratch) queue.scratch = std::make_unique<DecodeScratch>();
  RunBatch(batch, queue, *queue.scratch);
  batch.state.store(State::Done, std::memory_order_release);
}

// Waits until the batch is done: it is run here when no worker has taken it yet, and while a
// worker runs it the walk's thread runs the batches queued after it.
void Complete(WalkContext& walk, AheadQueue& queue, DecodeBatch& batch) {
  if (batch.state.load(std::memory_order_acquire) == State::Open) return RunHere(queue, batch);
  std::unique_lock lock(queue.pool.mutex);
  while (batch.state.load(std::memory_order_acquire) != State::Done) {
    if (!queue.queued.empty()) {
      // Batches are queued and taken in walk order: an unstarted `batch` is the first one.
      DecodeBatch* next = queue.queued.front();
      queue.queued.pop_front();
      next->state.store(State::Running, std::memory_order_relaxed);
      lock.unlock();
      RunHere(queue, *next);
      ShowDecoded(walk.config.session->console, queue);
      lock.lock();
      continue;
    }
    queue.walkWaiting = true;
    queue.forWalk.wait_for(lock, ProgressInterval);
    queue.walkWaiting = false;
    lock.unlock();
    ShowDecoded(walk.config.session->console, queue);
    lock.lock();
  }
}

// Hands the oldest member in hand to the action, waiting for its decode when `wait`; false when
// it is not decoded yet and not waited for.
bool HandOldest(WalkContext& walk, AheadQueue& queue, bool wait) {
  DecodeBatch& batch = *queue.pending.front();
  if (batch.state.load(std::memory_order_acquire) != State::Done) {
    if (!wait) return false;
    Complete(walk, queue, batch);
  }
  AheadMember& member = batch.members[queue.handed++];
  queue.held -= member.held;
  queue.inHand -= 1;
  ShowDecoded(walk.config.session->console, queue);
  ArchiveRecord& archive = *walk.config.archive;
  MemberRecord& record = archive.members[static_cast<std::size_t>(member.index - archive.told)];
  queue.action(walk, record, member.last, member.result);
  record.inHand = false;
  member.result = {};  // its bytes are written: the memory goes back now
  if (queue.handed == batch.members.size()) {
    queue.pending.pop_front();
    queue.handed = 0;
  }
  TellFinalMembers(walk);
  return true;
}

}  // namespace

bool QueueAhead(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                AheadQueue& queue) {
  AheadMember member;
  const std::uint64_t unpackedLimit = queue.keepOutput ? HeldMemberLimit : ~std::uint64_t{0};
  if (!ReadMemberAhead(walk, handle, HeldMemberLimit, unpackedLimit, member.blocks, member.last)) {
    SettleAhead(walk, queue);
    return false;
  }
  // The walk adds the member's record once its action returns; it stays until handed on.
  member.index = MemberCount(*walk.config.archive);
  walk.state.member->inHand = true;
  member.firstUnpackedSize = first.unpackedSize;
  member.keep = queue.keepOutput ? member.last.unpackedSize : 0;
  member.held = member.keep + sizeof(AheadMember);
  for (const MemberBlock& block : member.blocks) member.held += block.packed.size();
  // Room first: the oldest members are handed on (their decodes waited for) until this fits.
  while (queue.inHand > 0 && (queue.inHand >= InHandLimit || queue.held + member.held > HeldLimit)) {
    (void)HandOldest(walk, queue, true);
  }
  // What is decoded already goes on now, so that writing it overlaps the decodes. (Not this
  // member: the walk adds its record only once this returns.)
  while (queue.inHand > 0 && HandOldest(walk, queue, false)) {
  }
  if (queue.pending.empty() || queue.pending.back()->state.load(std::memory_order_relaxed) != State::Open) {
    queue.pending.push_back(std::make_unique<DecodeBatch>());
  }
  DecodeBatch& batch = *queue.pending.back();
  batch.work += member.last.unpackedSize + MemberStartWork;
  queue.held += member.held;
  queue.inHand += 1;
  batch.members.push_back(std::move(member));
  if (batch.work >= BatchWork) Submit(queue, batch);
  return true;
}

void SettleAhead(WalkContext& walk, AheadQueue& queue) {
  // The open batch goes to the workers too, unless it is the only one left: then this thread
  // runs it.
  if (queue.pending.size() > 1 && queue.pending.back()->state.load(std::memory_order_relaxed) == State::Open) {
    Submit(queue, *queue.pending.back());
  }
  while (!queue.pending.empty()) (void)HandOldest(walk, queue, true);
}

void StopAhead(AheadQueue& queue) { StopWorkers(queue.pool); }

}  // namespace arcv
