// pack/match_finder.h: hash chains over the 4096-byte window of the packed stream. The data is
// preceded by the decoder's initial window (4096 bytes of WindowFill), so matches may reach back
// into it. Owns copies of the data; one finder per stream.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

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
  // position % ChainSize -> bytes back to the previous position of its 4-hash; more than
  // WindowSize when that one is out of reach or there is none. Two bytes a link keep the chains
  // small enough to stay in the cache next to the window.
  std::vector<std::uint16_t> chain;
  std::int32_t begin = 0;            // buffer position of the data's first byte
  std::int32_t end = 0;              // buffer position after the data's last byte
  std::int32_t inserted = 0;         // positions below this are in the chains
};

// Positions are buffer positions: begin + offset in the data.
void StartFinder(MatchFinder& finder, std::span<const std::uint8_t> data);

// Enters every position below `upTo` into the chains (positions too close to the end to start
// a match are skipped).
void InsertUpTo(MatchFinder& finder, std::int32_t upTo);

// The longest match at position of at least atLeast bytes (0 length when none), nearest among
// equally long ones. Follows at most chainLimit links and stops early at a match of goodEnough
// bytes. Entry: every position below `position` inserted; later ones may be too (they are
// passed over).
Match LongestMatch(const MatchFinder& finder, std::int32_t position, int chainLimit,
                   int goodEnough = decompress::MaxMatch, int atLeast = decompress::MinMatch);

// Every useful match at position: strictly increasing lengths, each with the nearest distance
// that reaches it. Returns the count written to matches (room for MaxMatch - MinMatch + 1).
int AllMatches(const MatchFinder& finder, std::int32_t position, int chainLimit, Match* matches);

}  // namespace pack
