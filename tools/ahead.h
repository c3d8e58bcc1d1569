// tools/ahead: members decoded ahead, for test and extract with --jobs above 1. The walk reads
// a member whole into memory, a worker thread decodes it with a decoder of its own, and the
// command's action takes the decoded members in walk order on the walk's thread; at most
// `jobs` members and a bounded number of bytes are in hand at once. The walk's thread decodes a
// member itself when it needs it before any worker took it, so a busy machine never leaves it
// waiting for a thread to be scheduled. The queue is the command's, for one run; the workers
// share only its job list (under its mutex) and the decoded-byte count.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/member_decode.h"
#include "tools/walk.h"

namespace tools {

// What the command does with a decoded member (on the walk's thread, in walk order); `last` is
// the member's last block, for the verdict.
using DecodedAction = void (*)(WalkContext& walk, MemberRecord& member, const archive::BlockHeader& last,
                               const DecodedMember& decoded);

// One member's decode: queued, then run by a worker (or by the walk's thread when it gets to
// the member first), then done. The fields but `state` belong to whoever runs it.
struct DecodeJob {
  enum class State : std::uint8_t { Queued, Running, Done };
  std::vector<MemberBlock> blocks;
  std::uint32_t firstUnpackedSize = 0;
  std::size_t keep = 0;  // bytes of the output to keep
  DecodedMember result;
  State state = State::Queued;  // guarded by the queue's mutex
};

struct AheadMember {
  std::size_t index = 0;      // its place among the archive record's members
  archive::BlockHeader last;  // its last block
  std::uint64_t held = 0;     // bytes held for it (packed, and unpacked when kept)
  std::shared_ptr<DecodeJob> job;
};

struct AheadQueue {
  unsigned jobs = 1;        // members in hand at most; jobs - 1 worker threads
  bool keepOutput = false;  // extract: the decoded bytes are kept for writing
  DecodedAction action = nullptr;
  std::deque<AheadMember> pending;        // in walk order
  std::uint64_t held = 0;                 // bytes held for all of them
  std::atomic<std::uint64_t> decoded{0};  // bytes produced so far, by any thread
  std::uint64_t shown = 0;                // of those, added to the progress bar
  // Shared with the workers, under `mutex`:
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<DecodeJob>> queued;  // not yet taken, in walk order
  bool stop = false;
  std::vector<std::thread> workers;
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

}  // namespace tools
