// decompress/fast_path.h: the decoder's fast path, kept apart from the byte-at-a-time state
// machine of decoder.cpp: it decodes whole items while the caller's buffers leave room for the
// longest item, and hands back a state the byte-at-a-time path could have reached itself.
#pragma once

#include <cstdint>

#include "decompress/decoder.h"

namespace decompress {

// The current call's buffers; valid only during one call.
struct StepView {
  const std::uint8_t* input;
  std::uint8_t* output;
  std::uint16_t inputPosition;
  std::uint16_t outputPosition;
  std::uint16_t inputLength;
  std::uint16_t outputLength;
};

// Room the fast path needs before an item: two 8-byte loads whose start may move by at most
// 7 bytes in between, and the longest match.
inline constexpr std::uint16_t FastInputMargin = 16;
inline constexpr std::uint16_t FastOutputMargin = MaxMatch;

inline bool FastPathFits(const StepView& view) {
  return view.inputLength > view.inputPosition && view.inputLength - view.inputPosition >= FastInputMargin &&
         view.outputLength > view.outputPosition && view.outputLength - view.outputPosition >= FastOutputMargin;
}

// Decodes whole items while the margins hold; true when it decoded EndCode.
//
// Entry: a stream is running and stands between two items: no pending action, bitCount 0..7
//   (the pending bits at the top of bitBuffer, the rest zero); FastPathFits(view).
// On return: again between two items, with the positions, window, write position, tree and bit
//   state that the byte-at-a-time path would have after the same items: every whole byte read
//   ahead and not used is given back (inputPosition), 0..7 bits stay pending. An item it could
//   not finish with the bits at hand is left undecoded, for the byte-at-a-time path. After
//   EndCode the input position is just past the byte that completed it. Reads only
//   input[inputPosition, inputLength) and writes only output[outputPosition, outputLength);
//   of the output it reads back only bytes it has written in this call (a match's source).
[[nodiscard]] bool RunFastPath(HuffmanLzDecoder& decoder, StepView& view);

}  // namespace decompress
