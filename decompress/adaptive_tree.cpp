// decompress/adaptive_tree.cpp: initial tree, update with its exchange rule, and the rebuild.
#include "decompress/adaptive_tree.h"

namespace decompress {

namespace {

constexpr std::uint16_t Sentinel = 0xFFFF;

// Points the parent entries of the node now held in slot (given its child value) at slot.
inline void AdoptChildren(AdaptiveTree& tree, std::uint16_t childValue, std::uint16_t slot) {
  tree.parent[childValue] = slot;
  if (childValue < NodeCount) tree.parent[childValue + 1] = slot;
}

}  // namespace

void StartTree(AdaptiveTree& tree) {
  for (std::uint16_t s = 0; s < SymbolCount; ++s) {
    tree.frequency[s] = 1;
    tree.child[s] = static_cast<std::uint16_t>(s + NodeCount);
    tree.parent[s + NodeCount] = s;
  }
  for (std::uint16_t m = 0; m + SymbolCount < NodeCount; ++m) {
    const std::uint16_t slot = static_cast<std::uint16_t>(SymbolCount + m);
    const std::uint16_t first = static_cast<std::uint16_t>(2 * m);
    tree.frequency[slot] =
        static_cast<std::uint16_t>(tree.frequency[first] + tree.frequency[first + 1]);
    tree.child[slot] = first;
    tree.parent[first] = slot;
    tree.parent[first + 1] = slot;
  }
  tree.frequency[NodeCount] = Sentinel;
  tree.parent[RootNode] = 0;
}

void UpdateTree(AdaptiveTree& tree, std::uint16_t symbol) {
  if (tree.frequency[RootNode] == RebuildFrequency) RebuildTree(tree);
  std::uint16_t* const frequency = tree.frequency.data();
  std::uint16_t* const child = tree.child.data();
  std::uint16_t* const parent = tree.parent.data();
  std::uint16_t slot = parent[symbol + NodeCount];
  do {
    const std::uint16_t count = ++frequency[slot];
    if (count > frequency[slot + 1]) {
      // Move the node past every successor it now outweighs: exchange it with the highest slot
      // whose frequency is still below count. Each slot keeps its parent; the children follow.
      std::uint16_t target = static_cast<std::uint16_t>(slot + 1);
      while (count > frequency[target + 1]) ++target;
      frequency[slot] = frequency[target];
      frequency[target] = count;
      const std::uint16_t moving = child[slot];
      const std::uint16_t displaced = child[target];
      AdoptChildren(tree, moving, target);
      AdoptChildren(tree, displaced, slot);
      child[target] = moving;
      child[slot] = displaced;
      slot = target;
    }
    slot = parent[slot];
  } while (slot != 0);
}

void RebuildTree(AdaptiveTree& tree) {
  std::uint16_t* const frequency = tree.frequency.data();
  std::uint16_t* const child = tree.child.data();
  std::uint16_t next = 0;
  for (std::uint16_t slot = 0; slot < NodeCount; ++slot) {
    if (child[slot] >= NodeCount) {
      frequency[next] = static_cast<std::uint16_t>((frequency[slot] + 1u) / 2u);
      child[next] = child[slot];
      ++next;
    }
  }
  // Pair the slots from the bottom; each new node goes after every node of equal weight.
  for (std::uint16_t first = 0, slot = SymbolCount; slot < NodeCount; first += 2, ++slot) {
    const auto weight = static_cast<std::uint16_t>(frequency[first] + frequency[first + 1]);
    std::uint16_t place = static_cast<std::uint16_t>(slot - 1);
    while (frequency[place] > weight) --place;
    ++place;
    for (std::uint16_t k = slot; k > place; --k) {
      frequency[k] = frequency[k - 1];
      child[k] = child[k - 1];
    }
    frequency[place] = weight;
    child[place] = first;
  }
  for (std::uint16_t slot = 0; slot < NodeCount; ++slot) AdoptChildren(tree, child[slot], slot);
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
