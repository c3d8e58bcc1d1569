// tests/pack/sample_data.h: deterministic sample inputs (fixed seeds) for the encoder tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pack_test {

using Bytes = std::vector<std::uint8_t>;

// Words, spaces and CRLF lines: long and short repeats at all distances.
inline Bytes SampleText(std::size_t size, unsigned seed = 7) {
  static const char* const words[] = {"setup", "the",    "file",  "archive", "install", "of",
                                      "a",     "window", "disk",  "copy",    "to",      "and",
                                      "DLL",   "system", "error", "volume",  "member",  "block"};
  std::mt19937 random(seed);
  // Both bounds are inclusive, hence the minus one. The standard fixes the numbers of mt19937 but
  // not how a distribution maps them, so the bytes repeat for a given seed within one standard
  // library only.
  std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
  std::uniform_int_distribution<int> lineLength(20, 70);
  Bytes text;
  int column = 0;
  int line = lineLength(random);
  while (text.size() < size) {
    const std::string next = words[word(random)];
    text.insert(text.end(), next.begin(), next.end());
    // Counts the word and its separator. The word that passes the limit still ends the current
    // line: with a limit of 20, "archive install window" reaches 8 + 16 + 7 at most only after its
    // last word, and CRLF then takes the place of the space.
    column += static_cast<int>(next.size()) + 1;
    if (column > line) {
      text.push_back('\r');
      text.push_back('\n');
      column = 0;
      line = lineLength(random);
    } else {
      text.push_back(' ');
    }
  }
  // The last word or separator may overshoot, so the text can end in the middle of a word.
  text.resize(size);
  return text;
}

// Records of small numbers, zero runs and repeated op sequences, like an executable.
inline Bytes SampleBinary(std::size_t size, unsigned seed = 11) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> small(0, 15);
  std::uniform_int_distribution<int> any(0, 255);
  Bytes bytes;
  while (bytes.size() < size) {
    // Three draws in ten give zeros, three an op sequence and four noise. A zero run is 0 to 60
    // bytes in steps of four; an empty one just leads to another draw.
    const int k = kind(random);
    if (k < 3) {
      bytes.insert(bytes.end(), static_cast<std::size_t>(small(random) * 4), 0);
    } else if (k < 6) {
      // Five fixed bytes and one that varies, so repeats of at least five bytes turn up
      // throughout.
      const std::uint8_t op[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, static_cast<std::uint8_t>(small(random))};
      bytes.insert(bytes.end(), std::begin(op), std::end(op));
    } else {
      for (int n = 0; n < 8; ++n) bytes.push_back(static_cast<std::uint8_t>(any(random)));
    }
  }
  bytes.resize(size);
  return bytes;
}

inline Bytes SampleRandom(std::size_t size, unsigned seed = 3) {
  std::mt19937 random(seed);
  // Drawn as int because the standard does not allow byte-sized types for this distribution.
  std::uniform_int_distribution<int> any(0, 255);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(any(random));
  return bytes;
}

}  // namespace pack_test
