// bench/lh1_writer.h: a plain packer of the LZH "-lh1-" method, the published LZHUF algorithm
// (a 4 KB window, matches of 3..60 bytes, an adaptive Huffman code of 314 symbols and the fixed
// position code), so that the benchmark can time a peer's decoder of that method on our corpus.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// The raw -lh1- stream of data (no archive header; the decoder is told the unpacked length).
// Greedy matches from hash chains; never refers to bytes before the data's start.
[[nodiscard]] std::vector<std::uint8_t> PackLh1(const std::vector<std::uint8_t>& data);

}  // namespace bench
