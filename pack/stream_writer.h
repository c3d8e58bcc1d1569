// pack/stream_writer.h: writes the packed stream's codes: symbols of the adaptive code (the
// same tree the decoder keeps, updated after every symbol) and match positions in the fixed
// position code, most significant bit first, the last byte padded with 0 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "decompress/adaptive_tree.h"

namespace pack {

struct StreamWriter {
  decompress::AdaptiveTree tree;    // counted as the decoder counts; its prefix table is not kept
  std::vector<std::uint8_t> bytes;  // finished bytes of the stream
  std::uint64_t pending = 0;        // bits not yet in a whole byte, at the low end
  int pendingCount = 0;             // 0..31 between calls
};

void StartWriter(StreamWriter& writer);

// Entry: count <= 32, value < 2^count. Whole 32-bit words go out at once.
inline void PutBits(StreamWriter& writer, std::uint32_t value, int count) {
  writer.pending = (writer.pending << count) | value;
  writer.pendingCount += count;
  if (writer.pendingCount >= 32) {
    writer.pendingCount -= 32;
    const auto word = static_cast<std::uint32_t>(writer.pending >> writer.pendingCount);
    const std::uint8_t out[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                 static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
    writer.bytes.insert(writer.bytes.end(), out, out + 4);
  }
}

// Writes the current code of symbol (0..286) and counts it in the tree.
void PutSymbol(StreamWriter& writer, std::uint16_t symbol);

inline void PutLiteral(StreamWriter& writer, std::uint8_t byte) { PutSymbol(writer, byte); }

// Entry: MinMatch <= length <= MaxMatch, 1 <= distance <= WindowSize (bytes back from the
// next output byte; the decoder's position is distance - 1).
void PutMatch(StreamWriter& writer, unsigned length, unsigned distance);

// Writes EndCode, pads the last byte with 0 bits, and returns the stream.
std::vector<std::uint8_t> FinishWriter(StreamWriter& writer);

}  // namespace pack
