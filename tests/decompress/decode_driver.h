// tests/decompress/decode_driver.h: runs a decoder over a stream the way the pumps do, cut into
// input chunks and output buffers of chosen sizes, with a fresh buffer on every call (the old one
// poisoned) and guard bytes around both buffers, so a decoder that keeps a pointer into a
// caller's buffer or writes outside it shows up as wrong output or a failed check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decompress/decoder.h"

namespace decompress_test {

struct DecodeRun {
  std::vector<std::uint8_t> output;
  std::size_t consumed = 0;  // stream bytes taken when the run ended
  bool finished = false;     // a step returned false (EndCode)
  bool guardsIntact = true;  // nothing outside [position, length) was written
  bool stalled = false;      // a call took no byte, gave no byte and did not finish
};

inline constexpr std::size_t Guard = 16;
inline constexpr std::uint8_t Poison = 0xA5;

// Feeds stream in chunks of inputChunk bytes; for each chunk, calls the step while the chunk has
// unread bytes and the stream is unfinished, each call with an empty output buffer of
// outputChunk bytes. Positions start at an offset inside each buffer so that they are not
// mistaken for zero.
inline DecodeRun DecodeChunked(decompress::HuffmanLzDecoder& decoder, std::span<const std::uint8_t> stream,
                               std::size_t inputChunk, std::size_t outputChunk) {
  DecodeRun run;
  std::size_t chunkStart = 0;
  while (chunkStart < stream.size() && !run.finished) {
    const std::size_t chunkSize = std::min(inputChunk, stream.size() - chunkStart);
    std::size_t taken = 0;
    while (taken < chunkSize && !run.finished) {
      std::vector<std::uint8_t> input(Guard + chunkSize + Guard, Poison);
      std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(chunkStart), chunkSize, input.begin() + Guard);
      std::vector<std::uint8_t> output(Guard + outputChunk + Guard, Poison);
      auto inputPosition = static_cast<std::uint16_t>(Guard + taken);
      auto outputPosition = static_cast<std::uint16_t>(Guard);
      run.finished = !decompress::DecodeStep(decoder, input.data(), output.data(), inputPosition, outputPosition,
                                             static_cast<std::uint16_t>(Guard + chunkSize),
                                             static_cast<std::uint16_t>(Guard + outputChunk));
      const auto produced = static_cast<std::size_t>(outputPosition - Guard);
      run.output.insert(run.output.end(), output.begin() + Guard,
                        output.begin() + static_cast<std::ptrdiff_t>(Guard + produced));
      const auto untouched = [](auto first, auto last) {
        return std::all_of(first, last, [](std::uint8_t b) { return b == Poison; });
      };
      run.guardsIntact = run.guardsIntact && untouched(output.begin(), output.begin() + Guard) &&
                         untouched(output.end() - Guard, output.end());
      const auto nowTaken = static_cast<std::size_t>(inputPosition - Guard);
      if (!run.finished && produced == 0 && nowTaken == taken) {
        run.stalled = true;
        return run;
      }
      taken = nowTaken;
      std::fill(input.begin(), input.end(), static_cast<std::uint8_t>(~Poison));
      std::fill(output.begin(), output.end(), static_cast<std::uint8_t>(~Poison));
    }
    run.consumed = chunkStart + taken;
    chunkStart += chunkSize;
  }
  return run;
}

}  // namespace decompress_test
