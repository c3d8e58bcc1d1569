// pack/stream_writer.cpp: symbol codes read off the adaptive tree, and the position code.
#include "pack/stream_writer.h"

#include <utility>

namespace pack {

using decompress::NodeCount;
using decompress::RootNode;

void StartWriter(StreamWriter& writer) {
  decompress::StartTree(writer.tree);
  writer.bytes.clear();
  writer.pending = 0;
  writer.pendingCount = 0;
}

void PutSymbol(StreamWriter& writer, std::uint16_t symbol) {
  // The code is the path from the root; a node in an odd slot is a second child (bit 1). The
  // path, kept from the root down, also drives the update.
  const auto& parent = writer.tree.parent;
  std::uint16_t climb[NodeCount];  // leaf first; each step goes to a higher slot
  int length = 0;
  std::uint64_t code = 0;
  for (std::uint16_t slot = parent[symbol + NodeCount]; slot != RootNode; slot = parent[slot]) {
    code |= static_cast<std::uint64_t>(slot & 1) << length;
    climb[length++] = slot;
  }
  std::uint16_t path[NodeCount];
  for (int k = 0; k < length; ++k) path[k] = climb[length - 1 - k];
  int bits = length;
  if (bits > 32) {
    PutBits(writer, static_cast<std::uint32_t>(code >> 32), bits - 32);
    bits = 32;
  }
  PutBits(writer, static_cast<std::uint32_t>(code & 0xFFFFFFFFu), bits);
  decompress::UpdateTreeAlongPath(writer.tree, symbol, path, length, length - 1);
}

void PutMatch(StreamWriter& writer, unsigned length, unsigned distance) {
  PutSymbol(writer, static_cast<std::uint16_t>(length + decompress::FirstLengthSymbol -
                                               decompress::MinMatch));
  const unsigned position = distance - 1;
  const unsigned upper = position >> 6;
  PutBits(writer, decompress::Positions.code[upper],
          decompress::UpperCodeLength(static_cast<std::uint8_t>(upper)));
  PutBits(writer, position & 0x3F, 6);
}

std::vector<std::uint8_t> FinishWriter(StreamWriter& writer) {
  PutSymbol(writer, decompress::EndCode);
  if (writer.pendingCount > 0) PutBits(writer, 0, 8 - writer.pendingCount);
  return std::move(writer.bytes);
}

}  // namespace pack
