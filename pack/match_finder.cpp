// pack/match_finder.cpp: the nearest 3-byte match from a direct table, longer ones from chains
// of 4-byte hashes bounded by the window.
#include "pack/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pack {

namespace {

using decompress::MaxMatch;
using decompress::MinMatch;
using decompress::WindowSize;

constexpr std::int32_t ChainSize = FinderChainSize;
// Positions of the initial window entered into the tables: the last ones, whose matches can run
// from the fill into the data; earlier ones would only repeat their matches.
constexpr std::int32_t InitialPositions = MaxMatch + 2;
constexpr std::uint16_t OutOfReach = FinderOutOfReach;
constexpr std::size_t Padding = 8;  // zero bytes after the data, so word loads stay inside

inline std::uint32_t Load32(const std::uint8_t* bytes) { return FinderLoad32(bytes); }

inline std::uint64_t Load64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline std::uint32_t Hash3(const std::uint8_t* bytes) { return FinderHash3(bytes); }
inline std::uint32_t Hash4(const std::uint8_t* bytes) { return FinderHash4(bytes); }
inline std::uint32_t ChainSlot(std::int32_t position) { return FinderChainSlot(position); }

// Equal leading bytes of a and b, at most limit. Entry: 8 bytes readable past limit - 1.
inline int MatchLength(const std::uint8_t* a, const std::uint8_t* b, int limit) {
  int length = 0;
  while (length < limit) {
    const std::uint64_t difference = Load64(a + length) ^ Load64(b + length);
    if (difference != 0) {
      length += std::countr_zero(difference) / 8;  // little-endian: first byte in the low bits
      return std::min(length, limit);
    }
    length += 8;
  }
  return limit;
}

}  // namespace

void StartFinder(MatchFinder& finder, std::span<const std::uint8_t> data) {
  finder.buffer.reserve(WindowSize + data.size() + Padding);
  finder.buffer.assign(WindowSize, decompress::WindowFill);
  finder.buffer.insert(finder.buffer.end(), data.begin(), data.end());
  finder.buffer.insert(finder.buffer.end(), Padding, 0);
  finder.head3.assign(std::size_t{1} << FinderHash3Bits, -1);
  finder.head.assign(std::size_t{1} << FinderHash4Bits, -1);
  finder.chain.assign(ChainSize, OutOfReach);
  finder.begin = WindowSize;
  finder.end = static_cast<std::int32_t>(WindowSize + data.size());
  finder.inserted = finder.begin - InitialPositions;
  InsertUpTo(finder, finder.begin);
}

void SlideFinder(MatchFinder& finder, std::int32_t shift) {
  for (std::int32_t& position : finder.head3) position = std::max(position - shift, -1);
  for (std::int32_t& position : finder.head) position = std::max(position - shift, -1);
  finder.begin -= shift;
  finder.inserted -= shift;
}

Match SearchChains(const MatchFinder& finder, std::int32_t position, int chainLimit, int goodEnough, int atLeast) {
  Match best{0, 0};
  const int limit = std::min<std::int32_t>(MaxMatch, finder.end - position);
  if (limit < MinMatch) return best;
  const int enough = std::min(limit, goodEnough);
  const std::uint8_t* const buffer = finder.buffer.data();
  const std::uint16_t* const chain = finder.chain.data();
  const std::uint8_t* const here = buffer + position;
  int bestLength = std::max<int>(atLeast, MinMatch) - 1;
  // A candidate can only be longer if it agrees on the four bytes that end at bestLength (on the
  // first three while nothing is found), which rejects most candidates with one comparison.
  int probe = 0;
  std::uint32_t probeMask = 0xFFFFFFu;
  const auto aim = [&] {
    probe = bestLength >= 3 ? bestLength - 3 : 0;
    probeMask = bestLength >= 3 ? 0xFFFFFFFFu : 0xFFFFFFu;
  };
  aim();
  const auto consider = [&](std::int32_t candidate) {
    const std::int32_t distance = position - candidate;
    if (distance <= 0 || distance > WindowSize) return;
    const std::uint8_t* const there = buffer + candidate;
    if (((Load32(there + probe) ^ Load32(here + probe)) & probeMask) != 0) return;
    const int length = MatchLength(here, there, limit);
    if (length <= bestLength) return;
    bestLength = length;
    best = {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
    aim();
  };
  // The nearest 3-byte candidate is often the chain's first as well, which considers it anyway.
  const std::int32_t nearest = finder.head3[Hash3(here)];
  std::int32_t candidate = finder.head[Hash4(here)];
  if (nearest >= 0 && nearest != candidate) consider(nearest);
  for (int links = 0; links < chainLimit && bestLength < enough; ++links) {
    if (position - candidate > WindowSize) break;  // also the end of the chain
    consider(candidate);
    candidate -= chain[ChainSlot(candidate)];
  }
  return best;
}

}  // namespace pack
