// pack/encoder.cpp: the three parses (greedy, lookahead, cheapest path) over one match finder
// and one stream writer.
#include "pack/encoder.h"

#include <algorithm>
#include <array>
#include <limits>

#include "pack/match_finder.h"
#include "pack/stream_writer.h"

namespace pack {

namespace {

using decompress::MaxMatch;
using decompress::MinMatch;
using decompress::SymbolCount;

constexpr int GreedyChain = 256;
constexpr int FastChain = 24;
constexpr int BestChain = 96;
constexpr std::int32_t CostRefresh = 2048;  // bytes between refreshes of the cost estimates
constexpr std::int32_t BestBlock = 2048;    // positions in one cheapest-path search

// Bits each item would take with the code as it stands (refreshed now and then: the adaptive
// code drifts a little within a block, which the estimates ignore).
struct Costs {
  std::array<std::uint8_t, SymbolCount> symbol{};
};

void RefreshCosts(const StreamWriter& writer, Costs& costs) {
  decompress::SymbolCodeLengths(writer.tree, costs.symbol);
}

inline unsigned PositionBits(unsigned distance) {
  return decompress::UpperCodeLength(static_cast<std::uint8_t>((distance - 1) >> 6)) + 6u;
}

inline unsigned MatchBits(const Costs& costs, unsigned length, unsigned distance) {
  return costs.symbol[length + decompress::FirstLengthSymbol - MinMatch] + PositionBits(distance);
}

inline unsigned LiteralBits(const Costs& costs, const std::uint8_t* bytes, unsigned count) {
  unsigned bits = 0;
  for (unsigned k = 0; k < count; ++k) bits += costs.symbol[bytes[k]];
  return bits;
}

void EncodeGreedy(MatchFinder& finder, StreamWriter& writer) {
  std::int32_t position = finder.begin;
  while (position < finder.end) {
    InsertUpTo(finder, position);
    const Match match = LongestMatch(finder, position, GreedyChain);
    if (match.length >= MinMatch) {
      PutMatch(writer, match.length, match.distance);
      position += match.length;
    } else {
      PutLiteral(writer, finder.buffer[position]);
      ++position;
    }
  }
}

// A match that costs more than its bytes as literals is not worth taking.
Match WorthTaking(const MatchFinder& finder, const Costs& costs, std::int32_t position, Match match) {
  if (match.length < MinMatch) return {0, 0};
  const unsigned literal = LiteralBits(costs, finder.buffer.data() + position, match.length);
  if (MatchBits(costs, match.length, match.distance) >= literal) return {0, 0};
  return match;
}

void EncodeFast(MatchFinder& finder, StreamWriter& writer) {
  Costs costs;
  RefreshCosts(writer, costs);
  std::int32_t nextRefresh = finder.begin + CostRefresh;
  std::int32_t position = finder.begin;
  InsertUpTo(finder, position);
  Match match = WorthTaking(finder, costs, position, LongestMatch(finder, position, FastChain));
  while (position < finder.end) {
    if (position >= nextRefresh) {
      RefreshCosts(writer, costs);
      nextRefresh = position + CostRefresh;
    }
    if (match.length < MinMatch) {
      PutLiteral(writer, finder.buffer[position]);
      ++position;
      InsertUpTo(finder, position);
      match = WorthTaking(finder, costs, position, LongestMatch(finder, position, FastChain));
      continue;
    }
    // Look one byte ahead: a longer match there is worth a literal now.
    InsertUpTo(finder, position + 1);
    const Match next = match.length < MaxMatch
                           ? WorthTaking(finder, costs, position + 1,
                                         LongestMatch(finder, position + 1, FastChain))
                           : Match{0, 0};
    if (next.length > match.length) {
      PutLiteral(writer, finder.buffer[position]);
      ++position;
      match = next;
      continue;
    }
    PutMatch(writer, match.length, match.distance);
    position += match.length;
    InsertUpTo(finder, position);
    match = WorthTaking(finder, costs, position, LongestMatch(finder, position, FastChain));
  }
}

// One step of the cheapest path: how the position was reached.
struct Step {
  std::uint32_t bits;      // cheapest cost from the block start
  std::uint16_t length;    // 1 for a literal, else the match length
  std::uint16_t distance;  // match distance (0 for a literal)
};

// Finds the cheapest items for [start, stop) and writes them. Matches do not cross stop.
void EncodeBestBlock(MatchFinder& finder, StreamWriter& writer, const Costs& costs,
                     std::int32_t start, std::int32_t stop, std::vector<Step>& steps,
                     std::vector<Match>& items) {
  const auto size = static_cast<std::size_t>(stop - start);
  steps.assign(size + 1, Step{std::numeric_limits<std::uint32_t>::max(), 0, 0});
  steps[0].bits = 0;
  std::array<Match, MaxMatch> matches{};
  std::int32_t skipUntil = start;
  for (std::int32_t position = start; position < stop; ++position) {
    const auto here = static_cast<std::size_t>(position - start);
    InsertUpTo(finder, position);
    const std::uint32_t base = steps[here].bits;
    const std::uint32_t literal = base + costs.symbol[finder.buffer[position]];
    if (literal < steps[here + 1].bits) steps[here + 1] = {literal, 1, 0};
    if (position < skipUntil) continue;
    const int count = AllMatches(finder, position, BestChain, matches.data());
    unsigned length = MinMatch;
    const unsigned room = static_cast<unsigned>(stop - position);
    for (int m = 0; m < count && length <= room; ++m) {
      const unsigned longest = std::min<unsigned>(matches[m].length, room);
      const unsigned distance = matches[m].distance;
      const unsigned positionBits = PositionBits(distance);
      for (; length <= longest; ++length) {
        const std::uint32_t bits =
            base + costs.symbol[length + decompress::FirstLengthSymbol - MinMatch] + positionBits;
        Step& target = steps[here + length];
        if (bits < target.bits) target = {bits, static_cast<std::uint16_t>(length),
                                          static_cast<std::uint16_t>(distance)};
      }
    }
    // A match of the longest length is taken as it is: searching inside it rarely pays.
    if (count > 0 && matches[count - 1].length == MaxMatch) skipUntil = position + MaxMatch;
  }
  // Walk back from the end, then write the items in order.
  items.clear();
  for (std::size_t at = size; at > 0; at -= steps[at].length) {
    items.push_back({steps[at].length, steps[at].distance});
  }
  std::int32_t position = start;
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    if (item->length == 1) {
      PutLiteral(writer, finder.buffer[position]);
    } else {
      PutMatch(writer, item->length, item->distance);
    }
    position += item->length;
  }
}

void EncodeBest(MatchFinder& finder, StreamWriter& writer) {
  Costs costs;
  std::vector<Step> steps;
  std::vector<Match> items;
  for (std::int32_t start = finder.begin; start < finder.end; start += BestBlock) {
    RefreshCosts(writer, costs);
    EncodeBestBlock(finder, writer, costs, start, std::min(start + BestBlock, finder.end), steps,
                    items);
  }
}

}  // namespace

std::vector<std::uint8_t> EncodeStream(std::span<const std::uint8_t> data, Parse parse) {
  MatchFinder finder;
  StartFinder(finder, data);
  StreamWriter writer;
  StartWriter(writer);
  switch (parse) {
    case Parse::Greedy:
      EncodeGreedy(finder, writer);
      break;
    case Parse::Fast:
      EncodeFast(finder, writer);
      break;
    case Parse::Best:
      EncodeBest(finder, writer);
      break;
  }
  return FinishWriter(writer);
}

}  // namespace pack
