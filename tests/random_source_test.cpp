#include "platforms/random_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"
#include "test_support.h"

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

TEST(RandomSource, LargeBoundsFavourNoValues) {
  // 16 random bits modulo 40000 would give 0 to 25535 twice the chances of
  // 25536 to 39999: 61% of draws would fall below 20000, and 78% below 25536.
  uint32_t state = RandomSeedFromTime({21, 30, 0, 0});
  constexpr int kDraws = 100000;
  int below_half = 0, below_25536 = 0;
  for (int i = 0; i < kDraws; ++i) {
    const uint16_t draw = RandomBelowFromState(&state, 40000);
    below_half += draw < 20000;
    below_25536 += draw < 25536;
  }
  EXPECT_NEAR(below_half / double{kDraws}, 0.5, 0.01);
  EXPECT_NEAR(below_25536 / double{kDraws}, 25536 / 40000.0, 0.01);
}

// Sixteen draws below 4 on a virtual PC whose clock starts at time, seeded
// as the background seeds it.
std::vector<uint16_t> DrawsAt(DosTime time) {
  VirtualPc::Options options;
  options.start_time = time;
  VirtualPc pc(options);
  MachineBinding binding(pc);
  SeedRandomFromClock();
  std::vector<uint16_t> draws;
  for (int i = 0; i < 16; ++i) draws.push_back(RandomBelow(4));
  return draws;
}

TEST(RandomSource, EachStartTimeGivesItsOwnDraws) {
  EXPECT_EQ(DrawsAt({8, 0, 0, 0}), DrawsAt({8, 0, 0, 0}));
  EXPECT_NE(DrawsAt({8, 0, 0, 0}), DrawsAt({8, 0, 0, 1})) << "a hundredth apart";
  EXPECT_NE(DrawsAt({8, 0, 0, 0}), DrawsAt({20, 0, 0, 0})) << "twelve hours apart";
  EXPECT_NE(DrawsAt({8, 0, 0, 0}), DrawsAt({8, 0, 1, 0})) << "a second apart";
}

TEST(RandomSource, NeighbouringSeedsGiveDifferentDraws) {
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
