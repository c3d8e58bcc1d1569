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
  alignas(32) std::int32_t lengthCost[MaxMatch];
  alignas(32) std::int32_t laneLength[MaxMatch];
  alignas(32) std::uint8_t laneByte[MaxMatch];
  for (unsigned k = 0; k < MaxMatch; ++k) {
    const unsigned length = k + 1;
    lengthCost[k] = length < MinMatch ? Far : static_cast<std::int32_t>(costs[FirstLengthSymbol + length - MinMatch]);
    laneLength[k] = static_cast<std::int32_t>(length);
    laneByte[k] = static_cast<std::uint8_t>(length);
  }
  __m256i lengthBits[4];
  __m256i lengths[4];
  __m256i window[4];
  for (int v = 0; v < 4; ++v) {
    lengthBits[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lengthCost + 8 * v));
    lengths[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(laneLength + 8 * v));
    window[v] = _mm256_set1_epi32(Far);
  }
  const __m256i laneBytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(laneByte));
  const __m256i far = _mm256_set1_epi32(Far);
  const __m256i packOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256i items = _mm256_setzero_si256();
  std::uint32_t base = 0;
  cost[0] = 0;
  for (std::size_t here = 0; here < size; ++here) {
    const Match* const matches = stretch.matches[here].data();
    const int count = stretch.count[here];
    if (count > 0) {
      __m256i taken[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                          _mm256_setzero_si256()};
      std::int32_t shorter = MinMatch - 1;
      for (int m = 0; m < count; ++m) {
        const std::int32_t longest = matches[m].length;
        const __m256i positionBase = _mm256_set1_epi32(
            static_cast<std::int32_t>(base + PositionBits(matches[m].distance)));
        const __m256i above = _mm256_set1_epi32(shorter);
        const __m256i beyond = _mm256_set1_epi32(longest + 1);
        for (int v = 0; v < 4; ++v) {
          const __m256i bits = _mm256_add_epi32(positionBase, lengthBits[v]);
          const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(lengths[v], above),
                                                  _mm256_cmpgt_epi32(beyond, lengths[v]));
          // Ties go to this later start, as in the portable search.
          const __m256i take = _mm256_andnot_si256(_mm256_cmpgt_epi32(bits, window[v]), inside);
          window[v] = _mm256_blendv_epi8(window[v], bits, take);
          taken[v] = _mm256_or_si256(taken[v], take);
        }
        shorter = longest;
      }
      const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(taken[0], taken[1]),
                                                _mm256_packs_epi32(taken[2], taken[3]));
      items = _mm256_blendv_epi8(items, laneBytes, _mm256_permutevar8x32_epi32(packed, packOrder));
    }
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
