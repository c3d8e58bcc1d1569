// pack/tree_finder.h: a binary-tree match finder over the 4096-byte window (positions sorted
// by the bytes that follow them, one tree per 3-byte hash). One walk per position both enters
// it and yields, for every match length, the nearest position that reaches it, so the
// cheapest-path parse sees all its choices at a bounded cost. Positions are visited once each,
// in order. Owns copies of the data; one finder per stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/match_finder.h"

namespace pack {

struct TreeFinder {
  std::vector<std::uint8_t> buffer;  // initial window, the data, then a few zero bytes
  std::vector<std::int32_t> head;    // hash of 3 bytes -> root: its most recent position, or -1
  std::vector<std::int32_t> links;   // 2 per position % TreeSize: smaller, larger subtree
  std::int32_t begin = 0;            // buffer position of the data's first byte
  std::int32_t end = 0;              // buffer position after the data's last byte
  std::int32_t next = 0;             // the next position to visit
};

void StartTreeFinder(TreeFinder& finder, std::span<const std::uint8_t> data);

// Visits finder.next: enters it into its tree and writes its matches (strictly increasing
// lengths, each with the nearest distance that reaches it; room for MaxMatch entries) unless
// matches is null. Looks at no more than depthLimit earlier positions. Returns the count of
// matches found.
int VisitPosition(TreeFinder& finder, int depthLimit, Match* matches);

}  // namespace pack
