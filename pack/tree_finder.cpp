// pack/tree_finder.cpp: the tree walk that inserts a position and collects its matches.
#include "pack/tree_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pack {

namespace {

using decompress::MaxMatch;
using decompress::MinMatch;
using decompress::WindowSize;

// Roots of the trees: positions of other four bytes that share a tree cost visits, so there are
// enough roots for such sharing to be rare.
constexpr int HashBits = 16;
constexpr int Hash3Bits = 14;                      // heads of the 3-byte chains
constexpr std::int32_t TreeSize = 2 * WindowSize;  // node slots, reused once out of the window
constexpr std::int32_t TreeMask = TreeSize - 1;
constexpr std::size_t Padding = 8;
// An empty root or subtree: so far back that every position sees it out of the window.
constexpr std::int32_t NoPosition = -2 * WindowSize;
constexpr std::uint16_t OutOfReach = WindowSize + 1;  // ends a 3-byte chain

inline std::uint64_t Load64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline std::uint32_t Load32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Of the four bytes at a position, as Load32 reads them (the first in the low bits).
inline std::uint32_t Hash3(std::uint32_t word) { return ((word & 0xFFFFFFu) * 2654435761u) >> (32 - Hash3Bits); }
inline std::uint32_t Hash4(std::uint32_t word) { return (word * 2654435761u) >> (32 - HashBits); }

}  // namespace

void StartTreeFinder(TreeFinder& finder, std::span<const std::uint8_t> data) {
  finder.buffer.reserve(WindowSize + data.size() + Padding);
  finder.buffer.assign(WindowSize, decompress::WindowFill);
  finder.buffer.insert(finder.buffer.end(), data.begin(), data.end());
  finder.buffer.insert(finder.buffer.end(), Padding, 0);
  finder.head.assign(std::size_t{1} << HashBits, NoPosition);
  finder.links.assign(2 * TreeSize, NoPosition);
  finder.head3.assign(std::size_t{1} << Hash3Bits, NoPosition);
  finder.steps3.assign(TreeSize, OutOfReach);
  finder.begin = WindowSize;
  finder.end = static_cast<std::int32_t>(WindowSize + data.size());
  finder.next = finder.begin - InitialPositions;
  while (finder.next < finder.begin) VisitPosition(finder, 8, nullptr);
}

void SlideFinder(TreeFinder& finder, std::int32_t shift) {
  for (std::int32_t& position : finder.head) position = std::max(position - shift, NoPosition);
  for (std::int32_t& position : finder.links) position = std::max(position - shift, NoPosition);
  for (std::int32_t& position : finder.head3) position = std::max(position - shift, NoPosition);
  finder.begin -= shift;
  finder.next -= shift;
}

