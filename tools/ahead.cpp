// tools/ahead: the queue of members decoded ahead on worker threads.
#include "tools/ahead.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace tools {
namespace {

constexpr std::uint64_t HeldMemberLimit = 16u << 20;  // bytes held for one member at most
constexpr std::uint64_t HeldLimit = 64u << 20;        // bytes held at once (the oldest handed on first)

// Moves the bar on by what the workers produced since it last moved.
void ShowDecoded(Console& console, AheadQueue& queue) {
  const std::uint64_t decoded = queue.decoded.load();
  ProgressAdvance(console, decoded - queue.shown);
  queue.shown = decoded;
}

void Run(DecodeJob& job, AheadQueue& queue) {
  job.result = DecodeMember(job.blocks, job.firstUnpackedSize, job.keep, queue.decoded);
  job.blocks.clear();
}

void Work(AheadQueue& queue) {
  std::unique_lock lock(queue.mutex);
  for (;;) {
    queue.changed.wait(lock, [&] { return queue.stop || !queue.queued.empty(); });
    if (queue.stop) return;
    std::shared_ptr<DecodeJob> job = queue.queued.front();
    queue.queued.pop_front();
    job->state = DecodeJob::State::Running;
    lock.unlock();
    Run(*job, queue);
    lock.lock();
    job->state = DecodeJob::State::Done;
    queue.changed.notify_all();
  }
}

// The oldest member's decode, run here when no worker has taken it yet, else waited for.
void Complete(WalkContext& walk, AheadQueue& queue, DecodeJob& job) {
  std::unique_lock lock(queue.mutex);
  if (job.state == DecodeJob::State::Queued) {
    // Workers take jobs in walk order, so the oldest member's job is the first one queued.
    auto queued = std::find_if(queue.queued.begin(), queue.queued.end(),
                               [&job](const std::shared_ptr<DecodeJob>& each) { return each.get() == &job; });
    if (queued != queue.queued.end()) queue.queued.erase(queued);
    job.state = DecodeJob::State::Running;
    lock.unlock();
    Run(job, queue);
    lock.lock();
    job.state = DecodeJob::State::Done;
    return;
  }
  while (job.state != DecodeJob::State::Done) {
    queue.changed.wait_for(lock, std::chrono::milliseconds(50));
    lock.unlock();
    ShowDecoded(walk.session->console, queue);
    lock.lock();
  }
}

void HandOldest(WalkContext& walk, AheadQueue& queue) {
  AheadMember next = std::move(queue.pending.front());
  queue.pending.pop_front();
  queue.held -= next.held;
  Complete(walk, queue, *next.job);
  ShowDecoded(walk.session->console, queue);
  queue.action(walk, walk.archive->members[next.index], next.last, next.job->result);
}

}  // namespace

bool QueueAhead(WalkContext& walk, archive::ArchiveHandle& handle, const archive::BlockHeader& first,
                AheadQueue& queue) {
  std::vector<MemberBlock> blocks;
  archive::BlockHeader last;
  const std::uint64_t unpackedLimit = queue.keepOutput ? HeldMemberLimit : ~std::uint64_t{0};
  if (!ReadMemberAhead(walk, handle, HeldMemberLimit, unpackedLimit, blocks, last)) {
    SettleAhead(walk, queue);
    return false;
  }
  std::uint64_t held = 0;
  for (const MemberBlock& block : blocks) held += block.packed.size();
  const std::size_t keep = queue.keepOutput ? last.unpackedSize : 0;
  held += keep;
  while (!queue.pending.empty() && (queue.pending.size() >= queue.jobs || queue.held + held > HeldLimit)) {
    HandOldest(walk, queue);
  }
  AheadMember member;
  member.index = walk.archive->members.size();  // the walk adds the member once its action returns
  member.last = last;
  member.held = held;
  member.job = std::make_shared<DecodeJob>();
  member.job->blocks = std::move(blocks);
  member.job->firstUnpackedSize = first.unpackedSize;
  member.job->keep = keep;
  {
    const std::lock_guard lock(queue.mutex);
    if (queue.workers.empty()) {
      for (unsigned worker = 1; worker < queue.jobs; ++worker) queue.workers.emplace_back(Work, std::ref(queue));
    }
    queue.queued.push_back(member.job);
  }
  queue.changed.notify_all();
  queue.held += held;
  queue.pending.push_back(std::move(member));
  return true;
}

void SettleAhead(WalkContext& walk, AheadQueue& queue) {
  while (!queue.pending.empty()) HandOldest(walk, queue);
}

void StopAhead(AheadQueue& queue) {
  {
    const std::lock_guard lock(queue.mutex);
    queue.stop = true;
  }
  queue.changed.notify_all();
  for (std::thread& worker : queue.workers) worker.join();
  queue.workers.clear();
}

}  // namespace tools
