// fuzz/decode_fuzz.cpp: arbitrary bytes through DecodeStep in arbitrary input chunks and output
// buffers (sizes drawn from the input's first bytes), each chunk and each output in a fresh
// buffer of exactly the offered size, some calls offering no input at all. Checks that nothing
// leaves the buffers (the sanitizers), that output stays bounded by the input (at most 32 bytes
// per bit read), and that the chunked run gives the same output, end and input position as one
// call over the whole input. A stream starts either from a fresh decoder or, when the input
// asks, from an aged one: a decoder that has read most of a long packed stream, whose tree is
// a few symbols short of its rebuild, so that short inputs reach the grown tree's paths too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decompress/decoder.h"
#include "pack/encoder.h"

namespace {

constexpr std::size_t HeaderSize = 4;
// Inputs stay short so that a run takes well under a millisecond; the aged decoder stands in
// for the long streams.
constexpr std::size_t StreamLimit = 2048;
constexpr std::size_t OutputCap = 1 << 17;  // decoding stops once this much came out
constexpr std::uint16_t AgedMargin = 24;    // counts left before the aged tree rebuilds

struct Outcome {
  std::vector<std::uint8_t> output;
  std::size_t consumed = 0;
  bool finished = false;  // the last stream reached EndCode
};

struct Sizes {
  std::uint32_t state;
  std::uint32_t inputMost;
  std::uint32_t outputMost;
  bool emptyCalls;
};

std::uint32_t NextRandom(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// One call over a chunk of exactly inputLength bytes into a fresh buffer of outputLength bytes.
bool Step(decompress::HuffmanLzDecoder& decoder, const std::uint8_t* input, std::size_t inputLength, std::size_t& taken,
          std::size_t outputLength, Outcome& outcome) {
  auto output = std::make_unique<std::uint8_t[]>(outputLength + 1);  // never zero-sized
  auto inputPosition = static_cast<std::uint16_t>(taken);
  std::uint16_t outputPosition = 0;
  const bool unfinished =
      decompress::DecodeStep(decoder, input, output.get(), inputPosition, outputPosition,
                             static_cast<std::uint16_t>(inputLength), static_cast<std::uint16_t>(outputLength));
  Check(inputPosition >= taken && inputPosition <= inputLength);
  Check(outputPosition <= outputLength);
  taken = inputPosition;
  outcome.output.insert(outcome.output.end(), output.get(), output.get() + outputPosition);
  return unfinished;
}

Outcome DecodeChunked(const decompress::HuffmanLzDecoder& start, const std::uint8_t* stream, std::size_t size,
                      Sizes sizes) {
  auto decoder = std::make_unique<decompress::HuffmanLzDecoder>(start);
  Outcome outcome;
  std::size_t at = 0;
  bool unfinished = true;
  while (at < size && outcome.output.size() < OutputCap) {
    const std::size_t length = std::min<std::size_t>(size - at, 1 + NextRandom(sizes.state) % sizes.inputMost);
    auto chunk = std::make_unique<std::uint8_t[]>(length);
    std::memcpy(chunk.get(), stream + at, length);
    std::size_t taken = 0;
    if (sizes.emptyCalls && (NextRandom(sizes.state) & 3) == 0) {
      std::size_t none = length;  // a call that breaks the contract: nothing to read
      unfinished = Step(*decoder, chunk.get(), length, none, 1 + NextRandom(sizes.state) % 64, outcome);
    }
    while (taken < length && outcome.output.size() < OutputCap) {
      const std::size_t room = 1 + NextRandom(sizes.state) % sizes.outputMost;
      unfinished = Step(*decoder, chunk.get(), length, taken, room, outcome);
    }
    at += taken;
  }
  // Input used up: let the decoder give out what it still holds (a byte held for output space,
  // symbols within its pending bits) through calls that offer no input.
  const auto nothing = std::make_unique<std::uint8_t[]>(1);
  while (unfinished && outcome.output.size() < OutputCap) {
    const std::size_t before = outcome.output.size();
    std::size_t none = 0;
    unfinished = Step(*decoder, nothing.get(), 0, none, 1 + NextRandom(sizes.state) % sizes.outputMost, outcome);
    if (outcome.output.size() == before) break;
  }
  outcome.consumed = at;
  outcome.finished = !unfinished;
  return outcome;
}

Outcome DecodeWhole(const decompress::HuffmanLzDecoder& start, const std::uint8_t* stream, std::size_t size) {
  return DecodeChunked(start, stream, size, Sizes{1, static_cast<std::uint32_t>(size), 65535, false});
}

// A decoder in the middle of a long stream: 64 KB of bytes whose values follow a skewed,
// changing mix (so the tree grows lopsided), packed and read until the tree's root is
// AgedMargin counts short of its rebuild, stopping between two input bytes.
decompress::HuffmanLzDecoder MakeAgedDecoder() {
  std::vector<std::uint8_t> data(1 << 16);
  std::uint32_t state = 0x9E3779B9u;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint32_t r = NextRandom(state);
    data[i] = static_cast<std::uint8_t>((r & 7) == 0 ? r >> 24 : 'a' + (r >> 8) % (2 + i / 4096));
  }
  const std::vector<std::uint8_t> stream = pack::EncodeStream(data, pack::Parse::Greedy);
  decompress::HuffmanLzDecoder decoder{};
  decompress::ResetDecoder(decoder);
  std::vector<std::uint8_t> output(1024);
  for (std::size_t at = 0; at < stream.size(); ++at) {
    if (decoder.tree.frequency[decompress::RootNode] + AgedMargin >= decompress::RebuildFrequency) return decoder;
    std::uint16_t inputPosition = 0;
    while (inputPosition < 1) {
      std::uint16_t outputPosition = 0;
      Check(decompress::DecodeStep(decoder, stream.data() + at, output.data(), inputPosition, outputPosition, 1,
                                   static_cast<std::uint16_t>(output.size())));
    }
  }
  std::abort();  // the stream ended before its tree came near a rebuild
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < HeaderSize || size - HeaderSize > StreamLimit) return 0;
  static const auto Fresh = [] {
    auto decoder = std::make_unique<decompress::HuffmanLzDecoder>();
    decompress::ResetDecoder(*decoder);
    return decoder;
  }();
  static const auto Aged = std::make_unique<decompress::HuffmanLzDecoder>(MakeAgedDecoder());
  const decompress::HuffmanLzDecoder& start = (data[3] & 2) != 0 ? *Aged : *Fresh;
  const std::uint8_t* const stream = data + HeaderSize;
  const std::size_t streamSize = size - HeaderSize;
  const Sizes sizes{static_cast<std::uint32_t>(data[0] | 1u) * 2654435761u,
                    1u + (data[1] < 128 ? data[1] % 16u : (data[1] - 128u) * 64u),
                    1u + (data[2] < 128 ? data[2] % 40u : (data[2] - 128u) * 64u), (data[3] & 1) != 0};
  const Outcome chunked = DecodeChunked(start, stream, streamSize, sizes);
  // The aged decoder's pending bits are read on top of the input's.
  Check(chunked.output.size() <= 256 * chunked.consumed + 32 * (start.bitCount + 1u) + decompress::MaxMatch);
  const Outcome whole = DecodeWhole(start, stream, streamSize);
  const std::size_t common = std::min(chunked.output.size(), whole.output.size());
  Check(common == 0 || std::memcmp(chunked.output.data(), whole.output.data(), common) == 0);
  if (chunked.output.size() < OutputCap && whole.output.size() < OutputCap) {
    Check(chunked.output.size() == whole.output.size());
    Check(chunked.consumed == whole.consumed);
    Check(chunked.finished == whole.finished);
  }
  return 0;
}
