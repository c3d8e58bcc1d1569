// decompress/adaptive_tree.cpp: initial tree, update with its exchange rule, and the rebuild.
#include "decompress/adaptive_tree.h"

#include <algorithm>
#include <bit>

namespace decompress {

namespace {

constexpr std::uint16_t Sentinel = 0xFFFF;

// Points the parent entries of the node now held in slot (given its child value) at slot.
inline void AdoptChildren(AdaptiveTree& tree, std::uint16_t childValue, std::uint16_t slot) {
  tree.parent[childValue] = slot;
  tree.parent[childValue < NodeCount ? childValue + 1 : ScratchParent] = slot;
}

constexpr std::uint8_t RefreshLimit = 64;

inline bool OnPrefixPath(const AdaptiveTree& tree, std::uint16_t slot) {
  return (tree.prefix.onPath[slot >> 6] >> (slot & 63)) & 1;
}

// Marks stale the prefix entries whose walk passes through slot: those that begin with its code.
// Entry: slot's parent links are current (an exchange keeps every slot's parent).
void MarkPrefixEntries(AdaptiveTree& tree, std::uint16_t slot) {
  if (!OnPrefixPath(tree, slot)) return;
  unsigned code = 0;
  int depth = 0;
  for (std::uint16_t s = slot; s != RootNode; s = tree.parent[s]) {
    if (depth == PrefixBits) return;  // no longer within the table's reach
    code |= static_cast<unsigned>(s & 1) << depth;
    ++depth;
  }
  const int spanBits = PrefixBits - depth;
  const std::uint64_t span = spanBits == PrefixBits ? ~std::uint64_t{0} : ((std::uint64_t{1} << (1u << spanBits)) - 1);
  tree.prefix.staleEntries |= span << (code << spanBits);
}

// Walks one entry of the prefix table again.
void WalkPrefixEntry(AdaptiveTree& tree, unsigned index) {
  PrefixTable& table = tree.prefix;
  std::uint16_t node = tree.child[RootNode];
  std::uint8_t steps = 0;
  while (steps < PrefixBits && node < NodeCount) {
    const unsigned bit = (index >> (PrefixBits - 1 - steps)) & 1;
    const auto slot = static_cast<std::uint16_t>(node + bit);
    table.slots[index][steps] = slot;
    table.onPath[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    node = tree.child[slot];
    ++steps;
  }
  table.node[index] = node;
  table.steps[index] = steps;
  for (int k = steps; k < PrefixBits; ++k) table.slots[index][static_cast<std::size_t>(k)] = PrefixScratchSlot(k);
}

// Moves the node in slot, just counted to `count`, past every successor it now outweighs: it is
// exchanged with the highest slot whose frequency is still below count. Each slot keeps its
// parent; the children follow their node. Returns the node's new slot.
// Entry: count > frequency[slot + 1].
[[gnu::always_inline]] inline std::uint16_t Exchange(AdaptiveTree& tree, std::uint16_t slot, std::uint16_t count) {
  std::uint16_t* const frequency = tree.frequency.data();
  std::uint16_t* const child = tree.child.data();
  // The slots above hold non-decreasing frequencies, so the target ends the run below count.
  // Most runs are short: count the slots below count in a fixed window, without branches (the
  // sentinel stops the run inside the window near the top).
  unsigned below = 0;
  for (int k = 1; k <= ScanWindow; ++k) below += frequency[slot + k] < count ? 1u : 0u;
  auto target = static_cast<std::uint16_t>(slot + below);  // frequency[target] < count
  if (below == ScanWindow) target = FindRunEnd(tree, target, count);
  MarkPrefixEntries(tree, slot);
  MarkPrefixEntries(tree, target);
  frequency[slot] = frequency[target];
  frequency[target] = count;
  const std::uint16_t moving = child[slot];
  const std::uint16_t displaced = child[target];
  AdoptChildren(tree, moving, target);
  AdoptChildren(tree, displaced, slot);
  child[target] = moving;
  child[slot] = displaced;
  return target;
}

// Counts the node in slot, one level of a climb; returns where the climb goes on.
[[gnu::always_inline]] inline std::size_t CountStep(AdaptiveTree& tree, std::size_t slot) {
  // The climb is a chain of loads, one per step: a full-width index, and the parent read before
  // the count is decided, keep anything else off it.
  std::uint16_t* const weight = tree.frequency.data() + slot;
  const std::size_t next = tree.parent[slot];  // where the climb goes on unless the node moves
  const unsigned count = weight[0] + 1u;
  weight[0] = static_cast<std::uint16_t>(count);
  if (count > weight[1]) [[unlikely]] {
    return tree.parent[Exchange(tree, static_cast<std::uint16_t>(slot), static_cast<std::uint16_t>(count))];
  }
  return next;
}

// Counts the node in slot and every node above it, up to the root.
void CountUpward(AdaptiveTree& tree, std::uint16_t from) {
  std::size_t slot = from;
  while (slot != RootNode) slot = CountStep(tree, slot);
  ++tree.frequency[RootNode];
}

// Where the route of a climb off the walked path usually meets the path again: most routes are
// back on it by this level (the third from the root).
constexpr int MeetLevel = 2;

// The climb of FinishCountedUpdate from `above`, the parent slot of a node that left the path
// below level MeetLevel, while path[0..MeetLevel] still hold the walk's counts; the walk's counts
// deeper than MeetLevel have been taken back. True when the route comes back to path[MeetLevel]:
// path[0..MeetLevel] are again the node's ancestors and already counted. Else (false) their
// counts are taken back and the climb has gone on up to the root, not counting the root.
//
// While every count of the climb stays at or below the true weight of path[MeetLevel] (and so
// of every slot above it on the path), the walk's counts there change nothing the climb looks
// at: each of those slots weighs at least the count both before and after its extra one, so
// every "below the count" test gives the same answer. The first count above that bound (a route
// off the path's subtree, the root or a path slot itself) takes the walk's counts back first.
bool ClimbBackToPath(AdaptiveTree& tree, std::size_t above, const std::uint16_t* path) {
  std::uint16_t* const frequency = tree.frequency.data();
  const std::size_t meet = path[MeetLevel];
  const unsigned bound = frequency[meet] - 1u;
  std::size_t slot = above;
  while (slot != meet) {
    std::uint16_t* const weight = frequency + slot;
    const std::size_t next = tree.parent[slot];
    const unsigned count = weight[0] + 1u;
    if (count > bound) [[unlikely]] {
      for (int j = 0; j <= MeetLevel; ++j) --frequency[path[j]];
      while (slot != RootNode) slot = CountStep(tree, slot);
      return false;
    }
    weight[0] = static_cast<std::uint16_t>(count);
    slot = count > weight[1]
               ? tree.parent[Exchange(tree, static_cast<std::uint16_t>(slot), static_cast<std::uint16_t>(count))]
               : next;
  }
  return true;
}

}  // namespace

std::uint16_t FindRunEnd(AdaptiveTree& tree, std::size_t target, unsigned count) {
  const std::uint16_t* const frequency = tree.frequency.data();
  // Every slot of the run weighs count - 1: the node's old weight, which the slots above it
  // never fall below. The run's end is the slot below count whose successor is not.
  std::uint16_t& hint = tree.runEnds[(count - 1) % RunHints];
  std::size_t end = hint;
  if (end < target || frequency[end] >= count || frequency[end + 1] < count) {
    // The sentinel slot NodeCount is always at or above count.
    std::size_t step = ScanWindow;
    std::size_t high = 0;
    for (;;) {
      high = std::min<std::size_t>(target + step, NodeCount);
      if (frequency[high] >= count) break;
      target = high;
      step *= 2;
    }
    while (high - target > 1) {
      const std::size_t middle = (target + high) / 2;
      if (frequency[middle] < count) {
        target = middle;
      } else {
        high = middle;
      }
    }
    end = target;
  }
  // Once the node has moved to end, the run of its old weight ends one slot lower.
  hint = static_cast<std::uint16_t>(end - 1);
  return static_cast<std::uint16_t>(end);
}

namespace {

constexpr AdaptiveTree MakeInitialTree() {
  AdaptiveTree tree{};
  for (std::uint16_t s = 0; s < SymbolCount; ++s) {
    tree.frequency[s] = 1;
    tree.child[s] = static_cast<std::uint16_t>(s + NodeCount);
    tree.parent[s + NodeCount] = s;
  }
  for (std::uint16_t m = 0; m + SymbolCount < NodeCount; ++m) {
    const auto slot = static_cast<std::uint16_t>(SymbolCount + m);
    const auto first = static_cast<std::uint16_t>(2 * m);
    tree.frequency[slot] = static_cast<std::uint16_t>(tree.frequency[first] + tree.frequency[first + 1]);
    tree.child[slot] = first;
    tree.parent[first] = slot;
    tree.parent[first + 1u] = slot;
  }
  for (std::uint16_t slot = NodeCount; slot < FrequencySlots; ++slot) tree.frequency[slot] = Sentinel;
  for (int level = 1; level < PrefixBits; ++level) tree.frequency[PrefixScratchSlot(level)] = 0;
  tree.parent[RootNode] = RootNode;
  // The leaves weigh 1 in slots 0..286: that run ends at 286.
  tree.runEnds[1] = SymbolCount - 1;
  tree.prefix.stale = true;  // built by the stream's first walk
  tree.prefix.staleEntries = ~std::uint64_t{0};
  return tree;
}

constexpr AdaptiveTree InitialTree = MakeInitialTree();

}  // namespace

void StartTree(AdaptiveTree& tree) { tree = InitialTree; }

void UpdateTree(AdaptiveTree& tree, std::uint16_t symbol) {
  if (tree.frequency[RootNode] == RebuildFrequency) RebuildTree(tree);
  CountUpward(tree, tree.parent[symbol + NodeCount]);
}

void FinishCountedUpdate(AdaptiveTree& tree, const std::uint16_t* path, std::uint64_t tied, int levels) {
  std::uint16_t* const frequency = tree.frequency.data();
  while (tied != 0) {
    const int bit = std::countr_zero(tied);
    tied &= tied - 1;
    const int level = levels - 1 - bit;
    const std::uint16_t slot = path[level];
    const std::uint16_t above = tree.parent[Exchange(tree, slot, frequency[slot])];
    if (above == (level > 0 ? path[level - 1] : RootNode)) continue;
    if (level > MeetLevel) {
      for (int k = MeetLevel + 1; k < level; ++k) --frequency[path[k]];
      if (ClimbBackToPath(tree, above, path)) {
        // Back on the path: the marks of the levels passed on the way are the old route's.
        tied &= ~std::uint64_t{0} << (levels - 1 - MeetLevel);
        continue;
      }
    } else {
      for (int k = 0; k < level; ++k) --frequency[path[k]];
      for (std::size_t up = above; up != RootNode;) up = CountStep(tree, up);
    }
    break;
  }
  ++frequency[RootNode];
}

void RebuildTree(AdaptiveTree& tree) {
  std::uint16_t* const frequency = tree.frequency.data();
  std::uint16_t* const child = tree.child.data();
  // The leaves in slot order, halved: their frequencies stay in order.
  std::array<std::uint16_t, SymbolCount> leafFrequency;
  std::array<std::uint16_t, SymbolCount> leafChild;
  unsigned leaves = 0;
  for (std::uint16_t slot = 0; slot < NodeCount; ++slot) {
    if (child[slot] >= NodeCount) {
      leafFrequency[leaves] = static_cast<std::uint16_t>((frequency[slot] + 1u) / 2u);
      leafChild[leaves] = child[slot];
      ++leaves;
    }
  }
  // Pairing the slots from the bottom, each new node goes after every node of equal weight. The
  // new nodes come in order of weight, as do the leaves, so the slots fill as a merge of the
  // two: the next leaf unless the next new node (whose pair is in place) weighs less.
  unsigned nextLeaf = 0;
  unsigned nextNode = 0;  // the node for the pair of slots 2 * nextNode and the slot after
  for (std::uint16_t slot = 0; slot < NodeCount; ++slot) {
    const bool nodeReady = 2 * nextNode + 1 < slot;
    const unsigned nodeWeight = nodeReady ? frequency[2 * nextNode] + frequency[2 * nextNode + 1] : 0;
    if (nextLeaf < SymbolCount && (!nodeReady || leafFrequency[nextLeaf] <= nodeWeight)) {
      frequency[slot] = leafFrequency[nextLeaf];
      child[slot] = leafChild[nextLeaf];
      ++nextLeaf;
    } else {
      frequency[slot] = static_cast<std::uint16_t>(nodeWeight);
      child[slot] = static_cast<std::uint16_t>(2 * nextNode);
      ++nextNode;
    }
  }
  for (std::uint16_t slot = 0; slot < NodeCount; ++slot) AdoptChildren(tree, child[slot], slot);
  tree.prefix.stale = true;
  tree.prefix.staleEntries = ~std::uint64_t{0};
}

void RefreshPrefixTable(AdaptiveTree& tree) {
  PrefixTable& table = tree.prefix;
  if (table.stale || table.refreshes >= RefreshLimit) {
    table.onPath.fill(0);
    for (unsigned index = 0; index < PrefixCount; ++index) WalkPrefixEntry(tree, index);
    table.staleEntries = 0;
    table.refreshes = 0;
    table.stale = false;
    return;
  }
  for (std::uint64_t entries = table.staleEntries; entries != 0; entries &= entries - 1) {
    WalkPrefixEntry(tree, static_cast<unsigned>(std::countr_zero(entries)));
  }
  table.staleEntries = 0;
  ++table.refreshes;
}

void SymbolCodeLengths(const AdaptiveTree& tree, std::array<std::uint8_t, SymbolCount>& lengths) {
  // Parents lie above their children, so one downward pass gives every depth.
  std::array<std::uint8_t, NodeCount> depth{};
  depth[RootNode] = 0;
  for (std::uint16_t slot = RootNode + 1; slot-- > 0;) {
    const std::uint16_t value = tree.child[slot];
    if (value >= NodeCount) {
      lengths[value - NodeCount] = depth[slot];
    } else {
      depth[value] = static_cast<std::uint8_t>(depth[slot] + 1);
      depth[value + 1] = static_cast<std::uint8_t>(depth[slot] + 1);
    }
  }
}

}  // namespace decompress
