// tests/decompress/decoder_test.cpp: known streams, resumability over every cut and output size,
// stream boundaries (EndCode, ResetDecoder, truncation) and calls that break the step's contract.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decompress/decoder.h"
#include "tests/decompress/decode_driver.h"

namespace {

using decompress::HuffmanLzDecoder;
using decompress_test::DecodeChunked;
using Bytes = std::vector<std::uint8_t>;

// Takes the length from the string, so no terminating zero ends up among the expected bytes.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The tests rely on each stream needing its last byte to complete EndCode: a finished decode has
// then taken exactly stream.size() bytes, and no shorter prefix can finish.
struct KnownStream {
  const char* what;
  Bytes stream;
  Bytes output;
};

// On a fresh tree the symbols from 62 up have 8-bit codes equal to the symbol less 62: 'a' is 97,
// giving 35 or 0x23, and EndCode is 256, giving 194 or 0xC2. The streams that are literals and
// EndCode alone therefore stay byte-aligned.
const std::vector<KnownStream>& KnownStreams() {
  // A match's position is a prefix code for its upper bits, then six plain lower bits. Position
  // 100 is upper 1 (0010) and lower 36 (100100), so after 0xC3, a match of 3, the bytes 0x29 0x30
  // 0x80 read 0010 100100, then EndCode 11000010, then six padding bits. Position 0 takes nine
  // zero bits, so in 0x00 0x61 0x00 EndCode starts at the second bit of 0x61 and ends with the
  // first bit of the last byte; the other seven bits are padding.
  static const std::vector<KnownStream> streams = {
      {"EndCode alone", {0xC2}, {}},
      {"three literals, each from the tree updated after the last", {0x23, 0x24, 0x25, 0xC2}, Text("abc")},
      {"literal, then a match of 9 at position 0 overlapping itself",
       {0x23, 0xC9, 0x00, 0x61, 0x00},
       Text("aaaaaaaaaa")},
      {"padding bits after EndCode are ignored", {0x23, 0xC9, 0x00, 0x61, 0x7F}, Text("aaaaaaaaaa")},
      {"a match at position 100 reads the initial window", {0xC3, 0x29, 0x30, 0x80}, Bytes(3, 0x20)},
  };
  return streams;
}

// Every test that owns a decoder starts here, so no tree, window or pause state passes from one
// case to the next.
HuffmanLzDecoder FreshDecoder() {
  HuffmanLzDecoder decoder{};
  decompress::ResetDecoder(decoder);
  return decoder;
}

TEST(DecodeStep, KnownStreamsDecodeWholeInOneCall) {
  // The 64-byte buffer is larger than the longest expected output of 10 bytes, so the step has no
  // reason to pause for space and must reach EndCode in this one call.
  for (const KnownStream& known : KnownStreams()) {
    SCOPED_TRACE(known.what);
    HuffmanLzDecoder decoder = FreshDecoder();
    Bytes output(64, 0);
    std::uint16_t inputPosition = 0;
    std::uint16_t outputPosition = 0;
    // DecodeStep returns true while the stream can go on and false once it has met EndCode. It
    // advances both positions in place, so they also serve as the counts checked below.
    const bool unfinished = decompress::DecodeStep(decoder, known.stream.data(), output.data(), inputPosition,
                                                   outputPosition, static_cast<std::uint16_t>(known.stream.size()),
                                                   static_cast<std::uint16_t>(output.size()));
    EXPECT_FALSE(unfinished);
    EXPECT_EQ(inputPosition, known.stream.size());
    output.resize(outputPosition);
    EXPECT_EQ(output, known.output);
  }
}

// Any cut of the input and any output buffer size give the same output and final position.
TEST(DecodeStep, EveryInputCutAndOutputSizeGivesTheSameResult) {
  for (const KnownStream& known : KnownStreams()) {
    // A chunk of one byte splits every code that crosses a byte boundary, while the largest chunk
    // hands over the whole stream at once.
    for (std::size_t inputChunk = 1; inputChunk <= known.stream.size(); ++inputChunk) {
      // The longest output is 10 bytes, so sizes up to 12 cover buffers that fill many times, one
      // that is filled exactly and some with room to spare.
      for (std::size_t outputChunk = 1; outputChunk <= 12; ++outputChunk) {
        SCOPED_TRACE(testing::Message() << known.what << ", input chunk " << inputChunk << ", output buffer "
                                        << outputChunk);
        HuffmanLzDecoder decoder = FreshDecoder();
        const auto run = DecodeChunked(decoder, known.stream, inputChunk, outputChunk);
        EXPECT_TRUE(run.finished);
        EXPECT_FALSE(run.stalled);
        EXPECT_TRUE(run.guardsIntact);
        // Bytes are counted across all chunks, and EndCode ends in the last one, so the total is
        // the full stream length for every cut.
        EXPECT_EQ(run.consumed, known.stream.size());
        EXPECT_EQ(run.output, known.output);
      }
    }
  }
}

TEST(DecodeStep, OutputBufferOfOneByteDeliversOneByteEachCall) {
  const Bytes stream = {0x23, 0xC9, 0x00, 0x61, 0x00};
  HuffmanLzDecoder decoder = FreshDecoder();
  std::uint16_t inputPosition = 0;
  Bytes output;
  bool unfinished = true;
  // Ten calls are enough, as the tenth delivers the last 'a' and goes on to EndCode with its
  // buffer full. The limit of 20 keeps a decoder that makes no progress from looping forever.
  for (int call = 0; call < 20 && unfinished; ++call) {
    std::uint8_t byte[1] = {0};
    std::uint16_t outputPosition = 0;
    // Only outputPosition starts again at 0 for each call; inputPosition carries on, because the
    // same input buffer is offered every time.
    unfinished = decompress::DecodeStep(decoder, stream.data(), byte, inputPosition, outputPosition,
                                        static_cast<std::uint16_t>(stream.size()), 1);
    ASSERT_LE(outputPosition, 1);
    output.insert(output.end(), byte, byte + outputPosition);
  }
  EXPECT_FALSE(unfinished);
  EXPECT_EQ(inputPosition, stream.size());
  EXPECT_EQ(output, Text("aaaaaaaaaa"));
}

// The nine match bytes of the ten-'a' stream straddle two output buffers of five bytes; the
// held byte goes first into the second buffer, which then gets the rest of the copy.
TEST(DecodeStep, MatchStraddlingTwoOutputBuffersContinuesFromItsSource) {
  const Bytes stream = {0x23, 0xC9, 0x00, 0x61, 0x00};
  HuffmanLzDecoder decoder = FreshDecoder();
  std::uint16_t inputPosition = 0;
  std::array<std::uint8_t, 5> first{};
  std::array<std::uint8_t, 5> second{};
  std::uint16_t outputPosition = 0;
  // The literal and four match bytes fill the buffer. A full buffer alone does not pause the step:
  // it pauses when the fifth match byte has nowhere to go, which is why the state is MatchOutput.
  EXPECT_TRUE(decompress::DecodeStep(decoder, stream.data(), first.data(), inputPosition, outputPosition,
                                     static_cast<std::uint16_t>(stream.size()), 5));
  EXPECT_EQ(outputPosition, 5);
  EXPECT_EQ(decoder.state, decompress::DecoderState::MatchOutput);
  outputPosition = 0;
  // The held byte and the last four copies make five again. EndCode needs no output space, so this
  // call can still finish with the buffer full.
  EXPECT_FALSE(decompress::DecodeStep(decoder, stream.data(), second.data(), inputPosition, outputPosition,
                                      static_cast<std::uint16_t>(stream.size()), 5));
  EXPECT_EQ(outputPosition, 5);
  EXPECT_EQ(inputPosition, stream.size());
  EXPECT_EQ(first, (std::array<std::uint8_t, 5>{'a', 'a', 'a', 'a', 'a'}));
  EXPECT_EQ(second, first);
}

// A pause for output with the chunk used up: the next chunk's first call puts the held byte at
// the start of its fresh output buffer before it reads the new chunk.
TEST(DecodeStep, HeldByteGoesFirstIntoTheNextCallsBuffer) {
  const Bytes stream = {0x23, 0x24, 0x25, 0xC2};
  HuffmanLzDecoder decoder = FreshDecoder();
  std::array<std::uint8_t, 2> output{};
  std::uint16_t inputPosition = 0;
  std::uint16_t outputPosition = 0;
  // The input length of 3 hides the final 0xC2. 'a' and 'b' fill the buffer, and the third byte is
  // still taken and decoded, leaving 'c' held in the decoder.
  EXPECT_TRUE(decompress::DecodeStep(decoder, stream.data(), output.data(), inputPosition, outputPosition, 3, 2));
  EXPECT_EQ(inputPosition, 3);
  EXPECT_EQ(outputPosition, 2);
  EXPECT_EQ(decoder.state, decompress::DecoderState::LiteralOutput);
  // The last byte comes from a separate buffer with its own position, as a caller's next chunk
  // would.
  const std::uint8_t tail[1] = {0xC2};
  std::uint16_t tailPosition = 0;
  outputPosition = 0;
  EXPECT_FALSE(decompress::DecodeStep(decoder, tail, output.data(), tailPosition, outputPosition, 1, 2));
  EXPECT_EQ(tailPosition, 1);
  EXPECT_EQ(outputPosition, 1);
  EXPECT_EQ(output[0], 'c');
}

TEST(DecodeStep, AfterEndCodeTheRestStaysUnreadAndTheNextCallStartsANewStream) {
  const Bytes twoStreams = {0xC2, 0x23, 0x24, 0x25, 0xC2, 0xEE};
  HuffmanLzDecoder decoder = FreshDecoder();
  Bytes output(16, 0);
  std::uint16_t inputPosition = 0;
  std::uint16_t outputPosition = 0;
  const auto length = static_cast<std::uint16_t>(twoStreams.size());
  // The position must stop at 1: a step that read ahead past EndCode would swallow the start of
  // the next stream.
  EXPECT_FALSE(
      decompress::DecodeStep(decoder, twoStreams.data(), output.data(), inputPosition, outputPosition, length, 16));
  EXPECT_EQ(inputPosition, 1);
  EXPECT_EQ(outputPosition, 0);
  // No reset is made between the streams. The second one is written with the initial codes, so it
  // yields "abc" only if the call starts again from a fresh tree. The trailing 0xEE stays unread,
  // leaving the position at 5 of 6.
  EXPECT_FALSE(
      decompress::DecodeStep(decoder, twoStreams.data(), output.data(), inputPosition, outputPosition, length, 16));
  EXPECT_EQ(inputPosition, 5);
  output.resize(outputPosition);
  EXPECT_EQ(output, Text("abc"));
}

TEST(DecodeStep, ResetMidStreamMakesTheNextCallStartAFreshStream) {
  HuffmanLzDecoder decoder = FreshDecoder();
  Bytes output(16, 0);
  const Bytes partial = {0x23, 0xC9};  // 'a', then inside the match
  std::uint16_t inputPosition = 0;
  std::uint16_t outputPosition = 0;
  EXPECT_TRUE(decompress::DecodeStep(decoder, partial.data(), output.data(), inputPosition, outputPosition, 2, 16));
  // Makes sure the decoder really is in mid-stream; from an idle one the reset below would prove
  // nothing.
  EXPECT_NE(decoder.state, decompress::DecoderState::Idle);
  decompress::ResetDecoder(decoder);
  const Bytes stream = {0x23, 0x24, 0x25, 0xC2};
  const auto run = DecodeChunked(decoder, stream, 4, 16);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.output, Text("abc"));
}

