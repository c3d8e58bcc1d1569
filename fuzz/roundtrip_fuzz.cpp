// fuzz/roundtrip_fuzz.cpp: any bytes, packed with one of the three parses (the input's first
// byte picks it), decode back to themselves through DecodeStep in 8 KB chunks, with the stream
// ending on its last byte. Inputs stay within 2 KB, so that a run takes well under a millisecond.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decompress/decoder.h"
#include "pack/encoder.h"

namespace {

constexpr std::uint16_t ChunkSize = 8192;
constexpr std::size_t InputLimit = 2049;  // the parse byte and 2 KB

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& stream, std::size_t& consumed, bool& finished) {
  decompress::HuffmanLzDecoder decoder{};
  decompress::ResetDecoder(decoder);
  std::vector<std::uint8_t> output;
  std::vector<std::uint8_t> buffer(ChunkSize);
  finished = false;
  consumed = 0;
  while (consumed < stream.size() && !finished) {
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(ChunkSize, stream.size() - consumed));
    std::uint16_t inputPosition = 0;
    // One chunk may need several calls, since the output buffer can fill before the input is used
    // up. Every call writes the buffer from 0 again, so its bytes are appended first.
    while (inputPosition < length && !finished) {
      std::uint16_t outputPosition = 0;
      finished = !decompress::DecodeStep(decoder, stream.data() + consumed, buffer.data(), inputPosition,
                                         outputPosition, length, ChunkSize);
      output.insert(output.end(), buffer.begin(), buffer.begin() + outputPosition);
    }
    // Adds the bytes read, not the chunk length, so a stream that ends early leaves consumed short
    // of its size.
    consumed += inputPosition;
  }
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > InputLimit) return 0;
  if (size == 0) return 0;
  static constexpr pack::Parse Parses[] = {pack::Parse::Greedy, pack::Parse::Fast, pack::Parse::Best};
  const pack::Parse parse = Parses[data[0] % 3];
  const std::vector<std::uint8_t> input(data + 1, data + size);
  const std::vector<std::uint8_t> stream = pack::EncodeStream(input, parse);
  std::size_t consumed = 0;
  bool finished = false;
  Check(Decode(stream, consumed, finished) == input);
  Check(finished && consumed == stream.size());
  return 0;
}
