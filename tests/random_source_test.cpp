#include "platforms/random_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvik {
namespace {

TEST(RandomSource, DrawsStayBelowTheBoundAndAreEvenlySpread) {
  uint32_t state = RandomSeedFromTime({21, 30, 0, 0});
  for (uint16_t n : {1, 2, 3, 4, 7, 1000, 40000, 65535}) {
    std::vector<int> counts(n <= 7 ? n : 0);
    for (int i = 0; i < 70000; ++i) {
      const uint16_t draw = RandomBelowFromState(&state, n);
      ASSERT_LT(draw, n);
      if (!counts.empty()) ++counts[draw];
    }
    // 70000 draws: each of n values within 5% of its share.
    for (int count : counts) EXPECT_NEAR(count, 70000.0 / n, 70000.0 / n * 0.05) << "n = " << n;
  }
  EXPECT_EQ(RandomBelowFromState(&state, 0), 0) << "no range to draw from";
}

TEST(RandomSource, NeighbouringTimesGiveDifferentDraws) {
  std::vector<std::vector<uint16_t>> sequences;
  for (uint8_t hundredths : {0, 1, 2}) {
    uint32_t state = RandomSeedFromTime({8, 0, 0, hundredths});
    std::vector<uint16_t> draws;
    for (int i = 0; i < 16; ++i) draws.push_back(RandomBelowFromState(&state, 4));
    sequences.push_back(draws);
  }
  EXPECT_NE(sequences[0], sequences[1]);
  EXPECT_NE(sequences[1], sequences[2]);
}

}  // namespace
}  // namespace morvik
