// decompress/decoder.h: the resumable decoder of the packed stream (adaptive Huffman code over
// a 4096-byte LZ window) and the one process-wide instance the pumps drive.
//
// The process-wide decoder is module state: it lives for the whole run, carries a paused
// stream from one call (one chunk, one block, one volume) to the next, and is not reentrant.
// A paused stream holds values only, never a pointer into a caller's buffer. The step never
// allocates and never reads or writes outside [position, length) of the caller's buffers, even
// when a caller offers no input byte or no output space.
#pragma once

#include <cstdint>

#include "decompress/adaptive_tree.h"

namespace decompress {

// Where a stream stands between two calls. Each pause names what the stream waits for.
//
//   Idle --call--> (running) --input used up--> SymbolInput / PositionFirstInput /
//                                                PositionRestInput
//                            --output full-----> LiteralOutput / MatchOutput
//                            --EndCode---------> Idle
//   paused --call--> pending action, then running;   any --ResetDecoder--> Idle
enum class DecoderState : std::uint8_t {
  Idle = 0,                // no stream: the next call starts one
  SymbolInput = 1,         // inside a symbol, bit count 0: waits for an input byte
  PositionFirstInput = 2,  // before the first 8 bits of a position: waits for an input byte
  PositionRestInput = 3,   // before the last L - 2 bits of a position: waits for an input byte
  LiteralOutput = 4,       // holds a literal: waits for output space
  MatchOutput = 5,         // holds a match byte: waits for output space
};

struct HuffmanLzDecoder {
  AdaptiveTree tree;
  // Slots 0..4095: the last 4096 bytes written, WindowFill before. The MaxMatch bytes after
  // them belong to no position: a match copy may read whole blocks past the end.
  std::array<std::uint8_t, WindowSize + MaxMatch> window;
  std::uint16_t writePosition;  // r: window slot of the next output byte, 0..4095
  std::uint16_t bitBuffer;      // pending bits at the top (most significant) end
  std::uint8_t bitCount;        // pending bits, 0..15
  DecoderState state;
  // What a pause keeps, by state:
  std::uint16_t walkNode;      // SymbolInput: slot of the internal node reached, < 573
  std::uint8_t matchLength;    // PositionFirst/RestInput: 3..32
  std::uint8_t positionIndex;  // PositionRestInput: the first 8 bits of the position
  std::uint8_t heldByte;       // LiteralOutput, MatchOutput: the byte to emit
  std::uint16_t copySource;    // MatchOutput: window slot after the held byte's, 0..4095
  std::uint8_t copyLeft;       // MatchOutput: bytes still to copy after the held one, 0..31
};
static_assert(sizeof(HuffmanLzDecoder) < 9 * 1024, "the decoder state must stay under 9 KB");

// Runs the one process-wide decoder over input[inputPosition, inputLength) into
// output[outputPosition, outputLength); true while the stream is unfinished, false when
// EndCode was decoded in this call. The positions come back advanced by the bytes consumed and
// produced; bytes after the one that completed EndCode stay unread.
[[nodiscard]] bool DecodeStep(const std::uint8_t* input, std::uint8_t* output, std::uint16_t& inputPosition,
                              std::uint16_t& outputPosition, std::uint16_t inputLength, std::uint16_t outputLength);

// Makes the process-wide decoder idle, abandoning any paused stream.
void ResetDecoder();

// The process-wide decoder itself, for the pumps of the file layer.
[[nodiscard]] HuffmanLzDecoder& ProcessDecoder();

// The same on a decoder of the caller's (tests, benchmarks, tools).
[[nodiscard]] bool DecodeStep(HuffmanLzDecoder& decoder, const std::uint8_t* input, std::uint8_t* output,
                              std::uint16_t& inputPosition, std::uint16_t& outputPosition, std::uint16_t inputLength,
                              std::uint16_t outputLength);
void ResetDecoder(HuffmanLzDecoder& decoder);

}  // namespace decompress
