// tests/pack/streamed_encoder_test.cpp: encoding in pieces (data read in chunks into a sliding
// buffer, the stream handed on as it grows) gives exactly the bytes of encoding the data held
// whole, for every parse and across many slides; a reader or taker that stops ends it, and
// leaves nothing behind that would change the next stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "pack/encoder.h"
#include "pack/stream_feed.h"
#include "tests/pack/sample_data.h"

namespace {

using pack::Parse;
using pack_test::Bytes;

struct Piecewise {
  Bytes stream;
  std::size_t reads = 0;
  std::size_t writes = 0;
  bool ok = false;
};

// Encodes data through EncodeStreamed; the reader stops after stopReadAfter reads and the
// taker after stopWriteAfter writes.
Piecewise EncodeInPieces(const Bytes& data, Parse parse, std::size_t chunk, std::size_t stopReadAfter = SIZE_MAX,
                         std::size_t stopWriteAfter = SIZE_MAX) {
  Piecewise out;
  std::size_t at = 0;
  pack::StreamIo io;
  io.chunk = chunk;
  io.read = [&](std::span<std::uint8_t> into) {
    if (out.reads++ >= stopReadAfter || into.size() > data.size() - at) return false;
    if (!into.empty()) std::memcpy(into.data(), data.data() + at, into.size());  // an empty span may be null
    at += into.size();
    return true;
  };
  io.write = [&](std::span<const std::uint8_t> packed) {
    if (out.writes++ >= stopWriteAfter) return false;
    out.stream.insert(out.stream.end(), packed.begin(), packed.end());
    return true;
  };
  out.ok = pack::EncodeStreamed(data.size(), parse, io);
  EXPECT_TRUE(!out.ok || at == data.size()) << "not every byte was read";
  return out;
}

Bytes Concatenated(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(EncodeStreamed, GivesTheWholeDataStreamForEveryParse) {
  struct Case {
    const char* what;
    Bytes data;
    std::size_t chunk;
  };
  const std::size_t chunk = pack::FeedChunk;
  // Text, a long run, binary and noise: repeats reach back across each slide, and runs of
  // longest matches and 3-byte matches stand on the slides' boundaries.
  const Bytes mixed = Concatenated({pack_test::SampleText(30000), Bytes(9000, ' '), pack_test::SampleBinary(40000),
                                    pack_test::SampleRandom(20000), pack_test::SampleText(50000, 3)});
  const Case cases[] = {
      {"empty", {}, chunk},
      {"one byte", {0x41}, chunk},
      {"text shorter than a chunk", pack_test::SampleText(5000), chunk},
      {"exactly one chunk", pack_test::SampleBinary(chunk), chunk},
      {"one byte past a chunk", pack_test::SampleText(chunk + 1), chunk},
      {"several chunks", Concatenated({mixed, pack_test::SampleText(chunk), mixed}), chunk},
      {"small chunks: a slide at nearly every step", mixed, 1000},
      {"chunks just past the slide unit", mixed, 8192 + 17},
  };
  for (const Case& c : cases) {
    for (const Parse parse : {Parse::Greedy, Parse::Fast, Parse::Best}) {
      SCOPED_TRACE(testing::Message() << c.what << ", parse " << static_cast<int>(parse));
      const Piecewise pieces = EncodeInPieces(c.data, parse, c.chunk);
      ASSERT_TRUE(pieces.ok);
      EXPECT_TRUE(pieces.stream == pack::EncodeStream(c.data, parse)) << "streams differ";
    }
  }
}

TEST(EncodeStreamed, StopsWhenTheReaderOrTheTakerStops) {
  const Bytes data = pack_test::SampleBinary(3 * pack::FeedChunk);
  struct Case {
    const char* what;
    std::size_t stopReadAfter;
    std::size_t stopWriteAfter;
  };
  const Case cases[] = {
      {"first read fails", 0, SIZE_MAX},
      {"a later read fails", 2, SIZE_MAX},
      {"first write refused", SIZE_MAX, 0},
  };
  for (const Case& c : cases) {
    for (const Parse parse : {Parse::Fast, Parse::Best}) {
      SCOPED_TRACE(testing::Message() << c.what << ", parse " << static_cast<int>(parse));
      const Piecewise pieces = EncodeInPieces(data, parse, pack::FeedChunk, c.stopReadAfter, c.stopWriteAfter);
      EXPECT_FALSE(pieces.ok);
      EXPECT_LE(pieces.reads, std::min(c.stopReadAfter, std::size_t{8}) + 1) << "went on reading after a stop";
    }
  }
}

// The best parse keeps its working space from one stream to the next on each thread: whatever
// ran before (a stream stopped halfway, a larger one, a tiny one), the next stream is the one a
// fresh thread writes.
TEST(EncodeStreamed, NoStreamChangesTheNextOnTheSameThread) {
  const Bytes probe = Concatenated({pack_test::SampleText(20000, 5), Bytes(300, 0), pack_test::SampleBinary(9000)});
  Bytes fresh;
  std::thread([&] { fresh = pack::EncodeStream(probe, Parse::Best); }).join();
  const Bytes large = pack_test::SampleBinary(3 * pack::FeedChunk);
  struct Case {
    const char* what;
    std::function<void()> before;
  };
  const Case cases[] = {
      {"a stream whose reader stopped halfway",
       [&] { EXPECT_FALSE(EncodeInPieces(large, Parse::Best, pack::FeedChunk, 2).ok); }},
      {"a stream whose taker stopped", [&] { EXPECT_FALSE(EncodeInPieces(large, Parse::Best, 1000, SIZE_MAX, 0).ok); }},
      {"a larger stream held whole", [&] { static_cast<void>(pack::EncodeStream(large, Parse::Best)); }},
      {"a one-byte stream", [&] { static_cast<void>(pack::EncodeStream(Bytes{0x41}, Parse::Best)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes next;
    std::thread([&] {
      c.before();
      next = pack::EncodeStream(probe, Parse::Best);
    }).join();
    EXPECT_TRUE(next == fresh) << "streams differ";
  }
}

}  // namespace
