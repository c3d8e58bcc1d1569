// tests/pack/cheapest_path_test.cpp: the cheapest path through a stretch is a valid path, costs
// what every other path of a short stretch costs at least, breaks ties toward the later start,
// and both search kernels agree on every offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "pack/cheapest_path.h"

namespace {

using decompress::FirstLengthSymbol;
using decompress::MaxMatch;
using decompress::MinMatch;
using pack::Match;

// First and last distance of each position class.
constexpr std::uint16_t ClassFirst[pack::PositionClasses] = {1, 65, 257, 769, 1537, 3073};
constexpr std::uint16_t ClassLast[pack::PositionClasses] = {64, 256, 768, 1536, 3072, 4096};

struct Stretch {
  std::vector<std::uint8_t> bytes;
  pack::StretchMatches matches;
  pack::SymbolCosts costs{};
};

// Random bytes, costs and matches of the kind the tree finder reports: strictly increasing
// lengths and classes, some reaching past the stretch's end. matchShare is the chance, out of
// 100, that a position has matches at all.
Stretch RandomStretch(std::size_t size, unsigned seed, int matchShare) {
  std::mt19937 random(seed);
  Stretch s;
  s.bytes.resize(size);
  for (auto& b : s.bytes) b = static_cast<std::uint8_t>(random());
  for (auto& cost : s.costs) cost = static_cast<unsigned>(40 + random() % 200);
  s.matches.count.assign(size, 0);
  s.matches.matches.resize(size);
  for (std::size_t at = 0; at < size; ++at) {
    if (static_cast<int>(random() % 100) >= matchShare) continue;
    unsigned length = MinMatch - 1;
    int count = 0;
    for (auto positionClass = static_cast<unsigned>(random() % 3);
         positionClass < pack::PositionClasses && length < MaxMatch;
         positionClass += static_cast<unsigned>(1 + random() % 2)) {
      length =
          std::min<unsigned>(MaxMatch, length + 1 + static_cast<unsigned>(random() % (random() % 4 == 0 ? 30 : 4)));
      const unsigned span = ClassLast[positionClass] - ClassFirst[positionClass] + 1u;
      const auto distance = static_cast<std::uint16_t>(ClassFirst[positionClass] + random() % span);
      s.matches.matches[at][static_cast<std::size_t>(count++)] = {static_cast<std::uint16_t>(length), distance};
    }
    s.matches.count[at] = static_cast<std::uint8_t>(count);
  }
  return s;
}

std::uint32_t MatchCost(const pack::SymbolCosts& costs, unsigned length, unsigned distance) {
  return costs[FirstLengthSymbol + length - MinMatch] + pack::PositionBits(distance);
}

// The cost of the cheapest of all paths from offset `at` to size, by trying every item.
std::uint32_t CheapestByTryingAll(const Stretch& s, std::size_t at, std::size_t size) {
  if (at == size) return 0;
  std::uint32_t best = s.costs[s.bytes[at]] + CheapestByTryingAll(s, at + 1, size);
  for (int m = 0; m < s.matches.count[at]; ++m) {
    const Match match = s.matches.matches[at][static_cast<std::size_t>(m)];
    for (unsigned length = MinMatch; length <= match.length && at + length <= size; ++length) {
      best = std::min(best, MatchCost(s.costs, length, match.distance) + CheapestByTryingAll(s, at + length, size));
    }
  }
  return best;
}

// Checks that the items cover the stretch with items it offers and add up to the found cost.
void ExpectValidPath(const Stretch& s, std::size_t size, const pack::PathSearch& search) {
  std::size_t at = 0;
  std::uint32_t total = 0;
  for (const Match item : search.items) {
    ASSERT_LT(at, size);
    if (item.length == 1) {
      total += s.costs[s.bytes[at]];
    } else {
      ASSERT_GE(item.length, MinMatch);
      const auto* first = s.matches.matches[at].data();
      const auto* last = first + s.matches.count[at];
      ASSERT_TRUE(std::any_of(first, last,
                              [&](const Match m) { return m.distance == item.distance && m.length >= item.length; }))
          << "offset " << at << " offers no match of " << item.length << " at " << item.distance;
      total += MatchCost(s.costs, item.length, item.distance);
    }
    at += item.length;
  }
  EXPECT_EQ(at, size);
  EXPECT_EQ(total, search.cost[size]);
}

std::vector<pack::PathKernel> Kernels() {
  std::vector<pack::PathKernel> kernels = {pack::PathKernel::Portable};
  if (pack::Avx2KernelAvailable()) kernels.push_back(pack::PathKernel::Avx2);
  return kernels;
}

pack::PathSearch Search(const Stretch& s, std::size_t size, pack::PathKernel kernel) {
  pack::PathSearch search;
  search.cost.resize(size + 1);
  search.length.resize(size + 1);
  pack::CheapestPath(s.bytes.data(), s.costs, s.matches, size, search, kernel);
  return search;
}

TEST(CheapestPath, ShortStretchesTakeTheCheapestOfAllPaths) {
  for (unsigned seed = 0; seed < 60; ++seed) {
    const std::size_t size = 1 + seed % 13;
    const Stretch s = RandomStretch(size, seed, 70);
    const std::uint32_t cheapest = CheapestByTryingAll(s, 0, size);
    for (const pack::PathKernel kernel : Kernels()) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", kernel " << static_cast<int>(kernel));
      const pack::PathSearch search = Search(s, size, kernel);
      EXPECT_EQ(search.cost[size], cheapest);
      ExpectValidPath(s, size, search);
    }
  }
}

