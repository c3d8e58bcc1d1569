// arcv/reading/decode_ahead: members decoded ahead, for test and extract with --jobs above 1. The walk reads
// a member whole into memory, worker threads decode it with decoders of their own, and the
// command's action takes the decoded members in walk order on the walk's thread. Members travel
// in batches: consecutive members are gathered until they make enough work to be worth a
// hand-off, so that a thousand small members cost a few dozen wake-ups, not thousands. What is
// in hand is bounded by bytes (packed, and unpacked when kept) and by a generous member count,
// not by the number of jobs, so one large member does not leave the other workers idle. The
// walk's thread decodes a batch itself when it needs it before any worker took it, and helps
// with queued batches while it waits, so a busy machine never leaves it waiting for a thread
// to be scheduled. The queue is the command's, for one run; the workers share only its list of
// queued batches (under its mutex), the batches' states and the decoded-byte count.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "arcv/reading/archive_walk.h"
#include "arcv/reading/member_decode.h"
#include "arcv/shared/worker_pool.h"

namespace arcv {

// What the command does with a decoded member (on the walk's thread, in walk order); `last` is
// the member's last block, for the verdict.
using DecodedAction = void (*)(WalkContext& walk, MemberRecord& member, const archive::BlockHeader& last,
                               const DecodedMember& decoded);

// One member read ahead: what its decode needs, then what the decode gave.
struct AheadMember {
  std::uint64_t index = 0;    // its place among the archive's selected members (MemberCount)
  archive::BlockHeader last;  // its last block
  std::uint32_t firstUnpackedSize = 0;
  std::size_t keep = 0;             // bytes of the output to keep
  std::uint64_t held = 0;           // bytes held for it (packed, unpacked when kept, its record)
  std::vector<MemberBlock> blocks;  // emptied once decoded
  DecodedMember result;
};

// Consecutive members decoded together by one thread. Open while the walk adds members (the
// walk's thread alone sees it), then queued, run by a worker or by the walk's thread, done.
// Once queued its members belong to whoever runs it until the state says Done.
struct DecodeBatch {
  enum class State : std::uint8_t { Open, Queued, Running, Done };
  std::vector<AheadMember> members;
  std::uint64_t work = 0;  // a measure of the decode's cost, to close the batch
  std::atomic<State> state{State::Open};
};

struct AheadQueue {
  unsigned jobs = 1;        // threads decoding at most: jobs - 1 workers and the walk's thread
  bool keepOutput = false;  // extract: the decoded bytes are kept for writing
  DecodedAction action = nullptr;
  // The walk's thread alone:
  std::deque<std::unique_ptr<DecodeBatch>> pending;  // in walk order; the last may be open
  std::size_t handed = 0;                            // members of the first batch handed on
  std::size_t inHand = 0;                            // members read and not yet handed on
  std::uint64_t held = 0;                            // bytes held for them
  std::uint64_t shown = 0;                           // decoded bytes added to the progress bar
  std::unique_ptr<DecodeScratch> scratch;            // the walk's thread's decoder
  std::atomic<std::uint64_t> decoded{0};             // bytes produced so far, by any thread
  // The workers (started as batches are queued; woken when a batch was queued, or to stop), and
  // what they share, under pool.mutex:
  WorkerPool pool;
  std::condition_variable forWalk;  // a batch is done while the walk waits for one
  std::deque<DecodeBatch*> queued;  // not yet taken, in walk order
  unsigned idle = 0;                // workers waiting for a batch
  bool walkWaiting = false;
};

// Reads the member at the current block ahead and queues its decode, first handing the oldest
// members to the action to make room. False when the member is to be run in place (too large
// to hold, or not whole in this volume): the queue has been settled first, so that the member's
// lines come after those of the members before it.
[[nodiscard]] bool QueueAhead(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                              AheadQueue& queue);

// Hands every member still in the queue to the action, in walk order; the bar moves while
// the walk's thread waits for a decode.
void SettleAhead(WalkContext& walk, AheadQueue& queue);

// Settles nothing: stops and joins the workers (after the walks, before the queue goes).
void StopAhead(AheadQueue& queue);

}  // namespace arcv