// Every proper prefix of a stream yields the bytes decoded so far, takes all its bytes and
// leaves the stream waiting for input.
TEST(DecodeStep, TruncatedStreamStaysPausedWithTheBytesSoFar) {
  for (const KnownStream& known : KnownStreams()) {
    for (std::size_t cut = 0; cut < known.stream.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << known.what << ", cut after " << cut);
      HuffmanLzDecoder decoder = FreshDecoder();
      const Bytes prefix(known.stream.begin(), known.stream.begin() + static_cast<long>(cut));
      // With 64 bytes of output space the decoder can pause only for lack of input, so just the
      // three input states are accepted below.
      const auto run = DecodeChunked(decoder, prefix, 1, 64);
      EXPECT_FALSE(run.finished);
      EXPECT_EQ(run.consumed, cut);
      EXPECT_LE(run.output.size(), known.output.size());
      EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), known.output.begin()));
      // With a cut of 0 the driver's loop makes no call at all, so the decoder has not started and
      // is in none of the waiting states.
      if (cut > 0) {
        const auto state = decoder.state;
        EXPECT_TRUE(state == decompress::DecoderState::SymbolInput ||
                    state == decompress::DecoderState::PositionFirstInput ||
                    state == decompress::DecoderState::PositionRestInput)
            << "state " << static_cast<int>(state);
      }
    }
  }
}

