// tests/pack/encoder_test.cpp: the encoder writes the exact known streams, and every parse of
// text, binary and random data (past the first tree rebuild) decodes back to its input under
// every way of cutting the stream and the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decompress/decoder.h"
#include "pack/encoder.h"
#include "tests/decompress/decode_driver.h"
#include "tests/pack/sample_data.h"

namespace {

using pack::Parse;
using pack_test::Bytes;

constexpr Parse AllParses[] = {Parse::Greedy, Parse::Fast, Parse::Best};

const char* NameOf(Parse parse) {
  switch (parse) {
    case Parse::Greedy: return "greedy";
    case Parse::Fast: return "fast";
    case Parse::Best: return "best";
  }
  return "?";
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

decompress_test::DecodeRun Decode(const Bytes& stream, std::size_t inputChunk, std::size_t outputChunk) {
  decompress::HuffmanLzDecoder decoder{};
  decompress::ResetDecoder(decoder);
  return decompress_test::DecodeChunked(decoder, stream, inputChunk, outputChunk);
}

TEST(EncodeStream, WritesTheKnownStreamsExactly) {
  struct Known {
    Bytes data;
    Bytes stream;
  };
  const Known known[] = {
      {{}, {0xC2}},
      {Text("abc"), {0x23, 0x24, 0x25, 0xC2}},
      {Text("aaaaaaaaaa"), {0x23, 0xC9, 0x00, 0x61, 0x00}},
  };
  for (const Known& k : known) {
    for (Parse parse : AllParses) {
      SCOPED_TRACE(testing::Message() << NameOf(parse) << ", " << k.data.size() << " bytes");
      EXPECT_EQ(pack::EncodeStream(k.data, parse), k.stream);
    }
  }
}

// Words, runs and noise from a fixed xorshift sequence (no library distributions, so the bytes
// are the same with every standard library).
Bytes Mixed(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"setup", "the",  "file", "archive", "install", "of",     "a",     "window",
                                      "disk",  "copy", "to",   "and",     "DLL",     "system", "error", "volume"};
  std::uint32_t state = seed;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  Bytes bytes;
  while (bytes.size() < size) {
    const std::uint32_t r = next();
    switch (r % 4) {
      case 0:
      case 1:
        for (const char* w = words[(r >> 8) % 16]; *w != 0; ++w) {
          bytes.push_back(static_cast<std::uint8_t>(*w));
        }
        bytes.push_back((r >> 16) % 7 == 0 ? '\n' : ' ');
        break;
      case 2: bytes.insert(bytes.end(), (r >> 8) % 24, static_cast<std::uint8_t>((r >> 16) % 3)); break;
      default:
        for (int n = 0; n < 6; ++n) bytes.push_back(static_cast<std::uint8_t>(next()));
        break;
    }
  }
  bytes.resize(size);
  return bytes;
}

std::uint64_t Fingerprint(const Bytes& bytes) {  // FNV-1a
  std::uint64_t hash = 14695981039346656037u;
  for (const std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211u;
  return hash;
}

// The greedy parse is the baseline the others are measured against: a faster finder or writer
// must leave its streams exactly as they were.
TEST(EncodeStream, GreedyStreamsStayTheBaseline) {
  struct Baseline {
    std::size_t size;
    std::uint32_t seed;
    std::size_t packed;
    std::uint64_t fingerprint;
  };
  const Baseline baselines[] = {
      {100000, 1, 40257, 0x6df4d88f34b0eb84u},
      {40000, 7, 15918, 0x1b60676fce06527eu},
  };
  for (const Baseline& b : baselines) {
    SCOPED_TRACE(testing::Message() << b.size << " bytes, seed " << b.seed);
    const Bytes stream = pack::EncodeStream(Mixed(b.size, b.seed), Parse::Greedy);
    EXPECT_EQ(stream.size(), b.packed);
    EXPECT_EQ(Fingerprint(stream), b.fingerprint);
  }
}

struct Sample {
  const char* what;
  Bytes data;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {"text", pack_test::SampleText(70000)},
      {"binary", pack_test::SampleBinary(70000)},
      // Almost every byte a literal: well over the 32482 symbols after which the tree is
      // first rebuilt.
      {"random", pack_test::SampleRandom(40000)},
      {"spaces into the initial window, then text",
       [] {
         Bytes data(100, ' ');
         const Bytes text = pack_test::SampleText(3000);
         data.insert(data.end(), text.begin(), text.end());
         return data;
       }()},
      {"one long run", Bytes(50000, 0x00)},
  };
  return samples;
}

TEST(EncodeStream, EveryParseRoundTripsUnderEveryCut) {
  struct Cut {
    std::size_t input, output;
  };
  const Cut cuts[] = {{8192, 8192}, {1, 8192}, {13, 5}, {8192, 1}, {60000, 60000}};
  for (const Sample& sample : Samples()) {
    for (Parse parse : AllParses) {
      const Bytes stream = pack::EncodeStream(sample.data, parse);
      for (const Cut& cut : cuts) {
        SCOPED_TRACE(testing::Message() << sample.what << ", " << NameOf(parse) << ", input " << cut.input
                                        << ", output " << cut.output);
        const auto run = Decode(stream, cut.input, cut.output);
        EXPECT_TRUE(run.finished);
        EXPECT_FALSE(run.stalled);
        EXPECT_TRUE(run.guardsIntact);
        EXPECT_EQ(run.consumed, stream.size());
        EXPECT_TRUE(run.output == sample.data)
            << "output differs, " << run.output.size() << " bytes of " << sample.data.size();
      }
    }
  }
}

// Every cut point of one short stream with matches: two calls, split at each byte.
TEST(EncodeStream, ShortStreamSplitAtEveryByteDecodesTheSame) {
  const Bytes data = pack_test::SampleText(400);
  const Bytes stream = pack::EncodeStream(data, Parse::Best);
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut after " << cut);
    decompress::HuffmanLzDecoder decoder{};
    decompress::ResetDecoder(decoder);
    const Bytes head(stream.begin(), stream.begin() + static_cast<long>(cut));
    const Bytes tail(stream.begin() + static_cast<long>(cut), stream.end());
    auto first = decompress_test::DecodeChunked(decoder, head, head.size(), 4096);
    ASSERT_FALSE(first.finished);
    ASSERT_EQ(first.consumed, cut);
    const auto second = decompress_test::DecodeChunked(decoder, tail, tail.size(), 4096);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.consumed, tail.size());
    first.output.insert(first.output.end(), second.output.begin(), second.output.end());
    EXPECT_TRUE(first.output == data);
  }
}

// Matches may start in the initial window of spaces: a run of spaces costs one match.
TEST(EncodeStream, SpacesAtTheStartComeFromTheInitialWindow) {
  for (Parse parse : AllParses) {
    SCOPED_TRACE(NameOf(parse));
    const Bytes stream = pack::EncodeStream(Bytes(32, ' '), parse);
    EXPECT_LE(stream.size(), 4u);
    EXPECT_EQ(Decode(stream, 8192, 8192).output, Bytes(32, ' '));
  }
}

// The cost-aware parses must not lose against the greedy baseline.
TEST(EncodeStream, FastAndBestAreNoLargerThanGreedy) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.what);
    const std::size_t greedy = pack::EncodeStream(sample.data, Parse::Greedy).size();
    EXPECT_LE(pack::EncodeStream(sample.data, Parse::Fast).size(), greedy);
    EXPECT_LE(pack::EncodeStream(sample.data, Parse::Best).size(), greedy);
  }
}

}  // namespace
