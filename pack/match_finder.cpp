// pack/match_finder.cpp: sets up the finder's window and tables and slides them along the data; the
// search (the nearest 3-byte match from a direct table, longer ones from 4-byte hash chains) is
// inline in the header.
#include "pack/match_finder.h"

#include <algorithm>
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

}  // namespace pack
