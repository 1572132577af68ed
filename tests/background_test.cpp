/*
 * Checks the weight profiles of the two screen axes and the interference picture made from their
 * products. The profile and picture tests script a virtual machine with draws, three for the
 * horizontal axis and then three for the vertical, so the machine must exist before the code under
 * test runs. Profile builds one axis on a machine of its own and copies the weights out. The
 * full-screen test joins both halves: it passes separately built profiles through
 * InterferencePixel and compares the result with each drawn pixel.
 */
#include "effects/background.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "test_support.h"

namespace morvik {
namespace {

using test_support::GraphicsMachine;

// divisor is the index of the last entry, one less than entries, so entry i mirrors entry divisor
// - i: 159 and 160 form the middle pair of the horizontal axis.
struct Axis {
  uint16_t entries, divisor;
};
constexpr Axis kHorizontal{320, 319}, kVertical{200, 199};

// k1 is 1 or 2, k2 is 2 or 3 and variant is 0 to 3, while draws count from 0: k1 = 2, k2 = 3
// becomes the draws 1, 1. The weights are copied out because profile is local.
std::vector<uint8_t> Profile(Axis axis, int k1, int k2, int variant) {
  GraphicsMachine machine({static_cast<uint16_t>(k1 - 1), static_cast<uint16_t>(k2 - 2),
                           static_cast<uint16_t>(variant)});
  const AxisProfile profile = BuildAxisProfile(axis.entries, axis.divisor);
  return {profile.weights, profile.weights + axis.entries};
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& profile, size_t first, size_t count) {
  return {profile.begin() + first, profile.begin() + first + count};
}

// The profile must not be empty, since max_element would then return end(), which cannot be
// dereferenced. Ties are all reported, in ascending order.
std::vector<size_t> PositionsOfMaximum(const std::vector<uint8_t>& profile) {
  const uint8_t maximum = *std::max_element(profile.begin(), profile.end());
  std::vector<size_t> positions;
  for (size_t i = 0; i < profile.size(); ++i) {
    if (profile[i] == maximum) positions.push_back(i);
  }
  return positions;
}

TEST(AxisProfile, EndsAreZeroOrFullAndEveryProfileIsSymmetric) {
  for (Axis axis : {kHorizontal, kVertical}) {
    for (int k1 = 1; k1 <= 2; ++k1) {
      for (int k2 = 2; k2 <= 3; ++k2) {
        for (int variant = 0; variant < 4; ++variant) {
          SCOPED_TRACE(::testing::Message() << axis.entries << " entries, k1 " << k1 << ", k2 "
                                            << k2 << ", variant " << variant);
          const std::vector<uint8_t> profile = Profile(axis, k1, k2, variant);
          // Variant 2 is the one that starts and ends at full weight; 0, 1 and 3 are zero at both
          // ends.
          const uint8_t end = variant == 2 ? 255 : 0;
          EXPECT_EQ(profile.front(), end);
          EXPECT_EQ(profile.back(), end);
          EXPECT_TRUE(std::equal(profile.begin(), profile.end(), profile.rbegin()));
        }
      }
    }
  }
}

TEST(AxisProfile, TellingValues) {
  const std::vector<uint8_t> cosines = Profile(kHorizontal, 1, 2, 2);
  EXPECT_EQ(Slice(cosines, 0, 6), (std::vector<uint8_t>{255, 255, 255, 254, 254, 253}));
  EXPECT_EQ(cosines[159], 1);
  EXPECT_EQ(cosines[160], 1);
  EXPECT_EQ(Slice(cosines, 317, 3), (std::vector<uint8_t>{255, 255, 255}));

  const std::vector<uint8_t> sines = Profile(kHorizontal, 1, 2, 0);
  EXPECT_EQ(Slice(sines, 0, 8), (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(*std::max_element(sines.begin(), sines.end()), 196);
  std::vector<size_t> expected_maxima;
  // The two plateaus mirror each other: 319 - 94 = 225 and 319 - 100 = 219.
  for (size_t i = 94; i <= 100; ++i) expected_maxima.push_back(i);
  for (size_t i = 219; i <= 225; ++i) expected_maxima.push_back(i);
  EXPECT_EQ(PositionsOfMaximum(sines), expected_maxima);

  const std::vector<uint8_t> mixed = Profile(kVertical, 2, 2, 1);
  EXPECT_EQ(Slice(mixed, 0, 8), (std::vector<uint8_t>{0, 8, 16, 24, 32, 40, 47, 55}));
  EXPECT_EQ(*std::max_element(mixed.begin(), mixed.end()), 127);
  EXPECT_EQ(Profile(kVertical, 2, 2, 3), mixed);
}

TEST(AxisProfile, RoundsTheNearestHalvesTheRightWay) {
  const std::vector<uint8_t> vertical = Profile(kVertical, 1, 2, 0);
  // The exact value lies 0.00005 below a half, so a slightly less precise calculation would round
  // up to 75. Entry 109 is the mirror, 199 - 90.
  EXPECT_EQ(vertical[90], 74);  // 74.49995...
  EXPECT_EQ(vertical[109], 74);
  const std::vector<uint8_t> horizontal = Profile(kHorizontal, 2, 3, 2);
  EXPECT_EQ(horizontal[139], 133);  // 133.49983...
  EXPECT_EQ(horizontal[180], 133);
}

TEST(AxisProfile, EachAxisHasFifteenDistinctProfiles) {
  for (Axis axis : {kHorizontal, kVertical}) {
    std::set<std::vector<uint8_t>> distinct;
    for (int k1 = 1; k1 <= 2; ++k1) {
      for (int k2 = 2; k2 <= 3; ++k2) {
        for (int variant = 0; variant < 4; ++variant)
          distinct.insert(Profile(axis, k1, k2, variant));
      }
    }
    // There are 2 x 2 x 4 = 16 combinations, but variants 1 and 3 coincide when k1 and k2 are both
    // 2.
    EXPECT_EQ(distinct.size(), 15u) << axis.entries;
  }
}

TEST(InterferencePixel, ReadsTheProductAsSigned) {
  struct Case {
    uint8_t column_weight, row_weight, pixel;
  };
  // The expected pixels follow from a 16-bit signed product, divided by 255 towards zero, plus
  // one. 128 x 255 = 32640 gives 128 + 1 = 129. 129 x 255 = 32895 reads as -32641, giving -128 + 1
  // = -127, which is 129 again as a byte.
  const Case kCases[] = {{0, 0, 1},       {1, 254, 1},     {1, 255, 2},
                         {128, 255, 129}, {129, 255, 129}, {196, 255, 196},
                         {254, 255, 254}, {255, 255, 255}, {5, 255, 6}};
  for (const Case& c : kCases) {
    EXPECT_EQ(InterferencePixel(c.column_weight, c.row_weight), c.pixel)
        << int{c.column_weight} << " x " << int{c.row_weight};
  }
}

TEST(InterferenceBackground, ExampleDrawsGiveThePixelsAndDrawOrder) {
  GraphicsMachine machine({0, 0, 3, 0, 0, 2});
  DrawInterferenceBackground();
  // The vertical draws 0, 0, 2 give the top row the weight 255, so these pixels show the
  // horizontal weights 0, 5 and 196.
  EXPECT_EQ(machine.Pixel(0, 0), 1);
  EXPECT_EQ(machine.Pixel(1, 0), 6);
  EXPECT_EQ(machine.Pixel(60, 0), 196);
  EXPECT_EQ(machine.pc->draws(), (std::vector<uint16_t>{0, 0, 3, 0, 0, 2}));
}

// Half the screen is copied from its mirror pixels, not computed: every pixel
// must still be its own column's and row's weights through InterferencePixel.
TEST(InterferenceBackground, EveryPixelOnceAndTheProductOfItsWeights) {
  // Every horizontal profile with the vertical all-cosine one and the reverse.
  for (uint16_t k1 = 0; k1 < 2; ++k1) {
    for (uint16_t k2 = 0; k2 < 2; ++k2) {
      for (uint16_t variant = 0; variant < 4; ++variant) {
        for (bool horizontal_varies : {true, false}) {
          std::vector<uint16_t> draws = {k1, k2, variant, 0, 0, 2};
          if (!horizontal_varies) draws = {0, 0, 2, k1, k2, variant};
          SCOPED_TRACE(::testing::PrintToString(draws));
          // Adding 1 and 2 cancels what Profile subtracts, so both profiles come from the same
          // draws as the picture.
          const std::vector<uint8_t> horizontal =
              Profile(kHorizontal, draws[0] + 1, draws[1] + 2, draws[2]);
          const std::vector<uint8_t> vertical =
              Profile(kVertical, draws[3] + 1, draws[4] + 2, draws[5]);
          GraphicsMachine machine(draws);
          DrawInterferenceBackground();
          for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
              const uint16_t offset = static_cast<uint16_t>(y * kScreenWidth + x);
              ASSERT_EQ(machine.pc->frame_buffer_writes(offset), 1);
              // The largest product, 65025, reads as -511 and gives -2 + 1, so the quotient -1
              // that would make a pixel 0 cannot occur.
              ASSERT_GE(machine.Pixel(x, y), 1);
              ASSERT_EQ(machine.Pixel(x, y), InterferencePixel(horizontal[x], vertical[y]))
                  << x << "," << y;
            }
          }
        }
      }
    }
  }
}

TEST(InterferenceBackground, ZeroWeightsGiveOneAndFullCornersGive255) {
  for (uint16_t variant : {0, 1, 3}) {
    GraphicsMachine machine({1, 1, variant, 0, 0, 2});
    DrawInterferenceBackground();
    for (int y = 0; y < kScreenHeight; ++y) {
      ASSERT_EQ(machine.Pixel(0, y), 1);
      ASSERT_EQ(machine.Pixel(319, y), 1);
    }
  }
  GraphicsMachine machine({0, 1, 2, 1, 0, 2});
  DrawInterferenceBackground();
  for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 199}, {319, 199}}) {
    EXPECT_EQ(machine.Pixel(x, y), 255) << x << "," << y;
  }
}

}  // namespace
}  // namespace morvik
