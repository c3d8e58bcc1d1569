// bench/lh1_writer.cpp: the LZHUF packer of the -lh1- method: a tree of slots kept in order of
// weight (leaves' codes read upward through the parent links), a hash-chain match finder and an
// MSB-first bit writer.
#include "bench/lh1_writer.h"

#include <algorithm>
#include <array>

#include "decompress/adaptive_tree.h"

namespace bench {

namespace {

// Turns bytes into an adaptive Huffman stream in one pass, with the tree as the state that each
// coded symbol reads and then changes. PackLh1 picks a literal or a match at each position;
// PutSymbol reads the symbol's code off the tree and only then has Update raise its weight, so
// that a decoder making the same updates stays in step. Match distances follow their length symbol
// and leave the tree alone. StartTree must come before the first symbol and Flush after the last.
constexpr unsigned Window = 4096;
constexpr unsigned MinLength = 3;
constexpr unsigned MaxLength = 60;
constexpr unsigned Symbols = 256 + MaxLength - MinLength + 1;  // 314
constexpr unsigned Slots = 2 * Symbols - 1;                    // 627
constexpr unsigned Root = Slots - 1;
constexpr unsigned Rebuild = 0x8000;
constexpr unsigned HashBits = 15;
constexpr unsigned ChainLimit = 128;

// Weights never fall from one slot to the next, and siblings sit at an even slot and the one after
// it. So one child index names both, and the low bit of a slot is its code bit.
struct Tree {
  std::array<unsigned, Slots + 1> frequency;     // the one past the root stays above every weight
  std::array<unsigned, Slots> child;             // internal: first child slot; leaf: symbol + Slots
  std::array<unsigned, Slots + Symbols> parent;  // slot's parent; Slots + s: the leaf of s
};

void StartTree(Tree& tree) {
  for (unsigned s = 0; s < Symbols; ++s) {
    tree.frequency[s] = 1;
    tree.child[s] = s + Slots;
    tree.parent[s + Slots] = s;
  }
  // Slots 0 and 1 go under 314, 2 and 3 under 315, and so on up to the root at 626, which starts
  // with weight 314.
  for (unsigned first = 0, slot = Symbols; slot < Slots; first += 2, ++slot) {
    tree.frequency[slot] = tree.frequency[first] + tree.frequency[first + 1];
    tree.child[slot] = first;
    tree.parent[first] = tree.parent[first + 1] = slot;
  }
  tree.frequency[Slots] = 0xFFFFFFFF;
  tree.parent[Root] = 0;
}

void LinkParents(Tree& tree) {
  for (unsigned slot = 0; slot < Slots; ++slot) {
    const unsigned value = tree.child[slot];
    tree.parent[value] = slot;
    if (value < Slots) tree.parent[value + 1] = slot;
  }
}

// Halves the leaves (rounding up) and pairs them again, each new node after the nodes it equals.
void RebuildTree(Tree& tree) {
  unsigned leaves = 0;
  for (unsigned slot = 0; slot < Slots; ++slot) {
    if (tree.child[slot] >= Slots) {
      // Moving leaves forward in place works because leaves never passes slot. Rounding up keeps
      // each weight at 1 or more: 1 stays 1, 5 becomes 3.
      tree.frequency[leaves] = (tree.frequency[slot] + 1) / 2;
      tree.child[leaves] = tree.child[slot];
      ++leaves;
    }
  }
  for (unsigned first = 0, slot = Symbols; slot < Slots; first += 2, ++slot) {
    const unsigned weight = tree.frequency[first] + tree.frequency[first + 1];
    // The sum is no less than the weight of its own second child, so the search stops above first
    // + 1 and never shifts the pair it joins.
    unsigned at = slot;
    while (weight < tree.frequency[at - 1]) --at;
    for (unsigned k = slot; k > at; --k) {
      tree.frequency[k] = tree.frequency[k - 1];
      tree.child[k] = tree.child[k - 1];
    }
    tree.frequency[at] = weight;
    tree.child[at] = first;
  }
  LinkParents(tree);
}

void Update(Tree& tree, unsigned symbol) {
  // The root gains 1 per symbol from 314, so the first rebuild comes after 32454 symbols, ahead of
  // the next update.
  if (tree.frequency[Root] == Rebuild) RebuildTree(tree);
  unsigned slot = tree.parent[symbol + Slots];
  for (;;) {
    const unsigned count = ++tree.frequency[slot];
    if (count > tree.frequency[slot + 1]) {
      // The node trades places with the last slot of the weight it has just outgrown, which keeps
      // the order. For symbol 0 coded first, slot 0 rises to 2 and the run of ones ends at 313, so
      // its leaf moves there. The entry past the root ends the search.
      unsigned target = slot + 1;
      while (count > tree.frequency[target + 1]) ++target;
      tree.frequency[slot] = tree.frequency[target];
      tree.frequency[target] = count;
      const unsigned moving = tree.child[slot];
      const unsigned displaced = tree.child[target];
      tree.parent[moving] = target;
      if (moving < Slots) tree.parent[moving + 1] = target;
      tree.parent[displaced] = slot;
      if (displaced < Slots) tree.parent[displaced + 1] = slot;
      tree.child[target] = moving;
      tree.child[slot] = displaced;
      slot = target;
    }
    if (slot == Root) return;
    slot = tree.parent[slot];
  }
}

struct BitWriter {
  std::vector<std::uint8_t>& out;
  std::uint32_t pending = 0;  // bits at the low end
  unsigned count = 0;
  // At most 7 bits wait between calls, so a code of up to 25 bits fits. It must have no bits set
  // above its length.
  void Put(std::uint32_t code, unsigned bits) {
    pending = (pending << bits) | code;
    count += bits;
    while (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(pending >> count));
    }
    pending &= (1u << count) - 1;
  }
  void Flush() {
    if (count > 0) out.push_back(static_cast<std::uint8_t>(pending << (8 - count)));
    count = 0;
  }
};

void PutSymbol(Tree& tree, BitWriter& writer, unsigned symbol) {
  std::uint64_t code = 0;
  unsigned length = 0;
  // Walking up from the leaf gives the code's last bit first, so each further bit goes in above
  // the earlier ones.
  for (unsigned slot = tree.parent[symbol + Slots]; slot != Root; slot = tree.parent[slot]) {
    code |= std::uint64_t{slot & 1} << length;
    ++length;
  }
  while (length > 24) {  // codes longer than the writer takes at once
    // A 30-bit code goes out as its upper 24 bits, then the remaining 6.
    length -= 24;
    writer.Put(static_cast<std::uint32_t>(code >> length) & 0xFFFFFF, 24);
  }
  writer.Put(static_cast<std::uint32_t>(code) & ((1u << length) - 1), length);
  Update(tree, symbol);
}

unsigned Hash(const std::uint8_t* bytes) {
  // The top bits of the first byte are masked off, so different triples can share a hash and the
  // matcher still has to compare bytes.
  return ((unsigned{bytes[0]} << 10) ^ (unsigned{bytes[1]} << 5) ^ bytes[2]) & ((1u << HashBits) - 1);
}

}  // namespace

