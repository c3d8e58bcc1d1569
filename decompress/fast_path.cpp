// decompress/fast_path.cpp: the decoder's fast path: whole items decoded straight from the
// caller's buffers, the bits read ahead into a 64-bit buffer, the tree walked from a prefix table
// (and, once the stream has grown, counted on the way down), matches copied in blocks within the
// output, which stands in for the window while the fast path runs.
#include "decompress/fast_path.h"

#include <cstring>

namespace decompress {

namespace {

// While a stream is young its weights are nearly equal: nearly every walk passes a slot that
// equals its successor, so that most exchanges would take a counting walk's counts back. Until
// the root has counted this many, the walk only finds the symbol and the plain update counts it;
// the counting walk pays after that.
constexpr std::uint16_t CountingWalkFrom = 2048;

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

using Block16 = std::uint8_t __attribute__((vector_size(16)));

inline Block16 LoadBlock(const std::uint8_t* bytes) {
  Block16 block;
  std::memcpy(&block, bytes, sizeof block);
  return block;
}

inline void StoreBlock(std::uint8_t* bytes, Block16 block) { std::memcpy(bytes, &block, sizeof block); }

// The fast path writes the bytes it makes to the caller's output only, and reads a match from
// there when the match lies within what this run has written; the window, as the run found it,
// serves the bytes from before. The window takes the run's bytes once, when the run ends.
struct RunOutput {
  std::uint8_t* start;  // the output position where the run began
  const std::uint8_t* window;
  std::uint16_t startSlot;  // window slot of the run's first byte
};

// Copies a match of length bytes that starts distance bytes back (1..4096) to out; returns the
// position after it. Entry: out has room for MaxMatch bytes.
inline std::uint8_t* CopyMatchFast(const RunOutput& run, std::uint8_t* out, unsigned distance, unsigned length) {
  const auto written = static_cast<std::size_t>(out - run.start);
  if (written >= distance) {
    const std::uint8_t* const source = out - distance;
    if (distance >= 16) {
      // Sixteen bytes back or more, a block copied forward reads only bytes already in place.
      // The blocks may run past length.
      StoreBlock(out, LoadBlock(source));
      StoreBlock(out + 16, LoadBlock(source + 16));
      return out + length;
    }
    if (distance >= 8 || distance == 1) {
      // Eight bytes back or more, words copied forward read only bytes already in place; one
      // byte back, it is that byte over and over. The words may run past length.
      const std::uint64_t fill = source[0] * std::uint64_t{0x0101010101010101};
      for (unsigned k = 0; k < length; k += 8) StoreWord(out + k, distance == 1 ? fill : LoadWord(source + k));
      return out + length;
    }
    for (unsigned k = 0; k < length; ++k) out[k] = source[k];  // repeats a short run byte by byte
    return out + length;
  }
  // From before the run: the window as the run found it, which nothing changes during the run.
  const std::size_t slot = (run.startSlot + written - distance) & WindowMask;
  if (written + length <= distance && slot + length <= WindowSize) {
    // The window's spare bytes past its end keep the second block's load inside it.
    StoreBlock(out, LoadBlock(run.window + slot));
    StoreBlock(out + 16, LoadBlock(run.window + slot + 16));
    return out + length;
  }
  // It wraps round the window's end or reaches into the run's own bytes: byte by byte.
  for (unsigned k = 0; k < length; ++k) {
    const std::size_t from = written + k - distance;  // wraps below zero while in the window
    out[k] = written + k >= distance ? run.start[from] : run.window[(run.startSlot + from) & WindowMask];
  }
  return out + length;
}

// Puts the bytes a run wrote into the window; returns the write position after them.
std::uint16_t CloseRun(std::uint8_t* window, const RunOutput& run, const std::uint8_t* end) {
  auto count = static_cast<std::size_t>(end - run.start);
  const std::uint8_t* from = run.start;
  std::size_t slot = run.startSlot;
  if (count > WindowSize) {  // only the last WindowSize bytes stay
    slot = (slot + count - WindowSize) & WindowMask;
    from += count - WindowSize;
    count = WindowSize;
  }
  const std::size_t first = count < WindowSize - slot ? count : WindowSize - slot;
  std::memcpy(window + slot, from, first);
  std::memcpy(window, from + first, count - first);
  return static_cast<std::uint16_t>((slot + count) & WindowMask);
}

// Where the fast path stands in the caller's buffers and the stream's bits.
struct FastCursor {
  const std::uint8_t* in;
  std::uint8_t* out;
  // `available` valid bits at the top of bits; the bits below are zero or the true next bits.
  // Between items at least PrefixBits are valid, so that the next prefix index needs no refill.
  std::uint64_t bits;
  int available;
};

// What a run of items ends with: its count done, a code that would leave fewer than PrefixBits
// of the bits at hand (left undecoded), or EndCode.
enum class FastStop : std::uint8_t { Counted, ShortOfBits, End };

// Which tree a run of items sees: a young one (a walk that does not count: the plain update
// does), or a grown one, or one whose root has reached RebuildFrequency (a single item, which
// rebuilds before it counts).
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
FastStop RunItems(HuffmanLzDecoder& decoder, const RunOutput& run, FastCursor& cursor, unsigned items,
                  std::uint16_t* path) {
  AdaptiveTree& tree = decoder.tree;
  std::uint16_t* const frequency = tree.frequency.data();
  const std::uint8_t* in = cursor.in;
  std::uint8_t* out = cursor.out;
  std::uint64_t bits = cursor.bits;
  int available = cursor.available;
  FastStop stop = FastStop::Counted;
  for (; items > 0; --items) {
    // Taken before the refill: it keeps the refill off the way from one item's code to the next.
    const auto start = static_cast<unsigned>(bits >> (64 - PrefixBits));
    Refill(in, bits, available);
    const std::uint64_t itemBits = bits;
    std::uint16_t* step = path;  // where the walk puts the next slot it passes
    // One bit per level passed, the last level lowest: set where the slot equalled its
    // successor, for there the update exchanges. The walk counts every slot it passes; the
    // update then needs only those exchanges. Kept as tied + 1, which takes a level in by
    // doubling less one where the slot was below its successor: a subtract with borrow.
    std::uint64_t tiedPlusOne = 1;
    int levelsTied = 0;  // bits shifted into tied: the depth, or PrefixBits after a short code
    if (!PrefixTableCurrent(tree)) RefreshPrefixTable(tree);
    const PrefixTable& prefix = tree.prefix;
    std::uint16_t node = prefix.node[start];
    const int steps = prefix.steps[start];
    if constexpr (Age != TreeAge::Young) {
      const std::uint16_t* const slots = prefix.slots[start].data();
      for (int k = 0; k < PrefixBits; ++k) {  // past a short code, the levels' scratch slots
        const std::uint16_t slot = slots[k];
        step[k] = slot;
        tiedPlusOne = tiedPlusOne * 2 - (frequency[slot] < frequency[slot + 1]);
      }
      for (int k = 0; k < PrefixBits; ++k) ++frequency[slots[k]];
      levelsTied = PrefixBits - steps;
    }
    step += steps;
    bits <<= steps;
    while (node < NodeCount) {
      const unsigned slot = node + static_cast<unsigned>(bits >> 63);
      if constexpr (Age != TreeAge::Young) {
        std::uint16_t* const weight = frequency + slot;  // and its successor's after it
        const unsigned count = weight[0];
        tiedPlusOne = tiedPlusOne * 2 - (count < weight[1]);
        weight[0] = static_cast<std::uint16_t>(count + 1);
      }
      *step++ = static_cast<std::uint16_t>(slot);
      node = tree.child[slot];
      bits <<= 1;
    }
    const auto depth = static_cast<int>(step - path);
    levelsTied += depth;
    if (depth > available - PrefixBits) [[unlikely]] {  // too long for the bits at hand: leave it to the slow path
      if constexpr (Age != TreeAge::Young) {
        for (int k = 0; k < depth; ++k) --frequency[path[k]];
      }
      bits = itemBits;
      stop = FastStop::ShortOfBits;
      break;
    }
    available -= depth;
    const auto symbol = static_cast<std::uint16_t>(node - NodeCount);
    if constexpr (Age == TreeAge::Young) {
      UpdateTree(tree, symbol);
    } else if constexpr (Age == TreeAge::Rebuilding) {
      // The rebuild comes before the count: take the walk's counts back and update afresh.
      for (int k = 0; k < depth; ++k) --frequency[path[k]];
      UpdateTree(tree, symbol);
    } else if (tiedPlusOne == 1) [[likely]] {
      ++frequency[RootNode];
    } else {
      FinishCountedUpdate(tree, path, tiedPlusOne - 1, levelsTied);
    }
    // Most items are literals: they take the straight path.
    if (symbol < EndCode) [[likely]] {
      *out++ = static_cast<std::uint8_t>(symbol);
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
    out = CopyMatchFast(run, out, position + 1, length);
  }
  cursor = FastCursor{in, out, bits, available};
  return stop;
}

}  // namespace

bool RunFastPath(HuffmanLzDecoder& decoder, StepView& view) {
  const std::uint8_t* const inputEnd = view.input + view.inputLength;
  const std::uint8_t* const outputEnd = view.output + view.outputLength;
  FastCursor cursor{view.input + view.inputPosition, view.output + view.outputPosition,
                    static_cast<std::uint64_t>(decoder.bitBuffer) << 48, decoder.bitCount};
  const RunOutput run{cursor.out, decoder.window.data(), decoder.writePosition};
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
    if (root < CountingWalkFrom) {
      const unsigned young = CountingWalkFrom - root;
      stop = RunItems<TreeAge::Young>(decoder, run, cursor, items < young ? items : young, path);
    } else if (root < RebuildFrequency) {
      const unsigned grown = RebuildFrequency - root;
      stop = RunItems<TreeAge::Grown>(decoder, run, cursor, items < grown ? items : grown, path);
    } else {
      stop = RunItems<TreeAge::Rebuilding>(decoder, run, cursor, 1, path);
    }
  }
  const int available = cursor.available;
  const int pending = available & 7;
  decoder.bitCount = static_cast<std::uint8_t>(pending);
  decoder.bitBuffer = static_cast<std::uint16_t>(static_cast<std::uint16_t>(cursor.bits >> 48) &
                                                 static_cast<std::uint16_t>(~(0xFFFFu >> pending)));
  decoder.writePosition = CloseRun(decoder.window.data(), run, cursor.out);
  view.inputPosition = static_cast<std::uint16_t>(cursor.in - (available >> 3) - view.input);
  view.outputPosition = static_cast<std::uint16_t>(cursor.out - view.output);
  return stop == FastStop::End;
}

}  // namespace decompress
