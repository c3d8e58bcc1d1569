// pack/cheapest_path.h: the cheapest path through a stretch of positions: given every
// position's matches and what each symbol costs, the items (literals and matches) whose codes
// add up to the fewest bits, ties going to the later start (a literal only where strictly
// cheaper). Two searches give the same result:
// a portable one and one that keeps the next positions' costs in AVX2 registers, used where
// the processor has them. Host-side only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pack/bit_costs.h"
#include "pack/tree_finder.h"

namespace pack {

using SymbolCosts = std::array<std::uint32_t, decompress::SymbolCount>;  // 1/CostScale bits

// The matches of every position of a stretch [first, stop) as the tree finder gives them:
// strictly increasing lengths and position classes, so a later entry costs more for any length
// that an earlier one reaches.
struct StretchMatches {
  std::vector<std::uint8_t> count;                          // offset from first -> matches, 0..PositionClasses
  std::vector<std::array<Match, PositionClasses>> matches;  // offset from first -> the matches
  std::int32_t first = 0;                                   // buffer position of offset 0
  std::int32_t stop = 0;                                    // positions below this are filled
};

// Working space of the search; every vector holds at least size + 1 entries.
struct PathSearch {
  std::vector<std::uint32_t> cost;   // offset -> cheapest cost of reaching it from the start
  std::vector<std::uint8_t> length;  // offset -> length of the item that does (1: a literal)
  std::vector<Match> items;          // the chosen path in order, literals as length 1
};

enum class PathKernel : std::uint8_t { Portable = 0, Avx2 = 1 };

// Whether this processor runs the Avx2 kernel.
bool Avx2KernelAvailable();

// The cheapest path through offsets [0, size) of stretch, whose bytes start at bytes, into
// search (cost and length for offsets 0..size, then items). Entry: size <= the stretch's
// filled positions; the Avx2 kernel only where Avx2KernelAvailable().
void CheapestPath(const std::uint8_t* bytes, const SymbolCosts& costs, const StretchMatches& stretch, std::size_t size,
                  PathSearch& search, PathKernel kernel);

}  // namespace pack
