// pack/stream_writer.cpp: symbol codes read off the adaptive tree, and the position code.
#include "pack/stream_writer.h"

#include <algorithm>
#include <utility>

namespace pack {

using decompress::NodeCount;
using decompress::RootNode;

void StartWriter(StreamWriter& writer) {
  decompress::StartTree(writer.tree);
  writer.bytes.clear();
  writer.pending = 0;
  writer.pendingCount = 0;
}

namespace {

// Moves the node in slot, just counted to count, past every successor it now outweighs: it
// trades places with the highest slot whose frequency is still below count (the rule the
// decoder's update follows; the frequencies above slot never decrease, so those slots form one
// run). Each slot keeps its parent; the children follow their node. Returns the node's new slot.
// The writer never walks codes from the root, so the decoder's prefix table is not kept.
// Entry: count > frequency[slot + 1].
[[gnu::always_inline]] inline std::size_t Promote(decompress::AdaptiveTree& tree, std::size_t slot,
                                                  std::uint16_t count) {
  std::uint16_t* const frequency = tree.frequency.data();
  // Runs are counted in a fixed window without branches; the end of a longer one (many equal
  // weights, as in a young stream) is looked up. The sentinels past the tree stop both.
  unsigned below = 0;
  for (int k = 1; k <= decompress::ScanWindow; ++k)
    below += frequency[slot + static_cast<std::size_t>(k)] < count ? 1u : 0u;
  std::size_t target = slot + below;
  if (below == decompress::ScanWindow) target = decompress::FindRunEnd(tree, target, count);
  std::uint16_t* const child = tree.child.data();
  std::uint16_t* const parent = tree.parent.data();
  frequency[slot] = frequency[target];
  frequency[target] = count;
  const std::uint16_t moving = child[slot];
  const std::uint16_t displaced = child[target];
  // A leaf has one parent entry, its symbol's; the scratch entry takes the missing second.
  const auto targetSlot = static_cast<std::uint16_t>(target);
  const auto slotSlot = static_cast<std::uint16_t>(slot);
  parent[moving] = targetSlot;
  parent[moving < NodeCount ? moving + 1 : decompress::ScratchParent] = targetSlot;
  parent[displaced] = slotSlot;
  parent[displaced < NodeCount ? displaced + 1 : decompress::ScratchParent] = slotSlot;
  child[target] = moving;
  child[slot] = displaced;
  return target;
}

void PutCode(StreamWriter& writer, std::uint64_t code, int bits) {
  if (bits > 32) {
    PutBits(writer, static_cast<std::uint32_t>(code >> 32), bits - 32);
    bits = 32;
  }
  PutBits(writer, static_cast<std::uint32_t>(code & 0xFFFFFFFFu), bits);
}

}  // namespace

void PutSymbol(StreamWriter& writer, std::uint16_t symbol) {
  // The code is the path from the root; a node in an odd slot is a second child (bit 1). One
  // climb from the leaf reads the code and counts the symbol, exchanging where a node outgrows
  // its successor. Such a node usually stays under the same parent; when it lands under another,
  // the code goes on up the path the node had (which the exchange leaves as it was) and the
  // count goes on up its new one.
  decompress::AdaptiveTree& tree = writer.tree;
  std::uint16_t* const frequency = tree.frequency.data();
  const std::uint16_t* const parent = tree.parent.data();
  std::uint64_t code = 0;
  int length = 0;
  // Slots in full-width registers: no narrowing between one load and the next.
  std::size_t slot = parent[symbol + NodeCount];
  if (frequency[RootNode] == decompress::RebuildFrequency) {
    // The rebuild comes before the count, after the code is read.
    for (; slot != RootNode; slot = parent[slot]) {
      code |= static_cast<std::uint64_t>(slot & 1) << length++;
    }
    PutCode(writer, code, length);
    decompress::UpdateTree(tree, symbol);
    return;
  }
  while (slot != RootNode) {
    code |= static_cast<std::uint64_t>(slot & 1) << length++;
    const std::size_t up = parent[slot];
    const std::uint16_t count = ++frequency[slot];
    if (count > frequency[slot + 1]) {
      const std::size_t above = parent[Promote(tree, slot, count)];
      if (above != up) {
        for (std::size_t s = up; s != RootNode; s = parent[s]) {
          code |= static_cast<std::uint64_t>(s & 1) << length++;
        }
        for (slot = above; slot != RootNode; slot = parent[slot]) {
          const std::uint16_t counted = ++frequency[slot];
          if (counted > frequency[slot + 1]) slot = Promote(tree, slot, counted);
        }
        break;
      }
    }
    slot = up;
  }
  ++frequency[RootNode];
  PutCode(writer, code, length);
}

void PutMatch(StreamWriter& writer, unsigned length, unsigned distance) {
  PutSymbol(writer, static_cast<std::uint16_t>(length + decompress::FirstLengthSymbol - decompress::MinMatch));
  const unsigned position = distance - 1;
  const unsigned upper = position >> 6;
  const unsigned upperLength = decompress::UpperCodeLength(static_cast<std::uint8_t>(upper));
  PutBits(writer, (unsigned{decompress::Positions.code[upper]} << 6) | (position & 0x3F),
          static_cast<int>(upperLength) + 6);
}

std::vector<std::uint8_t> FinishWriter(StreamWriter& writer) {
  PutSymbol(writer, decompress::EndCode);
  const int padding = (8 - writer.pendingCount % 8) % 8;
  PutBits(writer, 0, padding);
  while (writer.pendingCount > 0) {
    writer.pendingCount -= 8;
    writer.bytes.push_back(static_cast<std::uint8_t>(writer.pending >> writer.pendingCount));
  }
  return std::move(writer.bytes);
}

}  // namespace pack
