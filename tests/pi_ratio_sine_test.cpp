// The integer sine against the real-valued formulas, evaluated in IEEE double
// precision with the C library's sin and cos, over every input the effects
// can meet: all 256 palette counters and every weight of every profile.
#include "effects/pi_ratio_sine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "effects/background.h"
#include "effects/palette.h"
#include "test_support.h"

namespace morvik {
namespace {

using test_support::GraphicsMachine;

constexpr double kPi = 3.14159265358979323846;

// The formulas in the order the effects state them.
long RealGradientComponent(int counter) {
  return std::lround(std::fabs(std::sin((counter * kPi) / 255) * 63));
}

long RealProfileWeight(int k1, int k2, int variant, int t, int divisor) {
  const bool k2_cosine = variant == 1 || variant == 2, k1_cosine = variant >= 2;
  const double a_angle = static_cast<uint16_t>(k2 * t) * kPi / divisor;
  const double b_angle = static_cast<uint16_t>(k1 * t) * kPi / divisor;
  const double a = k2_cosine ? std::cos(a_angle) : std::sin(a_angle);
  const double b = k1_cosine ? std::cos(b_angle) : std::sin(b_angle);
  return std::lround(std::fabs((b * a) * 255));
}

TEST(PiRatioSine, EveryGradientComponentEqualsTheRealFormula) {
  int equal = 0;
  for (int counter = 0; counter <= 255; ++counter) {
    const long expected = RealGradientComponent(counter);
    const uint8_t component =
        RoundScaledMagnitude(SineOfPiRatio(static_cast<uint16_t>(counter), 255), 63);
    EXPECT_EQ(component, expected) << "counter " << counter;
    equal += component == expected;
  }
  // And the palette as built: red halved, blue whole.
  GraphicsMachine machine;
  BuildGradientPalette();
  for (int entry = 0; entry <= 255; ++entry) {
    EXPECT_EQ(machine.pc->dac()[entry].red, RealGradientComponent((entry + 16) % 256) / 2) << entry;
    EXPECT_EQ(machine.pc->dac()[entry].blue, RealGradientComponent((entry + 1) % 256)) << entry;
  }
  std::printf("palette counters: %d of 256 equal\n", equal);
}

TEST(PiRatioSine, EveryProfileWeightEqualsTheRealFormula) {
  int equal = 0, total = 0;
  for (const auto& [entries, divisor] : {std::pair{320, 319}, std::pair{200, 199}}) {
    for (int k1 = 1; k1 <= 2; ++k1) {
      for (int k2 = 2; k2 <= 3; ++k2) {
        for (int variant = 0; variant < 4; ++variant) {
          GraphicsMachine machine({static_cast<uint16_t>(k1 - 1), static_cast<uint16_t>(k2 - 2),
                                   static_cast<uint16_t>(variant)});
          const AxisProfile profile =
              BuildAxisProfile(static_cast<uint16_t>(entries), static_cast<uint16_t>(divisor));
          for (int t = 0; t < entries; ++t) {
            const long expected = RealProfileWeight(k1, k2, variant, t, divisor);
            EXPECT_EQ(profile.weights[t], expected) << entries << " entries, k1 " << k1 << ", k2 "
                                                    << k2 << ", variant " << variant << ", t " << t;
            equal += profile.weights[t] == expected;
            ++total;
          }
        }
      }
    }
  }
  EXPECT_EQ(total, 8320);
  std::printf("profile weights: %d of %d equal\n", equal, total);
}

// Every angle the effects use, sign included, within the promised 2e-8.
TEST(PiRatioSine, SineAndCosineOfEveryAngleUsed) {
  double worst = 0;
  for (const int denominator : {255, 319, 199}) {
    for (int numerator = 0; numerator <= 3 * denominator; ++numerator) {
      const double angle = numerator * kPi / denominator;
      const uint16_t n = static_cast<uint16_t>(numerator), d = static_cast<uint16_t>(denominator);
      const double sine = SineOfPiRatio(n, d) / double{kFractionOne};
      const double cosine = CosineOfPiRatio(n, d) / double{kFractionOne};
      worst =
          std::max({worst, std::fabs(sine - std::sin(angle)), std::fabs(cosine - std::cos(angle))});
      ASSERT_NEAR(sine, std::sin(angle), 2e-8) << numerator << " pi / " << denominator;
      ASSERT_NEAR(cosine, std::cos(angle), 2e-8) << numerator << " pi / " << denominator;
    }
  }
  std::printf("largest error of sine and cosine: %.2g\n", worst);
}

}  // namespace
}  // namespace morvik
