// pack/encoder.cpp: the three parses (greedy, lookahead, cheapest path) over one match finder
// and one stream writer.
#include "pack/encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pack/match_finder.h"
#include "pack/tree_finder.h"
#include "pack/stream_writer.h"

namespace pack {

namespace {

using decompress::MaxMatch;
using decompress::MinMatch;
using decompress::SymbolCount;

constexpr int GreedyChain = 256;  // chain links followed by the greedy parse
constexpr int FastChain = 256;    // chain links followed by the lookahead parse
constexpr int BestDepth = 48;     // tree nodes visited per position by the cheapest-path parse
// Matches longer than this are always worth more than their bytes as literals.
constexpr unsigned WorthCheckLength = 8;
constexpr std::int32_t CostRefresh = 2048;  // bytes between refreshes of the cost estimates
constexpr std::int32_t BestBlock = 1024;    // positions whose items one search decides
constexpr std::int32_t BestOverlap = 64;    // positions searched past the block

// Costs in 1/CostScale bits.
constexpr unsigned CostScale = 16;

// What each symbol would take with the code as it stands (refreshed now and then: the adaptive
// code drifts a little within a block, which the estimates ignore). A symbol's cost is the mean
// of its code length now and its share of the counts (log2(root / leaf weight)): the code
// length is what it takes at once, the share what it tends to as the code keeps adapting, and
// the mean parses a little smaller than either alone.
struct Costs {
  std::array<std::uint32_t, SymbolCount> symbol{};  // 1/CostScale bits
};

// The cheapest path gains from the mean; the one-step lookahead does not.
enum class CostModel : std::uint8_t { CodeLength = 0, Mean = 1 };

void RefreshCosts(const StreamWriter& writer, Costs& costs, CostModel model) {
  std::array<std::uint8_t, SymbolCount> lengths{};
  decompress::SymbolCodeLengths(writer.tree, lengths);
  const auto& tree = writer.tree;
  const double root = tree.frequency[decompress::RootNode];
  for (unsigned s = 0; s < SymbolCount; ++s) {
    const double weight = tree.frequency[tree.parent[s + decompress::NodeCount]];
    const double bits = model == CostModel::CodeLength ? lengths[s]
                                                       : (lengths[s] + std::log2(root / weight)) / 2;
    costs.symbol[s] = static_cast<std::uint32_t>(std::lround(bits * CostScale));
  }
}

// Each symbol's cost as the length of its current code: what the lookahead weighs with (the
// mean with the count share does not help it).
void CodeLengthCosts(const StreamWriter& writer, Costs& costs) {
  std::array<std::uint8_t, SymbolCount> lengths{};
  decompress::SymbolCodeLengths(writer.tree, lengths);
  for (unsigned s = 0; s < SymbolCount; ++s) costs.symbol[s] = lengths[s] * CostScale;
}

// Cost of a position by its upper six bits: their code, then the six lower bits.
constexpr std::array<std::uint16_t, 64> MakePositionCosts() {
  std::array<std::uint16_t, 64> costs{};
  for (unsigned upper = 0; upper < 64; ++upper) {
    costs[upper] = static_cast<std::uint16_t>(
        (decompress::UpperCodeLength(static_cast<std::uint8_t>(upper)) + 6u) * CostScale);
  }
  return costs;
}

inline constexpr std::array<std::uint16_t, 64> PositionCosts = MakePositionCosts();

inline unsigned PositionBits(unsigned distance) { return PositionCosts[(distance - 1) >> 6]; }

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
  if (match.length > WorthCheckLength) return match;
  const unsigned literal = LiteralBits(costs, finder.buffer.data() + position, match.length);
  if (MatchBits(costs, match.length, match.distance) >= literal) return {0, 0};
  return match;
}

// Whether a literal now and the next position's match cost fewer bits per byte covered than
// the match here.
bool LaterIsCheaper(const Costs& costs, std::uint8_t literal, Match here, Match next) {
  if (next.length < MinMatch) return false;
  const unsigned later = costs.symbol[literal] + MatchBits(costs, next.length, next.distance);
  const unsigned now = MatchBits(costs, here.length, here.distance);
  return later * here.length < now * (1u + next.length);
}

void EncodeFast(MatchFinder& finder, StreamWriter& writer) {
  Costs costs;
  CodeLengthCosts(writer, costs);
  std::int32_t nextRefresh = finder.begin + CostRefresh;
  std::int32_t position = finder.begin;
  InsertUpTo(finder, position);
  Match match = WorthTaking(finder, costs, position, LongestMatch(finder, position, FastChain));
  while (position < finder.end) {
    if (position >= nextRefresh) {
      CodeLengthCosts(writer, costs);
      nextRefresh = position + CostRefresh;
    }
    if (match.length < MinMatch) {
      PutLiteral(writer, finder.buffer[position]);
      ++position;
      InsertUpTo(finder, position);
      match = WorthTaking(finder, costs, position, LongestMatch(finder, position, FastChain));
      continue;
    }
    // Look one byte ahead: a longer match there may be worth a literal now.
    InsertUpTo(finder, position + 1);
    const Match next = match.length < MaxMatch
                           ? WorthTaking(finder, costs, position + 1,
                                         LongestMatch(finder, position + 1, FastChain, MaxMatch,
                                                      match.length))
                           : Match{0, 0};
    if (LaterIsCheaper(costs, finder.buffer[position], match, next)) {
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

// Working space of the cheapest-path parse, reused from block to block.
struct BestParse {
  std::vector<Match> matches;       // every position's matches, one after the other
  std::vector<std::uint32_t> first; // position in the block -> its first entry in matches
  std::vector<std::uint32_t> cost;  // block offset -> cheapest cost of reaching it from the start
  std::vector<std::uint32_t> reach; // block offset -> the item that does: length << 16 | distance
  std::vector<Match> items;         // the chosen path, literals as length 1
  std::int32_t cacheStart = 0;      // first position in the cache
  std::int32_t cacheStop = 0;       // position after the last one in the cache
};

// Collects the matches of every position of [start, stop) into the cache, keeping what the
// previous block already found for positions from start on (the tree finder visits each position
// once). Every position is searched, also inside long matches: a path may leave a long match
// early for a cheaper one that starts inside it.
void FindBlockMatches(TreeFinder& finder, std::int32_t start, std::int32_t stop, BestParse& parse) {
  std::int32_t position = start;
  if (!parse.first.empty() && start >= parse.cacheStart && start < parse.cacheStop) {
    const auto drop = static_cast<std::size_t>(start - parse.cacheStart);
    const std::uint32_t base = parse.first[drop];
    parse.matches.erase(parse.matches.begin(), parse.matches.begin() + base);
    parse.first.erase(parse.first.begin(), parse.first.begin() + static_cast<long>(drop));
    parse.first.pop_back();
    for (auto& entry : parse.first) entry -= base;
    position = parse.cacheStop;
  } else {
    parse.matches.clear();
    parse.first.clear();
  }
  parse.cacheStart = start;
  std::array<Match, MaxMatch> found;  // filled by each visit before use
  for (; position < stop; ++position) {
    parse.first.push_back(static_cast<std::uint32_t>(parse.matches.size()));
    const int count = VisitPosition(finder, BestDepth, found.data());
    for (int k = 0; k < count; ++k) parse.matches.push_back(found[k]);
  }
  parse.first.push_back(static_cast<std::uint32_t>(parse.matches.size()));
  parse.cacheStop = stop;
}

// The cheapest items for [start, stop) by the given costs, into parse.items in order.
void CheapestPath(const TreeFinder& finder, const Costs& costs, std::int32_t start,
                  std::int32_t stop, BestParse& parse) {
  const auto size = static_cast<std::size_t>(stop - start);
  parse.cost.assign(size + 1, std::numeric_limits<std::uint32_t>::max());
  parse.reach.assign(size + 1, 0);
  parse.cost[0] = 0;
  // Indexed by match length.
  const std::uint32_t* const lengthCost = costs.symbol.data() + decompress::FirstLengthSymbol - MinMatch;
  for (std::size_t here = 0; here < size; ++here) {
    std::uint32_t* const cost = parse.cost.data() + here;
    std::uint32_t* const reach = parse.reach.data() + here;
    const std::uint32_t base = cost[0];
    const std::uint32_t literal = base + costs.symbol[finder.buffer[start + static_cast<std::int32_t>(here)]];
    if (literal < cost[1]) {
      cost[1] = literal;
      reach[1] = std::uint32_t{1} << 16;
    }
    unsigned length = MinMatch;
    const auto room = static_cast<unsigned>(size - here);
    for (std::uint32_t m = parse.first[here]; m < parse.first[here + 1] && length <= room; ++m) {
      const unsigned longest = std::min<unsigned>(parse.matches[m].length, room);
      const std::uint32_t distance = parse.matches[m].distance;
      const std::uint32_t positionBase = base + PositionBits(distance);
      // On a tie the later start wins: in a long run the odd-length remainder then goes to the
      // end of the searched stretch, past the items written, instead of one per block. Written
      // without branches, so the loop runs in vector steps.
      for (; length <= longest; ++length) {
        const std::uint32_t bits = positionBase + lengthCost[length];
        const bool better = bits <= cost[length];
        cost[length] = better ? bits : cost[length];
        reach[length] = better ? (length << 16 | distance) : reach[length];
      }
    }
  }
  parse.items.clear();
  for (std::size_t at = size; at > 0;) {
    const std::uint32_t item = parse.reach[at];
    const auto length = static_cast<std::uint16_t>(item >> 16);
    parse.items.push_back({length, static_cast<std::uint16_t>(item & 0xFFFF)});
    at -= length;
  }
  std::reverse(parse.items.begin(), parse.items.end());
}

void EncodeBest(TreeFinder& finder, StreamWriter& writer) {
  Costs costs;
  BestParse parse;
  std::int32_t start = finder.begin;
  while (start < finder.end) {
    // Search a little past the block so its last items are chosen knowing what follows; only
    // the items that start inside the block are written.
    const std::int32_t commit = std::min(start + BestBlock, finder.end);
    const std::int32_t stop = std::min(commit + BestOverlap, finder.end);
    FindBlockMatches(finder, start, stop, parse);
    RefreshCosts(writer, costs, CostModel::Mean);
    CheapestPath(finder, costs, start, stop, parse);
    std::int32_t position = start;
    for (const Match item : parse.items) {
      if (position >= commit) break;
      if (item.length == 1) {
        PutLiteral(writer, finder.buffer[position]);
      } else {
        PutMatch(writer, item.length, item.distance);
      }
      position += item.length;
    }
    start = position;
  }
}

}  // namespace

std::vector<std::uint8_t> EncodeStream(std::span<const std::uint8_t> data, Parse parse) {
  StreamWriter writer;
  StartWriter(writer);
  if (parse == Parse::Best) {
    TreeFinder finder;
    StartTreeFinder(finder, data);
    EncodeBest(finder, writer);
    return FinishWriter(writer);
  }
  MatchFinder finder;
  StartFinder(finder, data);
  if (parse == Parse::Greedy) {
    EncodeGreedy(finder, writer);
  } else {
    EncodeFast(finder, writer);
  }
  return FinishWriter(writer);
}

}  // namespace pack
