// pack/encoder.cpp: the greedy and lookahead parses over the chain finder and one stream writer;
// the cheapest-path parse is in best_parse.
#include "pack/encoder.h"

#include <algorithm>
#include <array>

#include "pack/best_parse.h"
#include "pack/bit_costs.h"
#include "pack/match_finder.h"
#include "pack/stream_feed.h"
#include "pack/stream_writer.h"

namespace pack {

namespace {

using decompress::MaxMatch;
using decompress::MinMatch;
using decompress::SymbolCount;

constexpr int GreedyChain = 256;  // chain links followed by the greedy parse
constexpr int FastChain = 256;    // chain links followed by the lookahead parse
// The lookahead parse looks one byte past a match shorter than LookaheadBelow, following
// LookaheadChain links once the match in hand has LookaheadShort bytes (before that, FastChain):
// a longer match one byte on is rare past a long one, and when there is one it is near, so a
// few links find nearly all of them and more would cost time for next to no bytes.
constexpr unsigned LookaheadBelow = 20;
constexpr unsigned LookaheadShort = 6;
constexpr int LookaheadChain = 8;
// What a byte that the match here leaves over for the next item tends to cost, 5.5 bits.
constexpr unsigned LeftOverBits = 88;
// A short match is taken only when it saves at least this much over its bytes as literals.
constexpr unsigned WorthMargin = 16;
// Matches longer than this are always worth more than their bytes as literals.
constexpr unsigned WorthCheckLength = 8;
// The code changes fastest while a stream is young: the lookahead parse refreshes its costs after
// FirstRefresh bytes, then at intervals that double up to LastRefresh.
constexpr std::int32_t FirstRefresh = 256;
constexpr std::int32_t LastRefresh = 16384;

// What each symbol would take with the code as it stands (refreshed now and then).
struct Costs {
  std::array<std::uint32_t, SymbolCount> symbol{};  // 1/CostScale bits
};

// Each symbol's cost as the length of its current code: what the lookahead weighs with (the
// mean with the count share does not help it).
void CodeLengthCosts(const StreamWriter& writer, Costs& costs) {
  std::array<std::uint8_t, SymbolCount> lengths{};
  decompress::SymbolCodeLengths(writer.tree, lengths);
  for (unsigned s = 0; s < SymbolCount; ++s) costs.symbol[s] = lengths[s] * CostScale;
}

inline unsigned MatchBits(const Costs& costs, unsigned length, unsigned distance) {
  return costs.symbol[length + decompress::FirstLengthSymbol - MinMatch] + PositionBits(distance);
}

inline unsigned LiteralBits(const Costs& costs, const std::uint8_t* bytes, unsigned count) {
  unsigned bits = 0;
  for (unsigned k = 0; k < count; ++k) bits += costs.symbol[bytes[k]];
  return bits;
}

bool EncodeGreedy(MatchFinder& finder, StreamFeed& feed, StreamWriter& writer) {
  std::int32_t position = finder.begin;
  std::int32_t refillAt = RefillAt(feed);
  while (position < finder.end) {
    if (position >= refillAt) {
      const std::int32_t shift = Refill(finder, feed, position);
      if (shift < 0 || !Drain(feed, writer)) return false;
      position -= shift;
      refillAt = RefillAt(feed);
    }
    InsertUpTo(finder, position);
    const Match match = LongestMatch(finder, position, GreedyChain);
    if (match.length >= MinMatch) {
      PutMatch(writer, match.length, match.distance);
      position += match.length;
    } else {
      PutLiteral(writer, finder.buffer[static_cast<std::size_t>(position)]);
      ++position;
    }
  }
  return true;
}

// A match that does not save WorthMargin over its bytes as literals is not worth taking.
Match WorthTaking(const MatchFinder& finder, const Costs& costs, std::int32_t position, Match match) {
  if (match.length < MinMatch) return {0, 0};
  if (match.length > WorthCheckLength) return match;
  const unsigned literal = LiteralBits(costs, finder.buffer.data() + position, match.length);
  if (MatchBits(costs, match.length, match.distance) + WorthMargin >= literal) return {0, 0};
  return match;
}

// Whether a literal now and the next position's match cost less than the match here and the
// bytes the next match would cover past it, each of those priced at LeftOverBits. (Weighing
// bits per byte covered instead prices those bytes at the rate of the match here, which is too
// cheap for a short match and too dear for a long one.)
bool LaterIsCheaper(const Costs& costs, std::uint8_t literal, Match here, Match next) {
  if (next.length < MinMatch) return false;
  const unsigned later = costs.symbol[literal] + MatchBits(costs, next.length, next.distance);
  const unsigned now = MatchBits(costs, here.length, here.distance);
  return later < now + (1u + next.length - here.length) * LeftOverBits;
}

bool EncodeFast(MatchFinder& finder, StreamFeed& feed, StreamWriter& writer) {
  Costs costs;
  CodeLengthCosts(writer, costs);
  std::int32_t interval = FirstRefresh;
  std::int32_t nextRefresh = finder.begin + interval;
  std::int32_t position = finder.begin;
  InsertUpTo(finder, position);
  Match match = WorthTaking(finder, costs, position, LongestMatch(finder, position, FastChain));
  std::int32_t refillAt = RefillAt(feed);
  while (position < finder.end) {
    if (position >= refillAt) {
      const std::int32_t shift = Refill(finder, feed, position);
      if (shift < 0 || !Drain(feed, writer)) return false;
      position -= shift;
      nextRefresh -= shift;
      refillAt = RefillAt(feed);
    }
    if (position >= nextRefresh) {
      CodeLengthCosts(writer, costs);
      interval = std::min(2 * interval, LastRefresh);
      nextRefresh = position + interval;
    }
    if (match.length < MinMatch) {
      PutLiteral(writer, finder.buffer[static_cast<std::size_t>(position)]);
      ++position;
      InsertUpTo(finder, position);
      match = WorthTaking(finder, costs, position, LongestMatch(finder, position, FastChain));
      continue;
    }
    // Look one byte ahead: a longer match there may be worth a literal now.
    InsertUpTo(finder, position + 1);
    const int lookaheadChain = match.length < LookaheadShort ? FastChain : LookaheadChain;
    const Match next = match.length < LookaheadBelow
                           ? WorthTaking(finder, costs, position + 1,
                                         LongestMatch(finder, position + 1, lookaheadChain, MaxMatch, match.length))
                           : Match{0, 0};
    if (LaterIsCheaper(costs, finder.buffer[static_cast<std::size_t>(position)], match, next)) {
      PutLiteral(writer, finder.buffer[static_cast<std::size_t>(position)]);
      ++position;
      match = next;
      continue;
    }
    PutMatch(writer, match.length, match.distance);
    position += match.length;
    InsertUpTo(finder, position);
    match = WorthTaking(finder, costs, position, LongestMatch(finder, position, FastChain));
  }
  return true;
}

// Encodes total bytes, `first` at hand and the rest from the feed; false when it stopped.
bool Encode(std::span<const std::uint8_t> first, std::uint64_t total, Parse parse, StreamFeed& feed,
            StreamWriter& writer) {
  StartWriter(writer);
  if (parse == Parse::Best) return EncodeBest(first, total, feed, writer);
  MatchFinder finder;
  StartFinder(finder, first);
  StartFeed(finder, feed, first.size(), total);
  return parse == Parse::Greedy ? EncodeGreedy(finder, feed, writer) : EncodeFast(finder, feed, writer);
}

}  // namespace

std::vector<std::uint8_t> EncodeStream(std::span<const std::uint8_t> data, Parse parse) {
  StreamWriter writer;
  StreamFeed whole;
  if (!Encode(data, data.size(), parse, whole, writer)) return {};
  return FinishWriter(writer);
}

bool EncodeStreamed(std::uint64_t size, Parse parse, const StreamIo& io) {
  // The first piece covers the finder's start-up, which looks a little into the data.
  const std::size_t firstSize = std::max<std::size_t>(io.chunk, FeedMargin);
  std::vector<std::uint8_t> first(static_cast<std::size_t>(std::min<std::uint64_t>(size, firstSize)));
  if (!io.read(first)) return false;
  StreamFeed feed;
  feed.read = io.read;
  feed.write = io.write;
  feed.chunk = io.chunk;
  StreamWriter writer;
  if (!Encode(first, size, parse, feed, writer)) return false;
  first = {};
  const std::vector<std::uint8_t> rest = FinishWriter(writer);
  return rest.empty() || io.write(rest);
}

}  // namespace pack
