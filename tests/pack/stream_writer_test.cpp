// tests/pack/stream_writer_test.cpp: the writer counts each symbol into its own copy of the
// adaptive tree while it reads the code off it; that tree must stay the decoder's tree exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "decompress/adaptive_tree.h"
#include "pack/stream_writer.h"

namespace {

using decompress::NodeCount;
using decompress::SymbolCount;

// The slots, children and parent links of both trees (the decoder's prefix table aside).
void ExpectSameTree(const decompress::AdaptiveTree& written, const decompress::AdaptiveTree& counted) {
  EXPECT_TRUE(std::equal(written.frequency.begin(), written.frequency.begin() + NodeCount, counted.frequency.begin()));
  EXPECT_TRUE(written.child == counted.child);
  EXPECT_TRUE(
      std::equal(written.parent.begin(), written.parent.begin() + NodeCount + SymbolCount, counted.parent.begin()));
}

TEST(PutSymbol, CountsLikeTheDecodersUpdateThroughRebuilds) {
  struct Case {
    const char* what;
    double skew;  // 0: uniform symbols (long runs of equal weights); larger: fewer, hotter symbols
  };
  const Case cases[] = {{"uniform", 0.0}, {"skewed", 0.05}, {"steep", 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> weights(SymbolCount);
    for (unsigned s = 0; s < SymbolCount; ++s) weights[s] = 1.0 / (1.0 + c.skew * s * s);
    std::mt19937 random(11);
    std::discrete_distribution<unsigned> symbol(weights.begin(), weights.end());
    std::vector<unsigned> order(SymbolCount);  // hot symbols spread over the whole alphabet
    for (unsigned s = 0; s < SymbolCount; ++s) order[s] = (s * 131) % SymbolCount;
    pack::StreamWriter writer;
    pack::StartWriter(writer);
    decompress::AdaptiveTree tree;
    decompress::StartTree(tree);
    // Past two rebuilds (one every 32768 counts or so).
    for (int k = 0; k < 70000; ++k) {
      const auto s = static_cast<std::uint16_t>(order[symbol(random)]);
      pack::PutSymbol(writer, s);
      decompress::UpdateTree(tree, s);
      if (k % 5000 == 0 || k == 69999) {
        ExpectSameTree(writer.tree, tree);
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
