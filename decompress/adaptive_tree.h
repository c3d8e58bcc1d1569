// decompress/adaptive_tree.h: the adaptive Huffman tree of the packed stream (its slots, the
// initial tree, the update after each symbol and the rebuild) and the fixed position code.
// Plain tables, no allocation; the decoder and the encoder in pack/ share this one definition,
// so both sides of a stream always see the same code.
#pragma once

#include <array>
#include <cstdint>

namespace decompress {

inline constexpr std::uint16_t WindowSize = 4096;  // sliding window; positions wrap modulo 4096
inline constexpr std::uint16_t WindowMask = WindowSize - 1;
inline constexpr std::uint16_t MinMatch = 3;
inline constexpr std::uint16_t MaxMatch = 32;
inline constexpr std::uint16_t EndCode = 256;                    // the symbol that ends a stream
inline constexpr std::uint16_t FirstLengthSymbol = 257;          // match length = symbol - 254
inline constexpr std::uint16_t SymbolCount = 287;                // 256 literals, EndCode, 30 lengths
inline constexpr std::uint16_t NodeCount = 2 * SymbolCount - 1;  // 573 tree slots
inline constexpr std::uint16_t RootNode = NodeCount - 1;         // 572
inline constexpr std::uint16_t RebuildFrequency = 0x8000;
inline constexpr std::uint8_t WindowFill = 0x20;
inline constexpr std::uint16_t WindowStart = 3523;  // window slot of a stream's first byte

// The first PrefixBits steps of every code, so that the decoder's walk starts with one lookup.
// An exchange under a slot on these paths makes the entries through that slot stale; a rebuild
// (or too many piecemeal refreshes, which leave the slot bitmap over-full) makes all of it stale.
inline constexpr int PrefixBits = 5;
inline constexpr int PrefixCount = 1 << PrefixBits;
struct PrefixTable {
  std::array<std::uint16_t, PrefixCount> node;  // by the next 5 bits: child value reached
  std::array<std::uint8_t, PrefixCount> steps;  // bits the lookup takes: 5, or fewer (a leaf)
  // Slots passed; past a short code, the level's scratch slot, so that a walk may count all five
  // blindly.
  std::array<std::array<std::uint16_t, PrefixBits>, PrefixCount> slots;
  std::array<std::uint64_t, (NodeCount + 63) / 64> onPath;  // every slot passed (or once was)
  std::uint64_t staleEntries;                               // bit per entry to walk again before use
  std::uint8_t refreshes;  // piecemeal refreshes since the last full build, 0..RefreshLimit
  bool stale;              // the whole table must be built again; staleEntries is then not 0
};

// Past the tree, the frequencies hold 0xFFFF in slots 573 to 580, so that upward scans stop at
// 573 and the exchange scan may read a fixed window of ScanWindow slots past any tree slot; then
// a scratch slot for each prefix level but the first, each with a 0xFFFF after it: they take the
// counts of padded prefix entries, a level apiece, so that one walk's blind counts do not queue
// on one slot. The decoder clears them now and then; they never reach 0xFFFF.
inline constexpr int ScanWindow = 8;
inline constexpr std::uint16_t ScratchSlot = NodeCount + ScanWindow;  // 581: the second level's
inline constexpr std::uint16_t FrequencySlots = ScratchSlot + 2 * (PrefixBits - 1);
// The scratch slot of prefix level 1..PrefixBits - 1.
constexpr std::uint16_t PrefixScratchSlot(int level) {
  return static_cast<std::uint16_t>(ScratchSlot + 2 * (level - 1));
}
// Parent entry written for the missing second child of a leaf, so adopting needs no branch.
inline constexpr std::uint16_t ScratchParent = NodeCount + SymbolCount;  // 860

// Weights whose runs keep a hint of where they end, for the exchange's search (see runEnds).
inline constexpr unsigned RunHints = 64;

// The tree in slot form. Frequencies never decrease from slot to slot; slot 572 is the root.
// The two children of an internal node sit in an even slot and the slot after it.
struct AdaptiveTree {
  // Weight of the node in each slot, 1..0x8000; 573 and above: see ScratchSlot.
  std::array<std::uint16_t, FrequencySlots> frequency;
  // Internal node: slot of its first child (even, below 573). Leaf: symbol + 573 (>= 573).
  std::array<std::uint16_t, NodeCount> child;
  // 0..572: parent slot of the node in that slot; the root is its own parent, so a climb may
  // step past it.
  // 573 + s: slot holding the leaf of symbol s. 860: scratch (ScratchParent).
  std::array<std::uint16_t, NodeCount + SymbolCount + 1> parent;
  // By weight w (modulo RunHints): a slot that ended the run of slots weighing w when last
  // looked at, 0..572. Only a hint: an exchange checks it against the frequencies before use, so
  // a stale one costs a search, never a wrong target. While a stream is young, long runs of
  // equal weights are the rule and each would take a search of many steps.
  std::array<std::uint16_t, RunHints> runEnds;
  PrefixTable prefix;
};

// Brings tree.prefix up to date with the tree as it stands.
void RefreshPrefixTable(AdaptiveTree& tree);

inline bool PrefixTableCurrent(const AdaptiveTree& tree) { return tree.prefix.staleEntries == 0; }

// Sets up the tree every stream starts with (all frequencies 1, symbols 0..61 with 9-bit codes
// and the rest with 8-bit codes): a copy of one built at compile time.
void StartTree(AdaptiveTree& tree);

// The end of a run of slots below count that reaches past target, for an exchange whose target
// lies beyond the scan window (common while a stream is young): the hint kept for its weight when
// it still holds, else a gallop up to a slot at or above count and a halving of the gap. Leaves
// the hint at the run's end once the node has moved there. Entry: frequency[target] < count.
std::uint16_t FindRunEnd(AdaptiveTree& tree, std::size_t target, unsigned count);

// Counts one occurrence of symbol (0..286), rebuilding first when the root has reached
// RebuildFrequency. Keeps the sibling order by exchanging a node that outgrew its successors.
void UpdateTree(AdaptiveTree& tree, std::uint16_t symbol);

// The end of an update whose walk has counted every slot on the path already, for a symbol whose
// code was just read: path[0..depth) as above; tied has one bit per level, level levels - 1 - b
// in bit b (a walk shifts in a bit per level, the last one lowest), set where the slot equalled
// its successor before the walk: there, and only there, the update exchanges while it stays on
// the path. Exchanges at those levels, deepest first; once a node lands under another parent, the
// walk's counts above take their way back and the update climbs the parent links.
// Entry: tied != 0, levels <= 64, the root is below RebuildFrequency and not yet counted.
void FinishCountedUpdate(AdaptiveTree& tree, const std::uint16_t* path, std::uint64_t tied, int levels);

// Halves the leaf frequencies (rounding up) and rebuilds the internal nodes and parents.
void RebuildTree(AdaptiveTree& tree);

// Depth of each symbol's leaf: the length of its current code in bits.
void SymbolCodeLengths(const AdaptiveTree& tree, std::array<std::uint8_t, SymbolCount>& lengths);

// ---- Position code: the upper six bits u of a match position in a fixed prefix code, then
// the lower six bits as they are. Codes are assigned in increasing u, each the previous one plus
// one, zeros appended when the length grows.

// Code length in bits (3..8) of the upper six bits u (0..63).
constexpr std::uint8_t UpperCodeLength(std::uint8_t upper) {
  if (upper < 1) return 3;
  if (upper < 4) return 4;
  if (upper < 12) return 5;
  if (upper < 24) return 6;
  if (upper < 48) return 7;
  return 8;
}

struct PositionTables {
  std::array<std::uint8_t, 256> upperBits;   // next 8 stream bits -> u
  std::array<std::uint8_t, 256> codeLength;  // next 8 stream bits -> length of u's code
  std::array<std::uint8_t, 64> code;         // u -> its code, right-aligned in codeLength bits
};

// Each u owns the 2^(8 - L) consecutive 8-bit indexes that begin with its code.
constexpr PositionTables MakePositionTables() {
  PositionTables tables{};
  unsigned index = 0;
  for (unsigned upper = 0; upper < 64; ++upper) {
    const unsigned length = UpperCodeLength(static_cast<std::uint8_t>(upper));
    const unsigned span = 1u << (8 - length);
    tables.code[upper] = static_cast<std::uint8_t>(index >> (8 - length));
    for (unsigned k = 0; k < span; ++k, ++index) {
      tables.upperBits[index] = static_cast<std::uint8_t>(upper);
      tables.codeLength[index] = static_cast<std::uint8_t>(length);
    }
  }
  return tables;
}

inline constexpr PositionTables Positions = MakePositionTables();

}  // namespace decompress
