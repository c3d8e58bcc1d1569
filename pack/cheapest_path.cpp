// pack/cheapest_path.cpp: the forward search over a stretch (portable and AVX2 kernels) and
// reading the chosen path back.
#include "pack/cheapest_path.h"

#include <algorithm>
#include <limits>

#if defined(__x86_64__)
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
    search.items.push_back({static_cast<std::uint16_t>(length),
                            length == 1 ? std::uint16_t{0} : DistanceFor(stretch, at, length)});
  }
  std::reverse(search.items.begin(), search.items.end());
}

void CheapestPathPortable(const std::uint8_t* bytes, const SymbolCosts& costs,
                          const StretchMatches& stretch, std::size_t size, PathSearch& search) {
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
// Lane masks by length n: lane k (length k + 1) is set where k + 1 <= n.
constexpr std::array<std::array<std::int32_t, MaxMatch>, MaxMatch + 1> MakeUpTo() {
  std::array<std::array<std::int32_t, MaxMatch>, MaxMatch + 1> masks{};
  for (unsigned n = 0; n <= MaxMatch; ++n) {
    for (unsigned k = 0; k < MaxMatch; ++k) masks[n][k] = k + 1 <= n ? -1 : 0;
  }
  return masks;
}

alignas(32) constexpr std::array<std::array<std::int32_t, MaxMatch>, MaxMatch + 1> upTo = MakeUpTo();

__attribute__((target("avx2"))) inline __m256i Load(const std::int32_t* lanes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

// The same search with the tentative costs of the next 32 positions in four AVX2 registers
// (lane k of the window: offset here + 1 + k) and their item lengths in a fifth, one byte per
// lane. Every position relaxes the window in place and then shifts it down by one lane, so the
// costs never make a round trip through memory between positions.
__attribute__((target("avx2"))) void CheapestPathAvx2(const std::uint8_t* bytes,
                                                      const SymbolCosts& costs,
                                                      const StretchMatches& stretch,
                                                      std::size_t size, PathSearch& search) {
  std::uint32_t* const cost = search.cost.data();
  std::uint8_t* const reach = search.length.data();
  constexpr std::int32_t Far = 0x3FFFFFFF;  // unreached, with room to add to it
  // By position class and lane: the bits of a match reaching offset here + 1 + lane, less the
  // cost of reaching here. Lanes below MinMatch are never inside a match's span.
  alignas(32) std::array<std::array<std::int32_t, MaxMatch>, PositionClasses> classLengthCost;
  for (unsigned c = 0; c < PositionClasses; ++c) {
    for (unsigned k = 0; k < MaxMatch; ++k) {
      const unsigned length = k + 1;
      classLengthCost[c][k] = length < MinMatch ? Far : static_cast<std::int32_t>(costs[FirstLengthSymbol + length - MinMatch] + (c + 3u + 6u) * CostScale);
    }
  }
  alignas(32) std::uint8_t laneByte[MaxMatch];
  for (unsigned k = 0; k < MaxMatch; ++k) laneByte[k] = static_cast<std::uint8_t>(k + 1);
  __m256i window[4];
  for (int v = 0; v < 4; ++v) window[v] = _mm256_set1_epi32(Far);
  const __m256i laneBytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(laneByte));
  const __m256i far = _mm256_set1_epi32(Far);
  const __m256i packOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256i items = _mm256_setzero_si256();
  std::uint32_t base = 0;
  cost[0] = 0;
  for (std::size_t here = 0; here < size; ++here) {
    const Match* const matches = stretch.matches[here].data();
    const int count = stretch.count[here];
    const __m256i from = _mm256_set1_epi32(static_cast<std::int32_t>(base));
    __m256i taken[4];
    // The first match without a branch (none: an empty span), as most positions have one.
    const Match first = count > 0 ? matches[0] : Match{MinMatch - 1, 1};
    {
      const std::int32_t* const bits = classLengthCost[PositionClass(first.distance)].data();
      const std::int32_t* const inside = upTo[first.length].data();
      for (int v = 0; v < 4; ++v) {
        const __m256i candidate = _mm256_add_epi32(from, Load(bits + 8 * v));
        const __m256i take = _mm256_andnot_si256(_mm256_cmpgt_epi32(candidate, window[v]), Load(inside + 8 * v));
        window[v] = _mm256_blendv_epi8(window[v], candidate, take);
        taken[v] = take;
      }
    }
    for (int m = 1; m < count; ++m) {
      const std::int32_t* const bits = classLengthCost[PositionClass(matches[m].distance)].data();
      const std::int32_t* const inside = upTo[matches[m].length].data();
      const std::int32_t* const nearer = upTo[matches[m - 1].length].data();
      for (int v = 0; v < 4; ++v) {
        const __m256i candidate = _mm256_add_epi32(from, Load(bits + 8 * v));
        const __m256i span = _mm256_andnot_si256(Load(nearer + 8 * v), Load(inside + 8 * v));
        // Ties go to this later start, as in the portable search.
        const __m256i take = _mm256_andnot_si256(_mm256_cmpgt_epi32(candidate, window[v]), span);
        window[v] = _mm256_blendv_epi8(window[v], candidate, take);
        taken[v] = _mm256_or_si256(taken[v], take);
      }
    }
    const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(taken[0], taken[1]),
                                              _mm256_packs_epi32(taken[2], taken[3]));
    items = _mm256_blendv_epi8(items, laneBytes, _mm256_permutevar8x32_epi32(packed, packOrder));
    // Offset here + 1 is final once the literal from here is weighed: no later start reaches it.
    const auto matched = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(window[0]));
    const std::uint32_t literal = base + costs[bytes[here]];
    const bool cheaper = literal < matched;
    base = cheaper ? literal : matched;
    cost[here + 1] = base;
    reach[here + 1] = cheaper ? std::uint8_t{1} : static_cast<std::uint8_t>(_mm256_cvtsi256_si32(items));
    for (int v = 0; v < 4; ++v) {
      const __m256i next = v < 3 ? window[v + 1] : far;
      window[v] = _mm256_alignr_epi8(_mm256_permute2x128_si256(window[v], next, 0x21), window[v], 4);
    }
    items = _mm256_alignr_epi8(_mm256_permute2x128_si256(items, items, 0x81), items, 1);
  }
}
#endif

}  // namespace

bool Avx2KernelAvailable() {
#if defined(__x86_64__)
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

void CheapestPath(const std::uint8_t* bytes, const SymbolCosts& costs, const StretchMatches& stretch,
                  std::size_t size, PathSearch& search, PathKernel kernel) {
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
