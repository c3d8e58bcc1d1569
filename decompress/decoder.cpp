// decompress/decoder.cpp: the resumable decoder, an explicit state machine over the five pause
// points, plus a fast path that decodes whole items straight from the caller's buffers.
//
// Byte fetching is lazy: a byte is fetched only when one of its bits is needed at once, so
// between items the bit count is 0..7 and the bytes consumed are exactly ceil(bits used / 8).
// The fast path relies on that: it reads ahead into a 64-bit buffer and, when it hands over,
// gives back every whole byte it has not used, leaving the same state the byte-at-a-time path
// would have reached.
#include "decompress/decoder.h"

#include <cstring>

namespace decompress {

namespace {

HuffmanLzDecoder processDecoder;  // zero-initialised: state Idle

// The current call's buffers; valid only during one call.
struct View {
  const std::uint8_t* input;
  std::uint8_t* output;
  std::uint16_t inputPosition;
  std::uint16_t outputPosition;
  std::uint16_t inputLength;
  std::uint16_t outputLength;
};

enum class Progress : std::uint8_t { Running, Paused, Finished };

// Room the fast path needs before an item: two 8-byte loads whose start may move by at most
// 7 bytes in between, and the longest match.
constexpr std::uint16_t FastInputMargin = 16;
constexpr std::uint16_t FastOutputMargin = MaxMatch;
// While a stream is young its weights are nearly equal and the top of the tree changes with
// almost every symbol; the prefix table pays only once the root has counted this many.
constexpr std::uint16_t PrefixWarmUp = 4096;

inline bool NextByte(View& view, std::uint8_t& byte) {
  if (view.inputPosition >= view.inputLength) return false;
  byte = view.input[view.inputPosition++];
  return true;
}

inline bool EmitByte(View& view, std::uint8_t byte) {
  if (view.outputPosition >= view.outputLength) return false;
  view.output[view.outputPosition++] = byte;
  return true;
}

// Entry: bitCount <= 8 (the byte goes just below the pending bits).
inline void PutFetchedByte(HuffmanLzDecoder& decoder, std::uint8_t byte) {
  decoder.bitBuffer = static_cast<std::uint16_t>(decoder.bitBuffer | (byte << (8 - decoder.bitCount)));
  decoder.bitCount = static_cast<std::uint8_t>(decoder.bitCount + 8);
}

// Entry: 1 <= count <= bitCount.
inline std::uint16_t TakeBits(HuffmanLzDecoder& decoder, std::uint8_t count) {
  const auto value = static_cast<std::uint16_t>(decoder.bitBuffer >> (16 - count));
  decoder.bitBuffer = static_cast<std::uint16_t>(decoder.bitBuffer << count);
  decoder.bitCount = static_cast<std::uint8_t>(decoder.bitCount - count);
  return value;
}

inline void StoreInWindow(HuffmanLzDecoder& decoder, std::uint8_t byte) {
  decoder.window[decoder.writePosition] = byte;
  decoder.writePosition = static_cast<std::uint16_t>((decoder.writePosition + 1) & WindowMask);
}

void StartStream(HuffmanLzDecoder& decoder) {
  decoder.bitBuffer = 0;
  decoder.bitCount = 0;
  StartTree(decoder.tree);
  decoder.window.fill(WindowFill);
  decoder.writePosition = WindowStart;
}

// ---- The byte-at-a-time path. Each function returns false when it paused, having recorded
// the pause point and what it keeps.

bool WalkSymbol(HuffmanLzDecoder& decoder, View& view, std::uint16_t node, std::uint16_t& symbol) {
  while (node < NodeCount) {
    if (decoder.bitCount == 0) {
      std::uint8_t byte = 0;
      if (!NextByte(view, byte)) {
        decoder.walkNode = node;
        decoder.state = DecoderState::SymbolInput;
        return false;
      }
      PutFetchedByte(decoder, byte);
    }
    node = decoder.tree.child[node + TakeBits(decoder, 1)];
  }
  symbol = static_cast<std::uint16_t>(node - NodeCount);
  UpdateTree(decoder.tree, symbol);
  return true;
}

bool PutLiteral(HuffmanLzDecoder& decoder, View& view, std::uint8_t literal) {
  if (!EmitByte(view, literal)) {
    decoder.heldByte = literal;
    decoder.state = DecoderState::LiteralOutput;
    return false;
  }
  StoreInWindow(decoder, literal);
  return true;
}

bool CopyMatch(HuffmanLzDecoder& decoder, View& view, std::uint16_t source, std::uint8_t left) {
  while (left > 0) {
    const std::uint8_t byte = decoder.window[source];
    source = static_cast<std::uint16_t>((source + 1) & WindowMask);
    --left;
    if (!EmitByte(view, byte)) {
      decoder.heldByte = byte;
      decoder.copySource = source;
      decoder.copyLeft = left;
      decoder.state = DecoderState::MatchOutput;
      return false;
    }
    StoreInWindow(decoder, byte);
  }
  return true;
}

bool ResumeMatch(HuffmanLzDecoder& decoder, View& view) {
  if (!EmitByte(view, decoder.heldByte)) return false;  // still MatchOutput
  StoreInWindow(decoder, decoder.heldByte);
  return CopyMatch(decoder, view, decoder.copySource, decoder.copyLeft);
}

// Entry: positionIndex holds the first 8 bits of the position, matchLength the length.
bool FinishPosition(HuffmanLzDecoder& decoder, View& view) {
  const std::uint8_t index = decoder.positionIndex;
  const auto rest = static_cast<std::uint8_t>(Positions.codeLength[index] - 2);
  if (decoder.bitCount < rest) {
    std::uint8_t byte = 0;
    if (!NextByte(view, byte)) {
      decoder.state = DecoderState::PositionRestInput;
      return false;
    }
    PutFetchedByte(decoder, byte);
  }
  const auto bits = static_cast<std::uint16_t>((index << rest) | TakeBits(decoder, rest));
  const auto position = static_cast<std::uint16_t>(Positions.upperBits[index] * 64 + (bits & 0x3F));
  const auto source = static_cast<std::uint16_t>((decoder.writePosition - position - 1) & WindowMask);
  return CopyMatch(decoder, view, source, decoder.matchLength);
}

// Entry: matchLength holds the length.
bool DecodePosition(HuffmanLzDecoder& decoder, View& view) {
  if (decoder.bitCount < 8) {
    std::uint8_t byte = 0;
    if (!NextByte(view, byte)) {
      decoder.state = DecoderState::PositionFirstInput;
      return false;
    }
    PutFetchedByte(decoder, byte);
  }
  decoder.positionIndex = static_cast<std::uint8_t>(TakeBits(decoder, 8));
  return FinishPosition(decoder, view);
}

Progress Continue(bool completed) { return completed ? Progress::Running : Progress::Paused; }

Progress ActOnSymbol(HuffmanLzDecoder& decoder, View& view, std::uint16_t symbol) {
  if (symbol == EndCode) return Progress::Finished;
  if (symbol < EndCode) return Continue(PutLiteral(decoder, view, static_cast<std::uint8_t>(symbol)));
  decoder.matchLength = static_cast<std::uint8_t>(symbol - (FirstLengthSymbol - MinMatch));
  return Continue(DecodePosition(decoder, view));
}

// Carries out the pending action of a paused stream, or starts a stream when idle.
Progress Resume(HuffmanLzDecoder& decoder, View& view) {
  std::uint16_t symbol = 0;
  switch (decoder.state) {
    case DecoderState::Idle:
      StartStream(decoder);
      return Progress::Running;
    case DecoderState::SymbolInput:
      if (!WalkSymbol(decoder, view, decoder.walkNode, symbol)) return Progress::Paused;
      return ActOnSymbol(decoder, view, symbol);
    case DecoderState::PositionFirstInput:
      return Continue(DecodePosition(decoder, view));
    case DecoderState::PositionRestInput:
      return Continue(FinishPosition(decoder, view));
    case DecoderState::LiteralOutput:
      return Continue(PutLiteral(decoder, view, decoder.heldByte));
    case DecoderState::MatchOutput:
      return Continue(ResumeMatch(decoder, view));
  }
  return Progress::Paused;
}

// ---- The fast path.

inline std::uint64_t LoadBigEndian64(const std::uint8_t* bytes) {
  return (std::uint64_t{bytes[0]} << 56) | (std::uint64_t{bytes[1]} << 48) |
         (std::uint64_t{bytes[2]} << 40) | (std::uint64_t{bytes[3]} << 32) |
         (std::uint64_t{bytes[4]} << 24) | (std::uint64_t{bytes[5]} << 16) |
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
inline std::uint16_t CopyMatchFast(std::uint8_t* window, std::uint16_t r, unsigned source,
                                   unsigned length, std::uint8_t* out) {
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

bool FastPathFits(const View& view) {
  return view.inputLength > view.inputPosition &&
         view.inputLength - view.inputPosition >= FastInputMargin &&
         view.outputLength > view.outputPosition &&
         view.outputLength - view.outputPosition >= FastOutputMargin;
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
FastStop RunItems(HuffmanLzDecoder& decoder, FastCursor& cursor, unsigned items,
                  std::uint16_t* path) {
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

// Decodes whole items while the margins hold; true when it decoded EndCode.
// Entry: between two items (bitCount 0..7), FastPathFits(view).
// On return: between two items, with the positions and bit state the byte-at-a-time path
// would have; an item it could not finish with the bits at hand is left undecoded.
bool RunFast(HuffmanLzDecoder& decoder, View& view) {
  const std::uint8_t* const inputEnd = view.input + view.inputLength;
  const std::uint8_t* const outputEnd = view.output + view.outputLength;
  FastCursor cursor{view.input + view.inputPosition, view.output + view.outputPosition,
                    static_cast<std::uint64_t>(decoder.bitBuffer) << 48, decoder.bitCount,
                    decoder.writePosition};
  // The run keeps at least PrefixBits bits at hand between items; the hand-over gives back
  // whatever this reads ahead.
  Refill(cursor.in, cursor.bits, cursor.available);
  // Slots of the current code's walk. Each step goes to a lower slot, so no walk is longer.
  std::uint16_t path[NodeCount];
  FastStop stop = FastStop::Counted;
  // The items are run in batches that the margins allow as a whole, each with one tree age.
  while (stop == FastStop::Counted && inputEnd - cursor.in >= FastInputMargin &&
         outputEnd - cursor.out >= FastOutputMargin) {
    const auto inputItems =
        static_cast<unsigned>(inputEnd - cursor.in - FastInputMargin) / FastInputPerItem + 1;
    const auto outputItems =
        static_cast<unsigned>(outputEnd - cursor.out - FastOutputMargin) / MaxMatch + 1;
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

// Decodes item after item until a pause or EndCode. Entry: between two items.
Progress DecodeItems(HuffmanLzDecoder& decoder, View& view) {
  for (;;) {
    if (FastPathFits(view) && RunFast(decoder, view)) return Progress::Finished;
    std::uint16_t symbol = 0;
    if (!WalkSymbol(decoder, view, decoder.tree.child[RootNode], symbol)) return Progress::Paused;
    const Progress progress = ActOnSymbol(decoder, view, symbol);
    if (progress != Progress::Running) return progress;
  }
}

}  // namespace

bool DecodeStep(HuffmanLzDecoder& decoder, const std::uint8_t* input, std::uint8_t* output,
                std::uint16_t& inputPosition, std::uint16_t& outputPosition,
                std::uint16_t inputLength, std::uint16_t outputLength) {
  View view{input, output, inputPosition, outputPosition, inputLength, outputLength};
  Progress progress = Resume(decoder, view);
  if (progress == Progress::Running) progress = DecodeItems(decoder, view);
  if (progress == Progress::Finished) {
    decoder.state = DecoderState::Idle;
    if (view.inputPosition > inputLength) view.inputPosition = inputLength;
  }
  inputPosition = view.inputPosition;
  outputPosition = view.outputPosition;
  return progress != Progress::Finished;
}

void ResetDecoder(HuffmanLzDecoder& decoder) { decoder.state = DecoderState::Idle; }

bool DecodeStep(const std::uint8_t* input, std::uint8_t* output, std::uint16_t& inputPosition,
                std::uint16_t& outputPosition, std::uint16_t inputLength,
                std::uint16_t outputLength) {
  return DecodeStep(processDecoder, input, output, inputPosition, outputPosition, inputLength,
                    outputLength);
}

void ResetDecoder() { ResetDecoder(processDecoder); }

}  // namespace decompress
