// fuzz/decode_fuzz.cpp: arbitrary bytes through DecodeStep in arbitrary input chunks and output
// buffers (sizes drawn from the input's first bytes), each call with fresh buffers of exactly
// the offered size, some calls offering no input at all. Checks that nothing leaves the
// buffers (the sanitizers), that output stays bounded by the input (at most 32 bytes per bit
// read), and that the chunked run gives the same output, end and input position as one call
// over the whole input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decompress/decoder.h"

namespace {

constexpr std::size_t HeaderSize = 4;
constexpr std::size_t OutputCap = 1 << 18;  // decoding stops once this much came out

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

// One call with fresh buffers of exactly inputLength and outputLength bytes.
bool Step(decompress::HuffmanLzDecoder& decoder, const std::uint8_t* stream, std::size_t inputLength,
          std::size_t& taken, std::size_t outputLength, Outcome& outcome) {
  auto input = std::make_unique<std::uint8_t[]>(inputLength + 1);  // never zero-sized
  std::memcpy(input.get(), stream, inputLength);
  auto output = std::make_unique<std::uint8_t[]>(outputLength + 1);
  auto inputPosition = static_cast<std::uint16_t>(taken);
  std::uint16_t outputPosition = 0;
  const bool unfinished =
      decompress::DecodeStep(decoder, input.get(), output.get(), inputPosition, outputPosition,
                             static_cast<std::uint16_t>(inputLength), static_cast<std::uint16_t>(outputLength));
  Check(inputPosition >= taken && inputPosition <= inputLength);
  Check(outputPosition <= outputLength);
  taken = inputPosition;
  outcome.output.insert(outcome.output.end(), output.get(), output.get() + outputPosition);
  return unfinished;
}

Outcome DecodeChunked(const std::uint8_t* stream, std::size_t size, Sizes sizes) {
  decompress::HuffmanLzDecoder decoder{};
  decompress::ResetDecoder(decoder);
  Outcome outcome;
  std::size_t start = 0;
  bool unfinished = true;
  while (start < size && outcome.output.size() < OutputCap) {
    const std::size_t length = std::min<std::size_t>(size - start, 1 + NextRandom(sizes.state) % sizes.inputMost);
    std::size_t taken = 0;
    if (sizes.emptyCalls && (NextRandom(sizes.state) & 3) == 0) {
      std::size_t none = length;  // a call that breaks the contract: nothing to read
      unfinished = Step(decoder, stream + start, length, none, 1 + NextRandom(sizes.state) % 64, outcome);
    }
    while (taken < length && outcome.output.size() < OutputCap) {
      const std::size_t room = 1 + NextRandom(sizes.state) % sizes.outputMost;
      unfinished = Step(decoder, stream + start, length, taken, room, outcome);
    }
    start += taken;
  }
  // Input used up: let the decoder give out what it still holds (a byte held for output space,
  // symbols within its pending bits) through calls that offer no input.
  while (unfinished && outcome.output.size() < OutputCap) {
    const std::size_t before = outcome.output.size();
    std::size_t none = 0;
    unfinished = Step(decoder, stream + size, 0, none, 1 + NextRandom(sizes.state) % sizes.outputMost, outcome);
    if (outcome.output.size() == before) break;
  }
  outcome.consumed = start;
  outcome.finished = !unfinished;
  return outcome;
}

Outcome DecodeWhole(const std::uint8_t* stream, std::size_t size) {
  return DecodeChunked(stream, size, Sizes{1, static_cast<std::uint32_t>(size), 65535, false});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < HeaderSize || size - HeaderSize > 65535) return 0;
  const std::uint8_t* const stream = data + HeaderSize;
  const std::size_t streamSize = size - HeaderSize;
  const Sizes sizes{static_cast<std::uint32_t>(data[0] | 1u) * 2654435761u,
                    1u + (data[1] < 128 ? data[1] % 16u : (data[1] - 128u) * 64u),
                    1u + (data[2] < 128 ? data[2] % 40u : (data[2] - 128u) * 64u), (data[3] & 1) != 0};
  const Outcome chunked = DecodeChunked(stream, streamSize, sizes);
  Check(chunked.output.size() <= 256 * chunked.consumed + decompress::MaxMatch);
  const Outcome whole = DecodeWhole(stream, streamSize);
  const std::size_t common = std::min(chunked.output.size(), whole.output.size());
  Check(common == 0 || std::memcmp(chunked.output.data(), whole.output.data(), common) == 0);
  if (chunked.output.size() < OutputCap && whole.output.size() < OutputCap) {
    Check(chunked.output.size() == whole.output.size());
    Check(chunked.consumed == whole.consumed);
    Check(chunked.finished == whole.finished);
  }
  return 0;
}
