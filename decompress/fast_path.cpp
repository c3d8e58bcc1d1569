// decompress/fast_path.cpp: the decoder's fast path: whole items decoded straight from the
// caller's buffers, the bits read ahead into a 64-bit buffer, the tree walked from a prefix table
// and counted on the way down, matches copied in blocks.
#include "decompress/fast_path.h"

#include <cstring>

namespace decompress {

namespace {

// While a stream is young its weights are nearly equal and the top of the tree changes with
// almost every symbol; the prefix table pays only once the root has counted this many.
constexpr std::uint16_t PrefixWarmUp = 4096;

inline std::uint64_t LoadBigEndian64(const std::uint8_t* bytes) {
  return (std::uint64_t{bytes[0]} << 56) | (std::uint64_t{bytes[1]} << 48) | (std::uint64_t{bytes[2]} << 40) |
         (std::uint64_t{bytes[3]} << 32) | (std::uint64_t{bytes[4]} << 24) | (std::uint64_t{bytes[5]} << 16) |
         (std::uint64_t{bytes[6]} << 8) | std::uint64_t{bytes[7]};
}

inline std::uint64_t LoadWord(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline void StoreWord(std::uint8_t* bytes, std::uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// Byte k is 0xFF for k < 32 and 0 after: the 32 bytes from MaskFrom + 32 - n keep the first n.
constexpr std::array<std::uint8_t, 2 * MaxMatch> MakeLengthMasks() {
  std::array<std::uint8_t, 2 * MaxMatch> masks{};
  for (unsigned k = 0; k < MaxMatch; ++k) masks[k] = 0xFF;
  return masks;
}
constexpr std::array<std::uint8_t, 2 * MaxMatch> LengthMasks = MakeLengthMasks();

using Block16 = std::uint8_t __attribute__((vector_size(16)));

inline Block16 LoadBlock(const std::uint8_t* bytes) {
  Block16 block;
  std::memcpy(&block, bytes, sizeof block);
  return block;
}

inline void StoreBlock(std::uint8_t* bytes, Block16 block) { std::memcpy(bytes, &block, sizeof block); }

// Puts the MaxMatch bytes of made (the match's, then any) into out, and into the window at r
// the first length of them, the window keeping its bytes from r + length on (kept: as they
// were before the copy). Entry: r + MaxMatch lies within the window's spare bytes at most.
inline void FinishBlockCopy(std::uint8_t* window, unsigned r, unsigned length, const Block16 made[2],
                            const Block16 kept[2], std::uint8_t* out) {
  const std::uint8_t* const keep = LengthMasks.data() + MaxMatch - length;
  for (unsigned half = 0; half < 2; ++half) {
    const Block16 mask = LoadBlock(keep + 16 * half);
    StoreBlock(out + 16 * half, made[half]);
    StoreBlock(window + r + 16 * half, (made[half] & mask) | (kept[half] & ~mask));
  }
}

// Copies a match of length bytes from window slot source to out and on into the window at r;
// returns the new write position. Entry: out has room for MaxMatch bytes.
inline std::uint16_t CopyMatchFast(std::uint8_t* window, std::uint16_t r, unsigned source, unsigned length,
                                   std::uint8_t* out) {
  const unsigned distance = (r - source) & WindowMask;  // bytes back; 0 stands for 4096
  if (r + length <= WindowSize && source + length <= WindowSize) {
    const Block16 kept[2] = {LoadBlock(window + r), LoadBlock(window + r + 16)};
    if (distance >= length || distance == 0) {
      // Source and target apart: the bytes move as two blocks.
      const Block16 made[2] = {LoadBlock(window + source), LoadBlock(window + source + 16)};
      FinishBlockCopy(window, r, length, made, kept, out);
      return static_cast<std::uint16_t>((r + length) & WindowMask);
    }
    if (distance >= 8 || distance == 1) {
      // The match repeats its own bytes. Eight bytes back or more, words copied forward read
      // only bytes already in place; one byte back, it is that byte over and over. The words
      // may run past length: FinishBlockCopy puts back what they overwrote.
      const std::uint64_t fill = window[source] * std::uint64_t{0x0101010101010101};
      for (unsigned k = 0; k < length; k += 8) {
        StoreWord(window + r + k, distance == 1 ? fill : LoadWord(window + source + k));
      }
      const Block16 made[2] = {LoadBlock(window + r), LoadBlock(window + r + 16)};
      FinishBlockCopy(window, r, length, made, kept, out);
      return static_cast<std::uint16_t>((r + length) & WindowMask);
    }
  }
  for (unsigned k = 0; k < length; ++k) {  // byte by byte: the copy wraps, or repeats short runs
    const std::uint8_t byte = window[source];
    source = (source + 1) & WindowMask;
    out[k] = byte;
    window[r] = byte;
    r = static_cast<std::uint16_t>((r + 1) & WindowMask);
  }
  return r;
}

// Where the fast path stands in the caller's buffers and the stream's bits.
struct FastCursor {
  const std::uint8_t* in;
  std::uint8_t* out;
  // `available` valid bits at the top of bits; the bits below are zero or the true next bits.
  // Between items at least PrefixBits are valid, so that the next prefix index needs no refill.
  std::uint64_t bits;
  int available;
  std::uint16_t r;
};

// What a run of items ends with: its count done, a code that would leave fewer than PrefixBits
// of the bits at hand (left undecoded), or EndCode.
enum class FastStop : std::uint8_t { Counted, ShortOfBits, End };

// Which tree a run of items sees: a young one (no prefix table), or a grown one, or one whose
// root has reached RebuildFrequency (a single item, which rebuilds before it counts).
enum class TreeAge : std::uint8_t { Young, Grown, Rebuilding };

// Tops the bit buffer up to 56 valid bits or more, taking in whole bytes: at most 7.
[[gnu::always_inline]] inline void Refill(const std::uint8_t*& in, std::uint64_t& bits, int& available) {
  bits |= LoadBigEndian64(in) >> available;
  in += (63 - available) >> 3;
  available |= 56;
}

// Bytes of input the fast path may move on by in one item: two refills of at most 7 bytes.
constexpr std::uint16_t FastInputPerItem = 14;

// Decodes up to items whole items. Entry: between two items; the margins hold for that many
// items; the tree is of the given age for all of them.
template <TreeAge Age>
FastStop RunItems(HuffmanLzDecoder& decoder, FastCursor& cursor, unsigned items, std::uint16_t* path) {
  AdaptiveTree& tree = decoder.tree;
  std::uint16_t* const frequency = tree.frequency.data();
  std::uint8_t* const window = decoder.window.data();
  const std::uint8_t* in = cursor.in;
  std::uint8_t* out = cursor.out;
  std::uint64_t bits = cursor.bits;
  int available = cursor.available;
  std::uint16_t r = cursor.r;
  FastStop stop = FastStop::Counted;
  for (; items > 0; --items) {
    // Taken before the refill: it keeps the refill off the way from one item's code to the next.
    const auto start = static_cast<unsigned>(bits >> (64 - PrefixBits));
    Refill(in, bits, available);
    const std::uint64_t itemBits = bits;
    std::uint16_t node = tree.child[RootNode];
    std::uint16_t* step = path;  // where the walk puts the next slot it passes
    // One bit per level passed, the last level lowest: set where the slot equalled its
    // successor, for there the update exchanges. The walk counts every slot it passes; the
    // update then needs only those exchanges. Kept as tied + 1, which takes a level in by
    // doubling less one where the slot was below its successor: a subtract with borrow.
    std::uint64_t tiedPlusOne = 1;
    int levelsTied = 0;  // bits shifted into tied: the depth, or PrefixBits after a short code
    if constexpr (Age != TreeAge::Young) {
      if (!PrefixTableCurrent(tree)) RefreshPrefixTable(tree);
      const PrefixTable& prefix = tree.prefix;
      node = prefix.node[start];
      const int steps = prefix.steps[start];
      const std::uint16_t* const slots = prefix.slots[start].data();
      for (int k = 0; k < PrefixBits; ++k) {  // past a short code, the levels' scratch slots
        const std::uint16_t slot = slots[k];
        step[k] = slot;
        tiedPlusOne = tiedPlusOne * 2 - (frequency[slot] < frequency[slot + 1]);
      }
      for (int k = 0; k < PrefixBits; ++k) ++frequency[slots[k]];
      levelsTied = PrefixBits - steps;
      step += steps;
      bits <<= steps;
    }
    while (node < NodeCount) {
      const unsigned slot = node + static_cast<unsigned>(bits >> 63);
      std::uint16_t* const weight = frequency + slot;  // and its successor's after it
      const unsigned count = weight[0];
      tiedPlusOne = tiedPlusOne * 2 - (count < weight[1]);
      weight[0] = static_cast<std::uint16_t>(count + 1);
      *step++ = static_cast<std::uint16_t>(slot);
      node = tree.child[slot];
      bits <<= 1;
    }
    const auto depth = static_cast<int>(step - path);
    levelsTied += depth;
    if (depth > available - PrefixBits) [[unlikely]] {  // too long for the bits at hand: leave it to the slow path
      for (int k = 0; k < depth; ++k) --frequency[path[k]];
      bits = itemBits;
      stop = FastStop::ShortOfBits;
      break;
    }
    available -= depth;
    const auto symbol = static_cast<std::uint16_t>(node - NodeCount);
    if constexpr (Age == TreeAge::Rebuilding) {
      // The rebuild comes before the count: take the walk's counts back and update afresh.
      for (int k = 0; k < depth; ++k) --frequency[path[k]];
      UpdateTree(tree, symbol);
    } else if (tiedPlusOne == 1) [[likely]] {
      ++frequency[RootNode];
    } else {
      FinishCountedUpdate(tree, path, tiedPlusOne - 1, levelsTied);
    }
    // Most items are literals; laid out on the straight path they decode about 1% faster.
    if (symbol < EndCode) [[likely]] {
      *out++ = static_cast<std::uint8_t>(symbol);
      window[r] = static_cast<std::uint8_t>(symbol);
      r = (r + 1) & WindowMask;
      continue;
    }
    if (symbol == EndCode) {
      stop = FastStop::End;
      break;
    }
    if (available < 14 + PrefixBits) Refill(in, bits, available);  // a position takes up to 14 bits
    const auto index = static_cast<std::uint8_t>(bits >> 56);
    const int used = Positions.codeLength[index] + 6;
    const auto low = static_cast<unsigned>(bits >> (64 - used)) & 0x3F;
    bits <<= used;
    available -= used;
    const unsigned position = Positions.upperBits[index] * 64u + low;
    const unsigned length = symbol - (FirstLengthSymbol - MinMatch);
    r = CopyMatchFast(window, r, (r - position - 1) & WindowMask, length, out);
    out += length;
  }
  cursor = FastCursor{in, out, bits, available, r};
  return stop;
}

}  // namespace

bool RunFastPath(HuffmanLzDecoder& decoder, StepView& view) {
  const std::uint8_t* const inputEnd = view.input + view.inputLength;
  const std::uint8_t* const outputEnd = view.output + view.outputLength;
  FastCursor cursor{view.input + view.inputPosition, view.output + view.outputPosition,
                    static_cast<std::uint64_t>(decoder.bitBuffer) << 48, decoder.bitCount, decoder.writePosition};
  // The run keeps at least PrefixBits bits at hand between items; the hand-over gives back
  // whatever this reads ahead.
  Refill(cursor.in, cursor.bits, cursor.available);
  // Slots of the current code's walk. Each step goes to a lower slot, so no walk is longer.
  std::uint16_t path[NodeCount];
  FastStop stop = FastStop::Counted;
  // The items are run in batches that the margins allow as a whole, each with one tree age.
  while (stop == FastStop::Counted && inputEnd - cursor.in >= FastInputMargin &&
         outputEnd - cursor.out >= FastOutputMargin) {
    const auto inputItems = static_cast<unsigned>(inputEnd - cursor.in - FastInputMargin) / FastInputPerItem + 1;
    const auto outputItems = static_cast<unsigned>(outputEnd - cursor.out - FastOutputMargin) / MaxMatch + 1;
    const unsigned items = inputItems < outputItems ? inputItems : outputItems;
    for (int level = 1; level < PrefixBits; ++level) {  // a batch has far fewer than 0xFFFF items
      decoder.tree.frequency[PrefixScratchSlot(level)] = 0;
    }
    const unsigned root = decoder.tree.frequency[RootNode];
    if (root < PrefixWarmUp) {
      const unsigned young = PrefixWarmUp - root;
      stop = RunItems<TreeAge::Young>(decoder, cursor, items < young ? items : young, path);
    } else if (root < RebuildFrequency) {
      const unsigned grown = RebuildFrequency - root;
      stop = RunItems<TreeAge::Grown>(decoder, cursor, items < grown ? items : grown, path);
    } else {
      stop = RunItems<TreeAge::Rebuilding>(decoder, cursor, 1, path);
    }
  }
  const int available = cursor.available;
  const int pending = available & 7;
  decoder.bitCount = static_cast<std::uint8_t>(pending);
  decoder.bitBuffer = static_cast<std::uint16_t>(static_cast<std::uint16_t>(cursor.bits >> 48) &
                                                 static_cast<std::uint16_t>(~(0xFFFFu >> pending)));
  decoder.writePosition = cursor.r;
  view.inputPosition = static_cast<std::uint16_t>(cursor.in - (available >> 3) - view.input);
  view.outputPosition = static_cast<std::uint16_t>(cursor.out - view.output);
  return stop == FastStop::End;
}

}  // namespace decompress
