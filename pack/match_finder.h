// pack/match_finder.h: hash chains over the 4096-byte window of the packed stream. The data is
// preceded by the decoder's initial window (4096 bytes of WindowFill), so matches may reach back
// into it. Owns copies of the data; one finder per stream.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>
#include <bit>

#include "decompress/adaptive_tree.h"

namespace pack {

struct Match {
  std::uint16_t length;    // MinMatch..MaxMatch
  std::uint16_t distance;  // 1..WindowSize bytes back
};

struct MatchFinder {
  std::vector<std::uint8_t> buffer;  // initial window, the data, then a few zero bytes
  std::vector<std::int32_t> head3;   // hash of 3 bytes -> most recent position, or -1
  std::vector<std::int32_t> head;    // hash of 4 bytes -> most recent position, or -1
  // position % FinderChainSize -> bytes back to the previous position of its 4-hash; more than
  // WindowSize when that one is out of reach or there is none. Two bytes a link keep the chains
  // small enough to stay in the cache next to the window.
  std::vector<std::uint16_t> chain;
  std::int32_t begin = 0;     // buffer position of the data's first byte
  std::int32_t end = 0;       // buffer position after the data's last byte
  std::int32_t inserted = 0;  // positions below this are in the chains
};

// Positions are buffer positions: begin + offset in the data.
void StartFinder(MatchFinder& finder, std::span<const std::uint8_t> data);

// Moves every position the finder holds down by shift (a multiple of FinderChainSize, so each
// keeps its chain slot); those that fall out of every future window become -1. The buffer is
// the caller's to move.
void SlideFinder(MatchFinder& finder, std::int32_t shift);

// The tables' hashes and sizes (here so that InsertUpTo and the search, called for every symbol,
// are inlined).
inline constexpr int FinderHash3Bits = 12;
inline constexpr int FinderHash4Bits = 14;
// A chain slot is not overwritten while its position is still within the window.
inline constexpr std::int32_t FinderChainSize = 2 * decompress::WindowSize;
inline constexpr std::uint16_t FinderOutOfReach = decompress::WindowSize + 1;  // ends a chain

inline std::uint32_t FinderLoad32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline std::uint32_t FinderHash3(const std::uint8_t* bytes) {
  return ((FinderLoad32(bytes) & 0xFFFFFFu) * 2654435761u) >> (32 - FinderHash3Bits);
}

inline std::uint32_t FinderHash4(const std::uint8_t* bytes) {
  return (FinderLoad32(bytes) * 2654435761u) >> (32 - FinderHash4Bits);
}

// Chain slot of a position (positions are never negative).
inline std::uint32_t FinderChainSlot(std::int32_t position) {
  return static_cast<std::uint32_t>(position) & (FinderChainSize - 1);
}

// Enters every position below `upTo` into the chains (positions too close to the end to start
// a match are skipped).
inline void InsertUpTo(MatchFinder& finder, std::int32_t upTo) {
  const std::int32_t last = std::min(upTo, finder.end - decompress::MinMatch + 1);
  const std::uint8_t* const buffer = finder.buffer.data();
  std::int32_t* const head3 = finder.head3.data();
  std::int32_t* const head = finder.head.data();
  std::uint16_t* const chain = finder.chain.data();
  for (std::int32_t position = finder.inserted; position < last; ++position) {
    const std::uint8_t* const bytes = buffer + position;
    head3[FinderHash3(bytes)] = position;
    const std::uint32_t hash = FinderHash4(bytes);
    chain[FinderChainSlot(position)] =
        static_cast<std::uint16_t>(std::min<std::int32_t>(position - head[hash], FinderOutOfReach));
    head[hash] = position;
  }
  finder.inserted = std::max(finder.inserted, upTo);
}

inline std::uint64_t FinderLoad64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Equal leading bytes of a and b, at most limit. Entry: 8 bytes readable past limit - 1.
inline int FinderMatchLength(const std::uint8_t* a, const std::uint8_t* b, int limit) {
  int length = 0;
  while (length < limit) {
    const std::uint64_t difference = FinderLoad64(a + length) ^ FinderLoad64(b + length);
    if (difference != 0) {
      length += std::countr_zero(difference) / 8;  // little-endian: first byte in the low bits
      return std::min(length, limit);
    }
    length += 8;
  }
  return limit;
}

// The search behind LongestMatch, for a position that has candidates. Inlined into each parse's
// loop, so that its state stays in registers instead of going through memory on every call.
[[gnu::always_inline]] inline Match SearchChains(const MatchFinder& finder, std::int32_t position, int chainLimit,
                                                 int goodEnough, int atLeast) {
  Match best{0, 0};
  const int limit = std::min<std::int32_t>(decompress::MaxMatch, finder.end - position);
  if (limit < decompress::MinMatch) return best;
  const int enough = std::min(limit, goodEnough);
  const std::uint8_t* const buffer = finder.buffer.data();
  const std::uint16_t* const chain = finder.chain.data();
  const std::uint8_t* const here = buffer + position;
  int bestLength = std::max<int>(atLeast, decompress::MinMatch) - 1;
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
    if (distance <= 0 || distance > decompress::WindowSize) return;
    const std::uint8_t* const there = buffer + candidate;
    if (((FinderLoad32(there + probe) ^ FinderLoad32(here + probe)) & probeMask) != 0) return;
    const int length = FinderMatchLength(here, there, limit);
    if (length <= bestLength) return;
    bestLength = length;
    best = {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
    aim();
  };
  // The nearest 3-byte candidate is often the chain's first as well, which considers it anyway.
  const std::int32_t nearest = finder.head3[FinderHash3(here)];
  std::int32_t candidate = finder.head[FinderHash4(here)];
  if (nearest >= 0 && nearest != candidate) consider(nearest);
  for (int links = 0; links < chainLimit && bestLength < enough; ++links) {
    if (position - candidate > decompress::WindowSize) break;  // also the end of the chain
    consider(candidate);
    candidate -= chain[FinderChainSlot(candidate)];
  }
  return best;
}

// The longest match at position of at least atLeast bytes (0 length when none), nearest among
// equally long ones. Follows at most chainLimit links and stops early at a match of goodEnough
// bytes. Entry: every position below `position` inserted; later ones may be too (they are
// passed over).
inline Match LongestMatch(const MatchFinder& finder, std::int32_t position, int chainLimit,
                          int goodEnough = decompress::MaxMatch, int atLeast = decompress::MinMatch) {
  // Many positions have no candidate within the window, which the two heads show at once (a
  // position that shares four bytes is on the 4-byte chain, so past three bytes the 3-byte
  // head adds none).
  const std::uint8_t* const here = finder.buffer.data() + position;
  if (position - finder.head[FinderHash4(here)] > decompress::WindowSize &&
      (atLeast > decompress::MinMatch || position - finder.head3[FinderHash3(here)] > decompress::WindowSize)) {
    return {0, 0};
  }
  return SearchChains(finder, position, chainLimit, goodEnough, atLeast);
}

}  // namespace pack
