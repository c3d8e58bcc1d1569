// pack/bit_costs.h: the units the parses weigh items in (bits, in 1/CostScale steps) and what a
// match position costs: its class, by the length of the code of its upper six bits, then the
// six lower bits. Shared by the lookahead parse, the tree finder and the cheapest-path search.
#pragma once

#include <array>
#include <cstdint>

#include "decompress/adaptive_tree.h"

namespace pack {

inline constexpr unsigned CostScale = 16;

// Matches whose positions (distance - 1) have upper six bits with codes of the same length
// (3..8 bits) cost the same; class = that length - 3.
inline constexpr unsigned PositionClasses = 6;

constexpr std::array<std::uint8_t, 64> MakePositionClasses() {
  std::array<std::uint8_t, 64> classes{};
  for (unsigned upper = 0; upper < 64; ++upper) {
    classes[upper] = static_cast<std::uint8_t>(decompress::UpperCodeLength(static_cast<std::uint8_t>(upper)) - 3);
  }
  return classes;
}

inline constexpr std::array<std::uint8_t, 64> PositionClassOf = MakePositionClasses();

// Entry: 1 <= distance <= WindowSize.
inline unsigned PositionClass(unsigned distance) { return PositionClassOf[(distance - 1) >> 6]; }

// Bits of a position of the class, in 1/CostScale bits: the upper bits' code, then six more.
inline constexpr std::uint32_t ClassBits(unsigned positionClass) { return (positionClass + 3u + 6u) * CostScale; }

inline std::uint32_t PositionBits(unsigned distance) { return ClassBits(PositionClass(distance)); }

}  // namespace pack
