// pack/best_parse.cpp: the cheapest-path parse block by block: the matches of a stretch of
// positions, the symbol costs read off the adaptive tree, and writing the items of the
// stretch's cheapest path that start inside the block.
#include "pack/best_parse.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "pack/cheapest_path.h"
#include "pack/tree_finder.h"

namespace pack {

namespace {

using decompress::MaxMatch;
using decompress::NodeCount;
using decompress::RootNode;
using decompress::SymbolCount;

constexpr int SearchDepth = 48;           // tree nodes visited per position
constexpr std::int32_t BlockSize = 1024;  // positions whose items one search decides
constexpr std::int32_t Overlap = 64;      // positions searched past the block
// In a long run of longest matches, where each match starts decides how the run ends, which
// pays off only far on; a block that ends in one is searched this far past instead. It does so
// when more than half of the RunProbe positions after it have a longest match. Each position
// past the block is searched again with the next block, so the overlaps are kept short: longer
// ones would make the output smaller by hundredths of a percent for several percent more time.
constexpr std::int32_t RunOverlap = 256;
constexpr std::int32_t RunProbe = 64;
// Positions one search looks at: the block and the longer overlap.
constexpr std::int32_t StretchCapacity = BlockSize + RunOverlap;
// The costs are read off the tree before each of a stream's first EveryBlockRefreshes blocks,
// while the code changes fast, then before every RefreshInterval-th block: an older code drifts
// little in four blocks, while reading the costs is a few percent of the parse's time.
constexpr std::uint32_t EveryBlockRefreshes = 16;
constexpr std::uint32_t RefreshInterval = 4;
// Every item costs the decoder a walk and an update of the tree, however few bits it takes.
// Charging each item a quarter of a bit more chooses, of paths that cost nearly the same, the
// one with fewer items: on the corpus 0.8% fewer items for 0.002% more bytes.
constexpr std::uint32_t ItemCost = CostScale / 4;

// ---- symbol costs; log2 in fixed point for the counts' share of a symbol

constexpr int Log2Fraction = 12;  // log2 values in 1/4096 bits
constexpr int MantissaBits = 10;

// log2(1 + mantissa / 2^MantissaBits) in 1/4096 bits, bit by bit: squaring y in [1, 2) doubles
// its logarithm, and each time y reaches 2 the next bit is a 1.
constexpr std::uint16_t Log2OfMantissa(unsigned mantissa) {
  constexpr int Point = 30;
  std::uint64_t y = std::uint64_t{(1u << MantissaBits) + mantissa} << (Point - MantissaBits);
  std::uint32_t bits = 0;
  constexpr int Extra = 2;  // computed past the fraction, then rounded
  for (int k = 0; k < Log2Fraction + Extra; ++k) {
    y = (y * y) >> Point;
    bits <<= 1;
    if (y >= (std::uint64_t{2} << Point)) {
      y >>= 1;
      bits |= 1;
    }
  }
  return static_cast<std::uint16_t>((bits + (1u << (Extra - 1))) >> Extra);
}

constexpr std::array<std::uint16_t, 1u << MantissaBits> MakeLog2Table() {
  std::array<std::uint16_t, 1u << MantissaBits> table{};
  for (unsigned m = 0; m < table.size(); ++m) table[m] = Log2OfMantissa(m);
  return table;
}

inline constexpr std::array<std::uint16_t, 1u << MantissaBits> Log2Table = MakeLog2Table();
static_assert(Log2Table[0] == 0 && Log2Table[512] == 2396 && Log2Table[1023] == 4093,
              "log2(1), log2(1.5) = 0.58496, log2(2047 / 1024) = 0.99930 in 1/4096 bits");

// log2(value) in 1/4096 bits, from its top eleven bits. Entry: 1 <= value < 2^16.
inline std::uint32_t Log2Fixed(std::uint32_t value) {
  const int exponent = static_cast<int>(std::bit_width(value)) - 1;
  const std::uint32_t mantissa =
      exponent >= MantissaBits ? value >> (exponent - MantissaBits) : value << (MantissaBits - exponent);
  return (static_cast<std::uint32_t>(exponent) << Log2Fraction) + Log2Table[mantissa & ((1u << MantissaBits) - 1)];
}

// What each symbol would take with the code as it stands when a block starts (the adaptive
// code drifts a little within a block, which the estimates ignore). A symbol's cost is the mean
// of its code length now and its share of the counts (log2(root / leaf weight)): the code
// length is what it takes at once, the share what it tends to as the code keeps adapting, and
// the mean parses a little smaller than either alone.
void RefreshCosts(const decompress::AdaptiveTree& tree, SymbolCosts& costs) {
  std::array<std::uint8_t, SymbolCount> lengths;
  decompress::SymbolCodeLengths(tree, lengths);
  const std::uint32_t rootLog = Log2Fixed(tree.frequency[RootNode]);
  constexpr std::uint32_t Half = 1u << (Log2Fraction - 1);
  for (unsigned s = 0; s < SymbolCount; ++s) {
    const std::uint32_t share = rootLog - Log2Fixed(tree.frequency[tree.parent[s + NodeCount]]);
    const std::uint32_t twice = (std::uint32_t{lengths[s]} << Log2Fraction) + share;
    costs[s] = ((twice * (CostScale / 2) + Half) >> Log2Fraction) + ItemCost;
  }
}

// ---- the matches of a stretch

// Whether the positions just past commit (up to stop) are mostly in a run of longest matches.
bool EndsInRun(const StretchMatches& stretch, std::int32_t commit, std::int32_t stop) {
  const auto from = static_cast<std::size_t>(commit - stretch.first);
  const auto to = std::min(from + RunProbe, static_cast<std::size_t>(stop - stretch.first));
  std::int32_t longest = 0;
  for (std::size_t k = from; k < to; ++k) {
    const int count = stretch.count[k];
    longest += count > 0 && stretch.matches[k][static_cast<std::size_t>(count - 1)].length == MaxMatch;
  }
  return 2 * longest > RunProbe;
}

// Fills stretch with the matches of [start, stop), keeping what the previous stretch found for
// the positions they share: the finder visits each position once.
void FindStretchMatches(TreeFinder& finder, std::int32_t start, std::int32_t stop, StretchMatches& stretch) {
  if (start >= stretch.stop) {
    stretch.stop = start;
  } else if (start > stretch.first) {
    const auto kept = static_cast<std::size_t>(stretch.stop - start);
    const auto offset = static_cast<std::size_t>(start - stretch.first);
    std::memmove(stretch.count.data(), stretch.count.data() + offset, kept);
    std::memmove(stretch.matches.data(), stretch.matches.data() + offset, kept * sizeof stretch.matches[0]);
  }
  stretch.first = start;
  const auto offset = static_cast<std::size_t>(stretch.stop - start);
  VisitPositions(finder, stop, SearchDepth, stretch.matches.data() + offset, stretch.count.data() + offset);
  stretch.stop = stop;
}

// A stream's working space. Each thread keeps its own from one stream to the next: allocated
// afresh, its pages would be faulted in again for every stream, tens of microseconds each, which
// the many small files of a package notice.
struct BestSpace {
  TreeFinder finder;
  StretchMatches stretch;
  PathSearch search;
};

// A buffer larger than this (a whole large input at hand) is not kept for the next stream.
constexpr std::size_t KeptBufferBytes = std::size_t{4} << 20;

bool EncodeBestIn(BestSpace& space, std::span<const std::uint8_t> first, std::uint64_t total, StreamFeed& feed,
                  StreamWriter& writer) {
  TreeFinder& finder = space.finder;
  StartTreeFinder(finder, first);
  StartFeed(finder, feed, first.size(), total);
  std::int32_t refillAt = RefillAt(feed);
  StretchMatches& stretch = space.stretch;
  stretch.count.resize(StretchCapacity);
  stretch.matches.resize(StretchCapacity);
  PathSearch& search = space.search;
  search.cost.resize(StretchCapacity + 1);
  search.length.resize(StretchCapacity + 1);
  SymbolCosts costs;
  const PathKernel kernel = Avx2KernelAvailable() ? PathKernel::Avx2 : PathKernel::Portable;
  std::int32_t start = finder.begin;
  std::uint32_t blocks = 0;
  stretch.first = stretch.stop = start;
  while (start < finder.end) {
    if (start >= refillAt) {
      const std::int32_t shift = Refill(finder, feed, start);
      if (shift < 0) return false;
      start -= shift;
      stretch.first -= shift;
      stretch.stop -= shift;
      refillAt = RefillAt(feed);
    }
    // Search a little past the block so its last items are chosen knowing what follows; only
    // the items that start inside the block are written.
    const std::int32_t commit = std::min(start + BlockSize, finder.end);
    std::int32_t stop = std::min(commit + Overlap, finder.end);
    FindStretchMatches(finder, start, stop, stretch);
    if (stop < finder.end && EndsInRun(stretch, commit, stop)) {
      stop = std::min(commit + RunOverlap, finder.end);
      FindStretchMatches(finder, start, stop, stretch);
    }
    const std::uint8_t* const bytes = finder.buffer.data() + start;
    const auto size = static_cast<std::size_t>(stop - start);
    if (blocks < EveryBlockRefreshes || blocks % RefreshInterval == 0) RefreshCosts(writer.tree, costs);
    ++blocks;
    CheapestPath(bytes, costs, stretch, size, search, kernel);
    std::int32_t position = start;
    for (const Match item : search.items) {
      if (position >= commit) break;
      if (item.length == 1) {
        PutLiteral(writer, finder.buffer[static_cast<std::size_t>(position)]);
      } else {
        PutMatch(writer, item.length, item.distance);
      }
      position += item.length;
    }
    start = position;
    if (!Drain(feed, writer)) return false;
  }
  return true;
}

}  // namespace

bool EncodeBest(std::span<const std::uint8_t> first, std::uint64_t total, StreamFeed& feed, StreamWriter& writer) {
  thread_local BestSpace space;
  const bool whole = EncodeBestIn(space, first, total, feed, writer);
  if (space.finder.buffer.capacity() > KeptBufferBytes) space.finder.buffer = {};
  return whole;
}

}  // namespace pack
