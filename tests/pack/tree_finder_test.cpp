// tests/pack/tree_finder_test.cpp: the binary-tree finder against a search of every earlier
// position in the window: what it reports is real, and for every length it names the cheapest
// position class that reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pack/tree_finder.h"
#include "tests/pack/sample_data.h"

namespace {

using decompress::MaxMatch;
using decompress::MinMatch;
using decompress::WindowSize;
using pack_test::Bytes;

int Shared(const std::vector<std::uint8_t>& buffer, std::int32_t a, std::int32_t b, int limit) {
  int length = 0;
  while (length < limit && buffer[static_cast<std::size_t>(a + length)] == buffer[static_cast<std::size_t>(b + length)])
    ++length;
  return length;
}

// Runs the finder over data with no depth limit and checks every position against all earlier
// positions it has seen (the data and the spaces it enters before the data).
void CheckEveryPosition(const Bytes& data) {
  pack::TreeFinder finder;
  pack::StartTreeFinder(finder, data);
  const std::int32_t firstSource = finder.begin - pack::InitialPositions;
  ASSERT_EQ(finder.next, finder.begin);
  std::array<pack::Match, pack::PositionClasses> found{};
  while (finder.next < finder.end) {
    const std::int32_t position = finder.next;
    const int count = pack::VisitPosition(finder, 1 << 20, found.data());
    const int limit = std::min<std::int32_t>(MaxMatch, finder.end - position);
    // cheapest[L]: the lowest class of an earlier position that shares L bytes, or none.
    std::array<unsigned, MaxMatch + 1> cheapest;
    cheapest.fill(pack::PositionClasses);
    int longest = 0;
    for (std::int32_t source = std::max(firstSource, position - WindowSize); source < position; ++source) {
      const int shared = Shared(finder.buffer, source, position, limit);
      const unsigned positionClass = pack::PositionClass(static_cast<unsigned>(position - source));
      for (int length = MinMatch; length <= shared; ++length) {
        unsigned& lowest = cheapest[static_cast<std::size_t>(length)];
        lowest = std::min(lowest, positionClass);
      }
      longest = std::max(longest, shared);
    }
    SCOPED_TRACE(testing::Message() << "position " << position - finder.begin);
    if (longest < MinMatch) {
      ASSERT_EQ(count, 0);
      continue;
    }
    ASSERT_GT(count, 0);
    ASSERT_LE(count, static_cast<int>(pack::PositionClasses));
    ASSERT_EQ(found[static_cast<std::size_t>(count - 1)].length, longest);
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
      const pack::Match match = found[k];
      ASSERT_GE(match.distance, 1);
      ASSERT_LE(match.distance, WindowSize);
      ASSERT_GE(Shared(finder.buffer, position - match.distance, position, limit), match.length);
      if (k > 0) {
        ASSERT_GT(match.length, found[k - 1].length);
        ASSERT_GT(pack::PositionClass(match.distance), pack::PositionClass(found[k - 1].distance));
      }
    }
    std::size_t entry = 0;
    for (int length = MinMatch; length <= longest; ++length) {
      while (found[entry].length < length) ++entry;
      ASSERT_EQ(pack::PositionClass(found[entry].distance), cheapest[static_cast<std::size_t>(length)])
          << "length " << length;
    }
  }
}

TEST(TreeFinder, ReportsTheCheapestClassForEveryLength) {
  struct Case {
    const char* what;
    Bytes data;
  };
  std::mt19937 random(11);
  const auto twoLetters = [&random](std::size_t size) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>('a' + (random() & 1));
    return bytes;
  };
  const Case cases[] = {
      {"text past the window", pack_test::SampleText(6000)},
      {"two letters: matches of every length at every distance", twoLetters(5000)},
      {"binary", pack_test::SampleBinary(5000)},
      {"spaces, a run, then random bytes",
       [] {
         Bytes data(40 + 300, 0x00);
         std::fill_n(data.begin(), 40, ' ');
         const Bytes noise = pack_test::SampleRandom(600);
         data.insert(data.end(), noise.begin(), noise.end());
         return data;
       }()},
      {"shorter than a match", Bytes{'x', 'x'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckEveryPosition(c.data);
  }
}

}  // namespace
