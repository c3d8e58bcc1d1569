// tools/ahead: the queue of members decoded ahead on worker threads.
#include "tools/ahead.h"

#include <chrono>
#include <vector>

namespace tools {
namespace {

constexpr std::uint64_t HeldMemberLimit = 16u << 20;  // bytes held for one member at most
constexpr std::uint64_t HeldLimit = 64u << 20;        // bytes held at once (one larger member alone)

// Moves the bar on by what the workers produced since it last moved.
void ShowDecoded(Console& console, AheadQueue& queue) {
  const std::uint64_t decoded = queue.decoded.load();
  ProgressAdvance(console, decoded - queue.shown);
  queue.shown = decoded;
}

void HandOldest(WalkContext& walk, AheadQueue& queue) {
  AheadMember next = std::move(queue.pending.front());
  queue.pending.pop_front();
  queue.held -= next.held;
  Console& console = walk.session->console;
  while (next.decoded.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) ShowDecoded(console, queue);
  const DecodedMember decoded = next.decoded.get();
  ShowDecoded(console, queue);
  queue.action(walk, walk.archive->members[next.index], next.last, decoded);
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
  const std::uint32_t firstSize = first.unpackedSize;
  std::atomic<std::uint64_t>& progress = queue.decoded;
  member.decoded = std::async(std::launch::async, [blocks = std::move(blocks), firstSize, keep, &progress] {
    return DecodeMember(blocks, firstSize, keep, progress);
  });
  queue.held += held;
  queue.pending.push_back(std::move(member));
  return true;
}

void SettleAhead(WalkContext& walk, AheadQueue& queue) {
  while (!queue.pending.empty()) HandOldest(walk, queue);
}

}  // namespace tools