std::vector<std::uint8_t> PackLh1(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 2 + 16);
  BitWriter writer{out};
  Tree tree{};
  StartTree(tree);
  std::vector<std::int64_t> head(std::size_t{1} << HashBits, -1);
  std::vector<std::int64_t> previous(data.size(), -1);
  const auto insert = [&](std::size_t at) {
    if (at + MinLength > data.size()) return;
    const unsigned hash = Hash(data.data() + at);
    previous[at] = head[hash];
    head[hash] = static_cast<std::int64_t>(at);
  };
  std::size_t at = 0;
  while (at < data.size()) {
    unsigned bestLength = 0;
    std::size_t bestDistance = 0;
    if (at + MinLength <= data.size()) {
      const std::size_t limit = std::min<std::size_t>(MaxLength, data.size() - at);
      std::int64_t candidate = head[Hash(data.data() + at)];
      for (unsigned steps = 0; candidate >= 0 && steps < ChainLimit; ++steps) {
        const auto from = static_cast<std::size_t>(candidate);
        // Chains run from newest to oldest, so every later candidate would be farther still.
        if (at - from > Window) break;
        // The comparison may run past at: in a row of equal bytes, distance 1 still matches up to
        // 60.
        unsigned length = 0;
        while (length < limit && data[from + length] == data[at + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = at - from;
          if (length == limit) break;
        }
        candidate = previous[from];
      }
    }
    if (bestLength >= MinLength) {
      PutSymbol(tree, writer, 256 + bestLength - MinLength);
      // Distance 100 is sent as 99: upper part 1 through the table, then the low six bits, 35, as
      // they are. The largest, 4096, gives upper part 63.
      const auto position = static_cast<unsigned>(bestDistance - 1);
      const auto upper = static_cast<std::uint8_t>(position >> 6);
      writer.Put(decompress::Positions.code[upper], decompress::UpperCodeLength(upper));
      writer.Put(position & 0x3F, 6);
      // Positions inside the match are entered too, so later matches can start there. This waits
      // until the search is over, or a position would find itself.
      for (unsigned k = 0; k < bestLength; ++k) insert(at + k);
      at += bestLength;
    } else {
      PutSymbol(tree, writer, data[at]);
      insert(at);
      ++at;
    }
  }
  writer.Flush();
  return out;
}

}  // namespace bench