// Where two paths cost the same the later start wins: in a run, the odd remainder goes last.
TEST(CheapestPath, TiesGoToTheLaterStart) {
  const std::size_t size = 7;
  Stretch s;
  s.bytes.assign(size, 0);
  s.costs.fill(100);
  s.costs[0] = 1000;  // the run's byte as a literal
  s.matches.count.assign(size, 0);
  s.matches.matches.resize(size);
  for (std::size_t at = 0; at + MinMatch <= size; ++at) {
    s.matches.count[at] = 1;
    s.matches.matches[at][0] = {4, 1};  // up to four bytes back one
  }
  for (const pack::PathKernel kernel : Kernels()) {
    SCOPED_TRACE(static_cast<int>(kernel));
    const pack::PathSearch search = Search(s, size, kernel);
    ASSERT_EQ(search.items.size(), 2u);
    EXPECT_EQ(search.items[0].length, 4);
    EXPECT_EQ(search.items[1].length, 3);
  }
}

TEST(CheapestPath, BothKernelsAgreeOnEveryOffset) {
  if (!pack::Avx2KernelAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
  struct Case {
    std::size_t size;
    int matchShare;
  };
  const Case cases[] = {{1, 100}, {2, 100}, {33, 100}, {100, 0}, {1088, 30}, {1088, 90}, {1088, 100}};
  unsigned seed = 100;
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round, ++seed) {
      SCOPED_TRACE(testing::Message() << "size " << c.size << ", seed " << seed);
      const Stretch s = RandomStretch(c.size, seed, c.matchShare);
      const pack::PathSearch portable = Search(s, c.size, pack::PathKernel::Portable);
      const pack::PathSearch avx2 = Search(s, c.size, pack::PathKernel::Avx2);
      EXPECT_EQ(portable.cost, avx2.cost);
      EXPECT_EQ(portable.length, avx2.length);
      ASSERT_EQ(portable.items.size(), avx2.items.size());
      for (std::size_t k = 0; k < portable.items.size(); ++k) {
        EXPECT_EQ(portable.items[k].length, avx2.items[k].length) << "item " << k;
        EXPECT_EQ(portable.items[k].distance, avx2.items[k].distance) << "item " << k;
      }
      ExpectValidPath(s, c.size, avx2);
    }
  }
}

}  // namespace
