// pack/tree_finder.h: a binary-tree match finder over the 4096-byte window (positions sorted
// by the bytes that follow them, one tree per 4-byte hash, and beside the trees a chain per
// 3-byte hash for the nearest 3-byte match). One walk per position both enters it and yields
// its useful matches: for every length, the cheapest position code that reaches it, so the
// cheapest-path parse sees all its choices at a bounded cost.
// Positions are visited once each, in order. Owns copies of the data; one finder per stream.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pack/bit_costs.h"
#include "pack/match_finder.h"

namespace pack {

// The last positions of the initial window, entered before the data so that it may start with
// matches of spaces (as in the chain finder).
inline constexpr std::int32_t InitialPositions = decompress::MaxMatch + 2;

struct TreeFinder {
  std::vector<std::uint8_t> buffer;  // initial window, the data, then a few zero bytes
  std::vector<std::int32_t> head;    // hash of 4 bytes -> root: its most recent position
  std::vector<std::int32_t> links;   // 2 per position % TreeSize: smaller, larger subtree
  std::vector<std::int32_t> head3;   // hash of 3 bytes -> its most recent position
  // position % TreeSize -> bytes back to the previous position of its 3-byte hash; more than
  // WindowSize when that one is out of reach or there is none.
  std::vector<std::uint16_t> steps3;
  std::int32_t begin = 0;  // buffer position of the data's first byte
  std::int32_t end = 0;    // buffer position after the data's last byte
  std::int32_t next = 0;   // the next position to visit
};

void StartTreeFinder(TreeFinder& finder, std::span<const std::uint8_t> data);

// Moves every position the finder holds down by shift (a multiple of 2 * WindowSize, so each
// keeps its node slot); those that fall out of every future window become empty. The buffer
// is the caller's to move.
void SlideFinder(TreeFinder& finder, std::int32_t shift);

// Visits finder.next: enters it into its tree and writes its matches unless matches is null:
// strictly increasing lengths and position classes, such that every length up to the longest
// is reached by the first entry at least as long, from the cheapest class that reaches it (at
// most PositionClasses entries). Looks at no more than depthLimit earlier positions. Returns
// the count of matches found.
int VisitPosition(TreeFinder& finder, int depthLimit, Match* matches);

// Visits the positions from finder.next up to stop as VisitPosition does, the k-th one's
// matches into matches[k] and their count into counts[k].
void VisitPositions(TreeFinder& finder, std::int32_t stop, int depthLimit, std::array<Match, PositionClasses>* matches,
                    std::uint8_t* counts);

}  // namespace pack
