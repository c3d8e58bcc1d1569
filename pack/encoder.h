// pack/encoder.h: packs bytes into the stream the decompress module reads (adaptive Huffman code
// over a 4096-byte LZ window, EndCode at the end). Host-side only; allocates freely.
#pragma once

#include <cstdint>
#include <functional>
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

// The same stream in pieces, for data too large to hold: read fills each span it is given
// with the next bytes of the data (all size of them in turn), write takes the stream's bytes in
// order as they are finished. Memory stays bounded whatever the size. False as soon as read or
// write answers false (a read error, an interrupt); what was written then is no whole stream.
inline constexpr std::size_t FeedChunk = std::size_t{256} * 1024;
struct StreamIo {
  std::function<bool(std::span<std::uint8_t> into)> read;
  std::function<bool(std::span<const std::uint8_t> packed)> write;
  std::size_t chunk = FeedChunk;  // bytes asked of read at once (the first and the last may differ)
};
[[nodiscard]] bool EncodeStreamed(std::uint64_t size, Parse parse, const StreamIo& io);

}  // namespace pack
