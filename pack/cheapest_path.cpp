// pack/cheapest_path.cpp: the forward search over a stretch (portable and AVX2 kernels) and
// reading the chosen path back.
#include "pack/cheapest_path.h"

#include <algorithm>
#include <limits>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace pack {

namespace {

using decompress::FirstLengthSymbol;
using decompress::MaxMatch;
using decompress::MinMatch;

constexpr std::uint32_t Unreached = std::numeric_limits<std::uint32_t>::max();

// The distance of the first match at offset that is at least length long.
inline std::uint16_t DistanceFor(const StretchMatches& stretch, std::size_t offset, unsigned length) {
  const Match* match = stretch.matches[offset].data();
  while (match->length < length) ++match;
  return match->distance;
}

// Reads the path back from the end of the stretch into search.items, in order.
void CollectItems(const StretchMatches& stretch, std::size_t size, PathSearch& search) {
  search.items.clear();
  for (std::size_t at = size; at > 0;) {
    const unsigned length = search.length[at];
    at -= length;
    search.items.push_back(
        {static_cast<std::uint16_t>(length), length == 1 ? std::uint16_t{0} : DistanceFor(stretch, at, length)});
  }
  std::reverse(search.items.begin(), search.items.end());
}

void CheapestPathPortable(const std::uint8_t* bytes, const SymbolCosts& costs, const StretchMatches& stretch,
                          std::size_t size, PathSearch& search) {
  std::uint32_t* const cost = search.cost.data();
  std::uint8_t* const reach = search.length.data();
  std::fill_n(cost, size + 1, Unreached);
  cost[0] = 0;
  const std::uint32_t* const lengthCost = costs.data() + FirstLengthSymbol - MinMatch;  // by length
  for (std::size_t here = 0; here < size; ++here) {
    const std::uint32_t base = cost[here];
    const std::uint32_t literal = base + costs[bytes[here]];
    const bool cheaper = literal < cost[here + 1];
    cost[here + 1] = cheaper ? literal : cost[here + 1];
    reach[here + 1] = cheaper ? std::uint8_t{1} : reach[here + 1];
    const auto room = static_cast<unsigned>(size - here);
    unsigned length = MinMatch;
    const Match* const matches = stretch.matches[here].data();
    const int count = stretch.count[here];
    std::uint32_t* const to = cost + here;
    std::uint8_t* const by = reach + here;
    for (int m = 0; m < count && length <= room; ++m) {
      const unsigned longest = std::min<unsigned>(matches[m].length, room);
      const std::uint32_t positionBase = base + PositionBits(matches[m].distance);
      // On a tie the later start wins: in a long run the odd-length remainder then goes to the
      // end of the searched stretch, past the items written, instead of one per block. Written
      // without branches, so the loop runs in vector steps.
      for (; length <= longest; ++length) {
        const std::uint32_t bits = positionBase + lengthCost[length];
        const bool better = bits <= to[length];
        to[length] = better ? bits : to[length];
        by[length] = better ? static_cast<std::uint8_t>(length) : by[length];
      }
    }
  }
}

#if defined(__x86_64__)
// Lane masks by length n: lane k (length k + 1) is set where k + 1 > n, outside a match of n.
constexpr std::array<std::array<std::uint32_t, MaxMatch>, MaxMatch + 1> MakeBeyond() {
  std::array<std::array<std::uint32_t, MaxMatch>, MaxMatch + 1> masks{};
  for (unsigned n = 0; n <= MaxMatch; ++n) {
    for (unsigned k = 0; k < MaxMatch; ++k) masks[n][k] = k + 1 > n ? ~0u : 0u;
  }
  return masks;
}

alignas(32) constexpr std::array<std::array<std::uint32_t, MaxMatch>, MaxMatch + 1> Beyond = MakeBeyond();

__attribute__((target("avx2"))) inline __m256i Load(const std::uint32_t* lanes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

// The same search with the tentative costs of the next 32 positions in four AVX2 registers
// (lane k of the window: offset here + 1 + k). A lane holds cost << 6 | the item's length
// (33 for a literal), so that one unsigned minimum both relaxes it and keeps the item, with
// the portable search's ties: the shorter match (the later start) first, a literal only when
// strictly cheaper. Every position relaxes the window in place and then shifts it down by one
// lane, so the costs never make a round trip through memory between positions.
__attribute__((target("avx2"))) void CheapestPathAvx2(const std::uint8_t* bytes, const SymbolCosts& costs,
                                                      const StretchMatches& stretch, std::size_t size,
                                                      PathSearch& search) {
  constexpr int TagBits = 6;
  constexpr std::uint32_t LiteralTag = MaxMatch + 1;
  std::uint32_t* const cost = search.cost.data();
  std::uint8_t* const reach = search.length.data();
  // By position class and lane: a match reaching offset here + 1 + lane, its bits (less the
  // cost of reaching here) and its length. Lanes below MinMatch hold a cost no path reaches,
  // with room to add to it.
  constexpr std::uint32_t NoMatch = 0xF0000000;
  alignas(32) std::array<std::array<std::uint32_t, MaxMatch>, PositionClasses> classLengthCost;
  for (unsigned c = 0; c < PositionClasses; ++c) {
    for (unsigned k = 0; k < MaxMatch; ++k) {
      const unsigned length = k + 1;
      classLengthCost[c][k] = length < MinMatch
                                  ? NoMatch
                                  : (costs[FirstLengthSymbol + length - MinMatch] + ClassBits(c)) << TagBits | length;
    }
  }
  const __m256i unreached = _mm256_set1_epi32(-1);
  __m256i window[4] = {unreached, unreached, unreached, unreached};
  std::uint32_t base = 0;
  cost[0] = 0;
  for (std::size_t here = 0; here < size; ++here) {
    const Match* const matches = stretch.matches[here].data();
    const int count = stretch.count[here];
    // Offset here + 1 is final once the literal from here is weighed: no match from here or
    // later reaches it. Settled first, so that the next position's cost does not wait for this
    // position's matches.
    const auto matched = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(window[0]));
    const std::uint32_t literal = (base + costs[bytes[here]]) << TagBits | LiteralTag;
    const std::uint32_t best = std::min(matched, literal);
    const std::uint32_t next = best >> TagBits;
    cost[here + 1] = next;
    const std::uint32_t tag = best & ((1u << TagBits) - 1);
    reach[here + 1] = static_cast<std::uint8_t>(tag == LiteralTag ? 1 : tag);
    const __m256i from = _mm256_set1_epi32(static_cast<std::int32_t>(base << TagBits));
    // A match of a farther class also relaxes the shorter lengths, where the nearer classes'
    // matches are cheaper: the minimum stays theirs. The first match goes without a branch
    // (none: an empty span), as most positions have one.
    const Match first = count > 0 ? matches[0] : Match{MinMatch - 1, 1};
    for (int m = 0;;) {
      const Match match = m == 0 ? first : matches[m];
      const std::uint32_t* const bits = classLengthCost[PositionClass(match.distance)].data();
      const std::uint32_t* const outside = Beyond[match.length].data();
      for (int v = 0; v < 4; ++v) {
        const __m256i candidate = _mm256_or_si256(_mm256_add_epi32(from, Load(bits + 8 * v)), Load(outside + 8 * v));
        window[v] = _mm256_min_epu32(window[v], candidate);
      }
      if (++m >= count) break;
    }
    for (int v = 0; v < 4; ++v) {
      const __m256i following = v < 3 ? window[v + 1] : unreached;
      window[v] = _mm256_alignr_epi8(_mm256_permute2x128_si256(window[v], following, 0x21), window[v], 4);
    }
    base = next;
  }
}

// AVX2 is usable when the processor has it and the system saves the YMM registers. The
// processor is asked here, once and only by a run that compresses: the compiler's feature test
// would pull in a constructor that asks about every feature at each program's start, which a
// virtual machine makes cost as much as the rest of a short run.
bool AskForAvx2() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned OsSavesState = 1u << 27;
  constexpr unsigned Avx = 1u << 28;
  if ((ecx & OsSavesState) == 0 || (ecx & Avx) == 0) return false;
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned XmmAndYmmState = 6;
  if ((low & XmmAndYmmState) != XmmAndYmmState) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned Avx2 = 1u << 5;
  return (ebx & Avx2) != 0;
}
#endif

}  // namespace

bool Avx2KernelAvailable() {
#if defined(__x86_64__)
  static const bool available = AskForAvx2();
  return available;
#else
  return false;
#endif
}

void CheapestPath(const std::uint8_t* bytes, const SymbolCosts& costs, const StretchMatches& stretch, std::size_t size,
                  PathSearch& search, PathKernel kernel) {
#if defined(__x86_64__)
  if (kernel == PathKernel::Avx2) {
    CheapestPathAvx2(bytes, costs, stretch, size, search);
  } else {
    CheapestPathPortable(bytes, costs, stretch, size, search);
  }
#else
  static_cast<void>(kernel);
  CheapestPathPortable(bytes, costs, stretch, size, search);
#endif
  CollectItems(stretch, size, search);
}

}  // namespace pack