// A caller that offers no input byte, or no output space, or positions past the lengths: the
// step pauses again without reading or writing outside the buffers.
TEST(DecodeStep, CallsBreakingTheContractTouchNothingOutsideTheBuffers) {
  // Positions and lengths count from the fifth byte of 16-byte arrays, which leaves four bytes in
  // front and, with an output length of 8, four behind to reveal stray writes.
  struct Case {
    const char* what;
    std::uint16_t inputPosition, inputLength, outputPosition, outputLength;
  };
  const Case cases[] = {
      {"no input byte", 4, 4, 0, 8},   {"input position past its length", 9, 4, 0, 8},
      {"no output space", 0, 4, 8, 8}, {"output position past its length", 0, 4, 12, 8},
      {"nothing at all", 0, 0, 0, 0},
  };
  const Bytes stream = {0x23, 0xC9, 0x00, 0x61, 0x00};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HuffmanLzDecoder decoder = FreshDecoder();
    // Pause the stream inside the match (output full), then break the contract twice.
    std::array<std::uint8_t, 3> first{};
    std::uint16_t inputPosition = 0;
    std::uint16_t outputPosition = 0;
    // Three bytes of the ten come out here, so seven match bytes are still owed, the first of them
    // already held. The cases below therefore meet a decoder that wants to write before it reads.
    ASSERT_TRUE(decompress::DecodeStep(decoder, stream.data(), first.data(), inputPosition, outputPosition, 5, 3));
    // The second call offers the same bad positions again, now to whatever state the first one
    // left behind.
    for (int call = 0; call < 2; ++call) {
      std::array<std::uint8_t, 16> input{};
      input.fill(0xC2);  // would end the stream if it were read
      std::array<std::uint8_t, 16> output{};
      output.fill(0x5A);
      std::uint16_t in = c.inputPosition;
      std::uint16_t out = c.outputPosition;
      const bool unfinished =
          decompress::DecodeStep(decoder, input.data() + 4, output.data() + 4, in, out, c.inputLength, c.outputLength);
      const bool nothingReadable = c.inputPosition >= c.inputLength;
      const bool nothingWritable = c.outputPosition >= c.outputLength;
      // Only without output space must the call stay unfinished and leave its position alone;
      // where there is room, the owed match bytes may still be delivered.
      if (nothingWritable) {
        EXPECT_TRUE(unfinished);
        EXPECT_EQ(out, c.outputPosition);
        for (std::uint8_t b : output) EXPECT_EQ(b, 0x5A);
      }
      if (nothingReadable) {
        // A position past the length has to stay as given, so 9 with a length of 4 must not be
        // pulled back to 4.
        EXPECT_EQ(in, c.inputPosition);
      }
      for (std::size_t k = 0; k < output.size(); ++k) {
        // Index k of the array is position k - 4 of the step's buffer. When the position is at or
        // past the length this range is empty, and all 16 bytes must keep their fill.
        const bool inside = k >= 4u + c.outputPosition && k < 4u + c.outputLength;
        if (!inside) {
          EXPECT_EQ(output[k], 0x5A) << "byte " << k;
        }
      }
    }
  }
}

