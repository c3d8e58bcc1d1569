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
  // climb stores the path from the end of the buffer backwards, so it ends up root first, ready
  // to drive the update. A slot whose weight equals its successor's is the only kind that can
  // be exchanged once counted; the update needs to check only from the deepest such slot up.
  const std::uint16_t* const parent = writer.tree.parent.data();
  const std::uint16_t* const frequency = writer.tree.frequency.data();
  std::uint16_t path[NodeCount];
  int length = 0;
  int firstTied = -1;  // climb step of the deepest slot tied with its successor
  std::uint64_t code = 0;
  for (std::uint16_t slot = parent[symbol + NodeCount]; slot != RootNode; slot = parent[slot]) {
    code |= static_cast<std::uint64_t>(slot & 1) << length;
    if (firstTied < 0 && frequency[slot] == frequency[slot + 1]) firstTied = length;
    path[NodeCount - 1 - length] = slot;
    ++length;
  }
  int bits = length;
  if (bits > 32) {
    PutBits(writer, static_cast<std::uint32_t>(code >> 32), bits - 32);
    bits = 32;
  }
  PutBits(writer, static_cast<std::uint32_t>(code & 0xFFFFFFFFu), bits);
  const int quietAbove = firstTied < 0 ? -1 : length - 1 - firstTied;
  decompress::UpdateTreeAlongPath(writer.tree, symbol, path + NodeCount - length, length, quietAbove);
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
  const int padding = (8 - writer.pendingCount % 8) % 8;
  PutBits(writer, 0, padding);
  while (writer.pendingCount > 0) {
    writer.pendingCount -= 8;
    writer.bytes.push_back(static_cast<std::uint8_t>(writer.pending >> writer.pendingCount));
  }
  return std::move(writer.bytes);
}

}  // namespace pack
