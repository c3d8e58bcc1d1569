// pack/encoder.h: packs bytes into the stream the decompress module reads (adaptive Huffman code
// over a 4096-byte LZ window, EndCode at the end). Host-side only; allocates freely.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pack {

// How matches are chosen. All three write valid streams; they differ in size and speed.
enum class Parse : std::uint8_t {
  Greedy = 0,  // the longest match at every position (the baseline)
  Fast = 1,    // one step of lookahead, weighed with the adaptive code's current lengths
  Best = 2,    // cheapest path through each block by the adaptive code's current lengths
};

std::vector<std::uint8_t> EncodeStream(std::span<const std::uint8_t> data, Parse parse = Parse::Best);

}  // namespace pack