// A stream that never gets input stays paused without touching any buffer.
TEST(DecodeStep, IdleDecoderWithoutInputStartsAndPauses) {
  HuffmanLzDecoder decoder = FreshDecoder();
  std::array<std::uint8_t, 4> output{};
  std::uint16_t inputPosition = 0;
  std::uint16_t outputPosition = 0;
  // The null input is paired with a length of 0, so the step must not dereference it. The call
  // still starts the stream, moving the state on to waiting for its first symbol.
  EXPECT_TRUE(decompress::DecodeStep(decoder, nullptr, output.data(), inputPosition, outputPosition, 0, 4));
  EXPECT_EQ(decoder.state, decompress::DecoderState::SymbolInput);
  EXPECT_EQ(inputPosition, 0);
  EXPECT_EQ(outputPosition, 0);
}

TEST(DecodeStep, ProcessWideDecoderRunsAndResets) {
  // The overloads without a decoder argument share one decoder for the whole process, so the test
  // first clears what earlier use may have left in it.
  decompress::ResetDecoder();
  const Bytes stream = {0x23, 0x24, 0x25, 0xC2};
  Bytes output(8, 0);
  std::uint16_t inputPosition = 0;
  std::uint16_t outputPosition = 0;
  // An input length of 1 stops the shared decoder after 'a'. The reset that follows must drop that
  // progress, since the stream is then offered again from its first byte.
  EXPECT_TRUE(decompress::DecodeStep(stream.data(), output.data(), inputPosition, outputPosition, 1, 8));
  decompress::ResetDecoder();
  inputPosition = 0;
  outputPosition = 0;
  EXPECT_FALSE(decompress::DecodeStep(stream.data(), output.data(), inputPosition, outputPosition, 4, 8));
  output.resize(outputPosition);
  EXPECT_EQ(output, Text("abc"));
}

}  // namespace