namespace {

// The finder's arrays, held apart from the record so that the walk's stores into them cannot be
// taken for changes to its fields.
struct Arrays {
  const std::uint8_t* buffer;
  std::int32_t* head;
  std::int32_t* links;
  std::int32_t* head3;
  std::uint16_t* steps3;
  std::int32_t end;
};

inline Arrays ArraysOf(TreeFinder& finder) {
  return {finder.buffer.data(), finder.head.data(),   finder.links.data(),
          finder.head3.data(),  finder.steps3.data(), finder.end};
}

// The walk of VisitPosition, inlined into both entry points.
// Entry: matches has room for PositionClasses entries.
[[gnu::always_inline]] inline int Walk(const Arrays arrays, std::int32_t position, int depthLimit, Match* matches) {
  const int limit = std::min<std::int32_t>(MaxMatch, arrays.end - position);
  if (limit < MinMatch) return 0;  // no match can start here, nor use it as a source
  const std::uint8_t* const here = arrays.buffer + position;
  std::int32_t* const links = arrays.links;
  const std::uint32_t word = Load32(here);
  std::int32_t& root = arrays.head[Hash4(word)];
  std::int32_t candidate = root;
  root = position;
  std::int32_t& latest3 = arrays.head3[Hash3(word)];
  std::int32_t source3 = latest3;
  arrays.steps3[position & TreeMask] =
      static_cast<std::uint16_t>(std::min<std::int32_t>(position - source3, OutOfReach));
  latest3 = position;
  // Where the next smaller and larger positions hang, and how many leading bytes every
  // position on that side shares with this one.
  std::int32_t* smaller = &links[2 * (position & TreeMask)];
  std::int32_t* larger = smaller + 1;
  int smallerShared = 0;
  int largerShared = 0;
  int bestLength = MinMatch - 1;
  unsigned lastClass = PositionClasses;
  Match* out = matches;  // the next entry
  // The trees hold the positions that share four bytes; one that shares exactly three is in no
  // tree, and the nearest such is the cheapest for length 3. The chain passes over positions
  // of other bytes with the same hash (mostly none).
  for (int looks = depthLimit; looks > 0 && position - source3 <= WindowSize; --looks) {
    const std::uint32_t difference = Load32(arrays.buffer + source3) ^ word;
    if ((difference & 0xFFFFFFu) == 0) {
      if (difference != 0) {
        bestLength = MinMatch;
        lastClass = PositionClass(static_cast<unsigned>(position - source3));
        *out++ = {MinMatch, static_cast<std::uint16_t>(position - source3)};
      }
      break;
    }
    source3 -= arrays.steps3[source3 & TreeMask];
  }
  for (int visits = depthLimit;; --visits) {
    const std::int32_t distance = position - candidate;
    if (distance > WindowSize || visits <= 0) {
      *smaller = NoPosition;
      *larger = NoPosition;
      return static_cast<int>(out - matches);
    }
    std::int32_t* const pair = &links[2 * (candidate & TreeMask)];
    const std::uint8_t* const there = here - distance;
    // Both sides share at least the shorter of the two shared lengths; compare on from there,
    // eight bytes at a time (the buffer's padding covers the reads past limit).
    int length = std::min(smallerShared, largerShared);
    std::uint64_t hereWord = Load64(here + length);
    std::uint64_t thereWord = Load64(there + length);
    std::uint64_t difference = hereWord ^ thereWord;
    while (difference == 0 && length + 8 < limit) {
      length += 8;
      hereWord = Load64(here + length);
      thereWord = Load64(there + length);
      difference = hereWord ^ thereWord;
    }
    length = difference == 0 ? limit : std::min(limit, length + std::countr_zero(difference) / 8);
    if (length > bestLength) {
      bestLength = length;
      // Positions come ever older, so a class's matches arrive one after the other and the
      // longer one takes the place of the nearer.
      const unsigned positionClass = PositionClass(static_cast<unsigned>(distance));
      if (positionClass == lastClass) --out;
      lastClass = positionClass;
      *out++ = {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
      if (length == limit) {  // equal as far as it matters: this position takes its place
        *smaller = pair[0];
        *larger = pair[1];
        return static_cast<int>(out - matches);
      }
    }
    // The first differing byte decides the order; read as big-endian words, so do the words,
    // which settles the branch without waiting for the byte's offset.
    if (__builtin_bswap64(thereWord) < __builtin_bswap64(hereWord)) {
      *smaller = candidate;
      smaller = &pair[1];
      candidate = *smaller;
      smallerShared = length;
    } else {
      *larger = candidate;
      larger = &pair[0];
      candidate = *larger;
      largerShared = length;
    }
  }
}

}  // namespace

int VisitPosition(TreeFinder& finder, int depthLimit, Match* matches) {
  std::array<Match, PositionClasses> unused;
  return Walk(ArraysOf(finder), finder.next++, depthLimit, matches != nullptr ? matches : unused.data());
}

void VisitPositions(TreeFinder& finder, std::int32_t stop, int depthLimit, std::array<Match, PositionClasses>* matches,
                    std::uint8_t* counts) {
  const Arrays arrays = ArraysOf(finder);
  std::size_t k = 0;
  for (std::int32_t position = finder.next; position < stop; ++position, ++k) {
    counts[k] = static_cast<std::uint8_t>(Walk(arrays, position, depthLimit, matches[k].data()));
  }
  finder.next = std::max(finder.next, stop);
}

}  // namespace pack
