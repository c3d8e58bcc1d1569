// pack/match_finder.cpp: a 3-byte hash with chains bounded by the window.
#include "pack/match_finder.h"

#include <algorithm>

namespace pack {

namespace {

using decompress::MaxMatch;
using decompress::MinMatch;
using decompress::WindowSize;

constexpr int HashBits = 15;
constexpr std::int32_t ChainSize = 2 * WindowSize;  // never overwritten while still reachable
// Positions of the initial window entered into the chains: the last ones, whose matches can run
// from the fill into the data; earlier ones would only repeat their matches.
constexpr std::int32_t InitialPositions = MaxMatch + 2;

inline std::uint32_t HashAt(const std::uint8_t* bytes) {
  const std::uint32_t key = (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
  return (key * 2654435761u) >> (32 - HashBits);
}

inline void Insert(MatchFinder& finder, std::int32_t position) {
  const std::uint32_t hash = HashAt(finder.buffer.data() + position);
  finder.chain[position % ChainSize] = finder.head[hash];
  finder.head[hash] = position;
}

inline int MatchLength(const std::uint8_t* a, const std::uint8_t* b, int limit) {
  int length = 0;
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

}  // namespace

void StartFinder(MatchFinder& finder, std::span<const std::uint8_t> data) {
  finder.buffer.assign(WindowSize, decompress::WindowFill);
  finder.buffer.insert(finder.buffer.end(), data.begin(), data.end());
  finder.head.assign(std::size_t{1} << HashBits, -1);
  finder.chain.assign(ChainSize, -1);
  finder.begin = WindowSize;
  finder.end = static_cast<std::int32_t>(finder.buffer.size());
  finder.inserted = finder.begin - InitialPositions;
  InsertUpTo(finder, finder.begin);
}

void InsertUpTo(MatchFinder& finder, std::int32_t upTo) {
  const std::int32_t last = std::min(upTo, finder.end - MinMatch + 1);
  for (std::int32_t position = finder.inserted; position < last; ++position) Insert(finder, position);
  finder.inserted = std::max(finder.inserted, upTo);
}

Match LongestMatch(const MatchFinder& finder, std::int32_t position, int chainLimit) {
  Match best{0, 0};
  const int limit = std::min<std::int32_t>(MaxMatch, finder.end - position);
  if (limit < MinMatch) return best;
  const std::uint8_t* const here = finder.buffer.data() + position;
  int bestLength = MinMatch - 1;
  std::int32_t candidate = finder.head[HashAt(here)];
  for (int links = 0; candidate >= 0 && links < chainLimit; ++links) {
    const std::int32_t distance = position - candidate;
    if (distance > WindowSize) break;
    if (distance <= 0) {  // position itself already entered
      candidate = finder.chain[candidate % ChainSize];
      continue;
    }
    const std::uint8_t* const there = finder.buffer.data() + candidate;
    if (there[bestLength] == here[bestLength]) {
      const int length = MatchLength(here, there, limit);
      if (length > bestLength) {
        bestLength = length;
        best = {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
        if (length == limit) break;
      }
    }
    candidate = finder.chain[candidate % ChainSize];
  }
  return best;
}

int AllMatches(const MatchFinder& finder, std::int32_t position, int chainLimit, Match* matches) {
  const int limit = std::min<std::int32_t>(MaxMatch, finder.end - position);
  if (limit < MinMatch) return 0;
  const std::uint8_t* const here = finder.buffer.data() + position;
  int count = 0;
  int bestLength = MinMatch - 1;
  std::int32_t candidate = finder.head[HashAt(here)];
  for (int links = 0; candidate >= 0 && links < chainLimit; ++links) {
    const std::int32_t distance = position - candidate;
    if (distance > WindowSize) break;
    if (distance <= 0) {  // position itself already entered
      candidate = finder.chain[candidate % ChainSize];
      continue;
    }
    const std::uint8_t* const there = finder.buffer.data() + candidate;
    if (there[bestLength] == here[bestLength]) {
      const int length = MatchLength(here, there, limit);
      if (length > bestLength) {
        bestLength = length;
        matches[count++] = {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
        if (length == limit) break;
      }
    }
    candidate = finder.chain[candidate % ChainSize];
  }
  return count;
}

}  // namespace pack
