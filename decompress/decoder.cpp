// decompress/decoder.cpp: the resumable decoder, an explicit state machine over the five pause
// points; between items it hands over to the fast path (fast_path.cpp) while the margins hold.
//
// Byte fetching is lazy: a byte is fetched only when one of its bits is needed at once, so
// between items the bit count is 0..7 and the bytes consumed are exactly ceil(bits used / 8).
// The fast path relies on that: it reads ahead into a 64-bit buffer and, when it hands over,
// gives back every whole byte it has not used, leaving the same state the byte-at-a-time path
// would have reached.
#include "decompress/decoder.h"

#include "decompress/fast_path.h"

namespace decompress {

namespace {

HuffmanLzDecoder processDecoder;  // zero-initialised: state Idle

using View = StepView;

enum class Progress : std::uint8_t { Running, Paused, Finished };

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
    case DecoderState::Idle: StartStream(decoder); return Progress::Running;
    case DecoderState::SymbolInput:
      if (!WalkSymbol(decoder, view, decoder.walkNode, symbol)) return Progress::Paused;
      return ActOnSymbol(decoder, view, symbol);
    case DecoderState::PositionFirstInput: return Continue(DecodePosition(decoder, view));
    case DecoderState::PositionRestInput: return Continue(FinishPosition(decoder, view));
    case DecoderState::LiteralOutput: return Continue(PutLiteral(decoder, view, decoder.heldByte));
    case DecoderState::MatchOutput: return Continue(ResumeMatch(decoder, view));
  }
  return Progress::Paused;
}

// Decodes item after item until a pause or EndCode. Entry: between two items.
Progress DecodeItems(HuffmanLzDecoder& decoder, View& view) {
  for (;;) {
    if (FastPathFits(view) && RunFastPath(decoder, view)) return Progress::Finished;
    std::uint16_t symbol = 0;
    if (!WalkSymbol(decoder, view, decoder.tree.child[RootNode], symbol)) return Progress::Paused;
    const Progress progress = ActOnSymbol(decoder, view, symbol);
    if (progress != Progress::Running) return progress;
  }
}

}  // namespace

bool DecodeStep(HuffmanLzDecoder& decoder, const std::uint8_t* input, std::uint8_t* output,
                std::uint16_t& inputPosition, std::uint16_t& outputPosition, std::uint16_t inputLength,
                std::uint16_t outputLength) {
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
                std::uint16_t& outputPosition, std::uint16_t inputLength, std::uint16_t outputLength) {
  return DecodeStep(processDecoder, input, output, inputPosition, outputPosition, inputLength, outputLength);
}

void ResetDecoder() { ResetDecoder(processDecoder); }

HuffmanLzDecoder& ProcessDecoder() { return processDecoder; }

}  // namespace decompress
