// tests/decompress/adaptive_tree_test.cpp: the initial code, the tree's order and sum rules
// through many updates and rebuilds, when the first rebuild comes, and the position code.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decompress/adaptive_tree.h"
#include "tests/pack/sample_data.h"

namespace {

using decompress::AdaptiveTree;
using decompress::NodeCount;
using decompress::RootNode;
using decompress::SymbolCount;

// The code of a symbol as '0'/'1' text, read from the root down.
std::string CodeOf(const AdaptiveTree& tree, std::uint16_t symbol) {
  std::string code;
  for (std::uint16_t slot = tree.parent[symbol + NodeCount]; slot != RootNode; slot = tree.parent[slot]) {
    code.insert(code.begin(), (slot & 1) ? '1' : '0');
  }
  return code;
}

// Sibling order, sums, and parent links that agree with the child links.
void ExpectWellFormed(const AdaptiveTree& tree) {
  ASSERT_EQ(tree.frequency[NodeCount], 0xFFFF);
  ASSERT_LE(tree.frequency[RootNode], decompress::RebuildFrequency);
  ASSERT_EQ(tree.parent[RootNode], RootNode);  // a climb's steps past the root stay there
  for (std::uint16_t slot = 0; slot + 1 < NodeCount; ++slot) {
    ASSERT_LE(tree.frequency[slot], tree.frequency[slot + 1]) << "slot " << slot;
  }
  int leaves = 0;
  for (std::uint16_t slot = 0; slot < NodeCount; ++slot) {
    const std::uint16_t value = tree.child[slot];
    if (value >= NodeCount) {
      ++leaves;
      ASSERT_LT(value - NodeCount, SymbolCount);
      ASSERT_EQ(tree.parent[value], slot);
      continue;
    }
    ASSERT_EQ(value % 2, 0) << "slot " << slot;
    ASSERT_LT(value + 1, slot);
    ASSERT_EQ(tree.frequency[slot], tree.frequency[value] + tree.frequency[value + 1]);
    ASSERT_EQ(tree.parent[value], slot);
    ASSERT_EQ(tree.parent[value + 1], slot);
  }
  ASSERT_EQ(leaves, SymbolCount);
}

TEST(AdaptiveTree, InitialCodeHasNineBitsForTheFirst62SymbolsAndEightForTheRest) {
  AdaptiveTree tree{};
  decompress::StartTree(tree);
  ExpectWellFormed(tree);
  std::array<std::uint8_t, SymbolCount> lengths{};
  decompress::SymbolCodeLengths(tree, lengths);
  for (std::uint16_t s = 0; s < SymbolCount; ++s) {
    EXPECT_EQ(lengths[s], s < 62 ? 9 : 8) << "symbol " << s;
    EXPECT_EQ(CodeOf(tree, s).size(), lengths[s]) << "symbol " << s;
  }
  EXPECT_EQ(CodeOf(tree, 62), "00000000");
  EXPECT_EQ(CodeOf(tree, 0), "111000010");
  EXPECT_EQ(CodeOf(tree, decompress::EndCode), "11000010");
}

// The root starts at 287 and gains one per update, so the 32482nd update rebuilds first.
TEST(AdaptiveTree, FirstRebuildComesWithThe32482ndSymbol) {
  AdaptiveTree tree{};
  decompress::StartTree(tree);
  std::mt19937 random(1234);  // fixed seed
  std::uniform_int_distribution<int> symbol(0, SymbolCount - 1);
  for (int update = 1; update <= 32481; ++update) {
    decompress::UpdateTree(tree, static_cast<std::uint16_t>(symbol(random)));
  }
  ASSERT_EQ(tree.frequency[RootNode], 0x8000);
  ExpectWellFormed(tree);
  std::array<std::uint16_t, SymbolCount> before{};
  for (std::uint16_t slot = 0; slot < NodeCount; ++slot) {
    if (tree.child[slot] >= NodeCount) before[tree.child[slot] - NodeCount] = tree.frequency[slot];
  }
  const std::uint16_t counted = 7;
  decompress::UpdateTree(tree, counted);
  ExpectWellFormed(tree);
  for (std::uint16_t s = 0; s < SymbolCount; ++s) {
    const std::uint16_t slot = tree.parent[s + NodeCount];
    const int halved = (before[s] + 1) / 2 + (s == counted ? 1 : 0);
    EXPECT_EQ(tree.frequency[slot], halved) << "symbol " << s;
  }
}

// The rebuild as the format states it: leaves gathered and halved, then each new node inserted
// after every node of equal weight, the slots above it moving up one by one.
void RebuildByInsertion(AdaptiveTree& tree) {
  std::uint16_t next = 0;
  for (std::uint16_t slot = 0; slot < NodeCount; ++slot) {
    if (tree.child[slot] >= NodeCount) {
      tree.frequency[next] = static_cast<std::uint16_t>((tree.frequency[slot] + 1u) / 2u);
      tree.child[next] = tree.child[slot];
      ++next;
    }
  }
  for (std::uint16_t first = 0, slot = SymbolCount; slot < NodeCount; first += 2, ++slot) {
    const auto weight = static_cast<std::uint16_t>(tree.frequency[first] + tree.frequency[first + 1]);
    std::uint16_t place = static_cast<std::uint16_t>(slot - 1);
    while (tree.frequency[place] > weight) --place;
    ++place;
    for (std::uint16_t k = slot; k > place; --k) {
      tree.frequency[k] = tree.frequency[k - 1];
      tree.child[k] = tree.child[k - 1];
    }
    tree.frequency[place] = weight;
    tree.child[place] = first;
  }
}

// Every rebuild of a long skewed run, where many weights tie, lays the slots out as the
// insertion rule does.
TEST(AdaptiveTree, RebuildLaysOutTheSlotsAsTheInsertionRule) {
  AdaptiveTree tree{};
  decompress::StartTree(tree);
  std::mt19937 random(7);  // fixed seed
  int rebuilds = 0;
  for (int update = 0; update < 200000; ++update) {
    std::geometric_distribution<int> skewed(update < 100000 ? 0.3 : 0.01);
    const auto symbol = static_cast<std::uint16_t>(skewed(random) % SymbolCount);
    if (tree.frequency[RootNode] == decompress::RebuildFrequency) {
      AdaptiveTree expected = tree;
      RebuildByInsertion(expected);
      decompress::RebuildTree(tree);
      ++rebuilds;
      for (std::uint16_t slot = 0; slot < NodeCount; ++slot) {
        ASSERT_EQ(tree.frequency[slot], expected.frequency[slot]) << "rebuild " << rebuilds << ", slot " << slot;
        ASSERT_EQ(tree.child[slot], expected.child[slot]) << "rebuild " << rebuilds << ", slot " << slot;
      }
      ExpectWellFormed(tree);
    }
    decompress::UpdateTree(tree, symbol);
  }
  EXPECT_GE(rebuilds, 10);
}

// Skewed symbol statistics that change over time drive many exchanges and several rebuilds.
TEST(AdaptiveTree, StaysWellFormedThroughExchangesAndRebuilds) {
  AdaptiveTree tree{};
  decompress::StartTree(tree);
  std::mt19937 random(99);  // fixed seed
  for (int phase = 0; phase < 8; ++phase) {
    std::geometric_distribution<int> skewed(0.02 + 0.05 * phase);
    for (int update = 0; update < 20000; ++update) {
      const int s = (skewed(random) + phase * 37) % SymbolCount;
      decompress::UpdateTree(tree, static_cast<std::uint16_t>(s));
    }
    ExpectWellFormed(tree);
  }
}

// The exchange takes the end of a long run of equal weights from a hint per weight. A hint is
// only a guess: with every hint wrong before every update (pointing anywhere, at a slot of the
// run's weight but not its end, or at the run's first slot), the tree must come out exactly as
// with the hints the updates keep themselves. The young stream's long runs and a skewed one's
// rebuilds both take the search.
TEST(AdaptiveTree, WrongRunEndHintsLeaveEveryUpdateAsItWas) {
  struct Case {
    const char* what;
    std::uint16_t (*hint)(const AdaptiveTree& tree, unsigned weight, std::mt19937& random);
  };
  const Case cases[] = {
      {"anywhere", [](const AdaptiveTree&, unsigned,
                      std::mt19937& random) { return static_cast<std::uint16_t>(random() % NodeCount); }},
      {"inside the run",
       [](const AdaptiveTree& tree, unsigned weight, std::mt19937& random) {
         // a slot of that weight with another of it above
         std::vector<std::uint16_t> inside;
         for (std::uint16_t slot = 0; slot + 1 < NodeCount; ++slot) {
           if (tree.frequency[slot] % decompress::RunHints == weight &&
               tree.frequency[slot + 1] == tree.frequency[slot]) {
             inside.push_back(slot);
           }
         }
         return inside.empty() ? std::uint16_t{0} : inside[random() % inside.size()];
       }},
      {"the run's first slot",
       [](const AdaptiveTree& tree, unsigned weight, std::mt19937&) {
         for (std::uint16_t slot = 0; slot < NodeCount; ++slot) {
           if (tree.frequency[slot] % decompress::RunHints == weight) return slot;
         }
         return std::uint16_t{0};
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    AdaptiveTree kept{};
    decompress::StartTree(kept);
    AdaptiveTree misled = kept;
    std::mt19937 random(17);  // fixed seed
    for (int update = 0; update < 40000; ++update) {
      std::geometric_distribution<int> skewed(update < 20000 ? 0.01 : 0.3);
      const auto symbol = static_cast<std::uint16_t>((skewed(random) * 11) % SymbolCount);
      if (update % 7 == 0 || update < 300) {  // every update while young, then now and then
        for (unsigned weight = 0; weight < decompress::RunHints; ++weight) {
          misled.runEnds[weight] = test.hint(misled, weight, random);
        }
      }
      decompress::UpdateTree(kept, symbol);
      decompress::UpdateTree(misled, symbol);
      ASSERT_EQ(misled.frequency, kept.frequency) << "update " << update;
      ASSERT_EQ(misled.child, kept.child) << "update " << update;
      ASSERT_EQ(misled.parent, kept.parent) << "update " << update;
    }
    ExpectWellFormed(misled);
  }
}

// The decoder counts a code's slots while it walks down, marking those that equalled their
// successor, and lets FinishCountedUpdate do the rest. That must leave the tree exactly as the
// plain update does, also when an exchange moves a node off the walked path, when the climb from
// there meets the path again and exchanges on it (the flatter skew brings that about), and when
// it meets the path with the walk's counts kept at the top and a tie there is still to exchange
// (byte statistics of a binary file, a length symbol among them now and then, bring that about).
TEST(AdaptiveTree, UpdateAfterACountingWalkMatchesThePlainUpdate) {
  struct Case {
    const char* what;
    int updates;
    std::uint16_t (*symbol)(int update, std::mt19937& random);
  };
  const Case cases[] = {
      {"flat skew 0.04 and skew 0.2 in turn", 60000,
       [](int update, std::mt19937& random) {
         std::geometric_distribution<int> skewed(update % 20000 < 10000 ? 0.04 : 0.2);
         return static_cast<std::uint16_t>((skewed(random) * 13) % SymbolCount);
       }},
      {"flat skew 0.005 and skew 0.2 in turn", 60000,
       [](int update, std::mt19937& random) {
         std::geometric_distribution<int> skewed(update % 20000 < 10000 ? 0.005 : 0.2);
         return static_cast<std::uint16_t>((skewed(random) * 13) % SymbolCount);
       }},
      {"bytes of a binary sample, every seventh a length", 60000,
       [](int update, std::mt19937&) {
         static const pack_test::Bytes bytes = pack_test::SampleBinary(60000);
         const std::uint8_t byte = bytes[static_cast<std::size_t>(update)];
         return static_cast<std::uint16_t>(update % 7 == 0 ? decompress::FirstLengthSymbol + byte % 30 : byte);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    AdaptiveTree plain{};
    decompress::StartTree(plain);
    std::mt19937 random(5);  // fixed seed
    int finished = 0;
    for (int update = 0; update < test.updates; ++update) {
      const std::uint16_t symbol = test.symbol(update, random);
      AdaptiveTree walked = plain;
      decompress::UpdateTree(plain, symbol);
      if (walked.frequency[RootNode] == decompress::RebuildFrequency) continue;  // rebuilds first
      std::vector<std::uint16_t> path;
      for (std::uint16_t slot = walked.parent[symbol + NodeCount]; slot != RootNode; slot = walked.parent[slot]) {
        path.insert(path.begin(), slot);
      }
      ASSERT_LE(path.size(), 64u);
      std::uint64_t tied = 0;
      for (const std::uint16_t slot : path) {
        tied = tied * 2 + (walked.frequency[slot] >= walked.frequency[slot + 1] ? 1 : 0);
        ++walked.frequency[slot];
      }
      if (tied == 0) {
        ++walked.frequency[RootNode];
      } else {
        decompress::FinishCountedUpdate(walked, path.data(), tied, static_cast<int>(path.size()));
        ++finished;
      }
      for (std::uint16_t slot = 0; slot < NodeCount; ++slot) {
        ASSERT_EQ(walked.frequency[slot], plain.frequency[slot]) << "update " << update << ", slot " << slot;
        ASSERT_EQ(walked.child[slot], plain.child[slot]) << "update " << update << ", slot " << slot;
      }
      for (std::uint16_t entry = 0; entry < NodeCount + SymbolCount; ++entry) {
        ASSERT_EQ(walked.parent[entry], plain.parent[entry]) << "update " << update << ", entry " << entry;
      }
    }
    EXPECT_GT(finished, 5000);  // the run took the counted update often enough
  }
}

// The decoder's prefix table must agree with a fresh walk of the tree whenever it is refreshed:
// an exchange under a slot on its paths has to mark the entries through that slot.
TEST(AdaptiveTree, PrefixTableFollowsTheTreeThroughExchangesAndRebuilds) {
  AdaptiveTree tree{};
  decompress::StartTree(tree);
  std::mt19937 random(21);  // fixed seed
  std::geometric_distribution<int> skewed(0.05);
  for (int update = 0; update < 80000; ++update) {
    decompress::UpdateTree(tree, static_cast<std::uint16_t>((skewed(random) * 7) % SymbolCount));
    if (update % 13 != 0) continue;
    decompress::RefreshPrefixTable(tree);
    ASSERT_TRUE(decompress::PrefixTableCurrent(tree));
    for (unsigned index = 0; index < decompress::PrefixCount; ++index) {
      std::uint16_t node = tree.child[RootNode];
      int steps = 0;
      while (steps < decompress::PrefixBits && node < NodeCount) {
        const auto slot = static_cast<std::uint16_t>(node + ((index >> (decompress::PrefixBits - 1 - steps)) & 1));
        ASSERT_EQ(tree.prefix.slots[index][static_cast<std::size_t>(steps)], slot)
            << "update " << update << ", entry " << index;
        node = tree.child[slot];
        ++steps;
      }
      ASSERT_EQ(tree.prefix.node[index], node) << "update " << update << ", entry " << index;
      ASSERT_EQ(tree.prefix.steps[index], steps) << "update " << update << ", entry " << index;
    }
  }
}

TEST(PositionCode, TablesCoverEveryIndexWithTheCodeOfItsUpperBits) {
  struct Known {
    unsigned upper, length, code;
  };
  const Known known[] = {{0, 3, 0b000},      {1, 4, 0b0010},      {3, 4, 0b0100},     {4, 5, 0b01010},
                         {11, 5, 0b10001},   {12, 6, 0b100100},   {23, 6, 0b101111},  {24, 7, 0b1100000},
                         {47, 7, 0b1110111}, {48, 8, 0b11110000}, {63, 8, 0b11111111}};
  const auto& tables = decompress::Positions;
  for (const Known& k : known) {
    SCOPED_TRACE(testing::Message() << "u " << k.upper);
    EXPECT_EQ(tables.code[k.upper], k.code);
    EXPECT_EQ(decompress::UpperCodeLength(static_cast<std::uint8_t>(k.upper)), k.length);
    const unsigned first = k.code << (8 - k.length);
    for (unsigned index = first; index < first + (1u << (8 - k.length)); ++index) {
      EXPECT_EQ(tables.upperBits[index], k.upper);
      EXPECT_EQ(tables.codeLength[index], k.length);
    }
  }
  for (unsigned index = 0; index < 256; ++index) {
    const unsigned upper = tables.upperBits[index];
    const unsigned length = tables.codeLength[index];
    EXPECT_EQ(index >> (8 - length), tables.code[upper]) << "index " << index;
  }
}

}  // namespace
