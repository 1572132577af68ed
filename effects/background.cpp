#include "effects/background.h"

#include "effects/pi_ratio_sine.h"
#include "machine/machine.h"

namespace {

enum Wave : uint8_t { kSine, kCosine };

struct ProfileVariant {
  Wave k2_term;
  Wave k1_term;
};

constexpr ProfileVariant kProfileVariants[4] = {
    {kSine, kSine}, {kCosine, kSine}, {kCosine, kCosine}, {kSine, kCosine}};

// The wave at the angle multiplier × entry × π / divisor.
Fraction WaveTerm(Wave wave, uint8_t multiplier, uint16_t entry, uint16_t divisor) {
  const uint16_t steps = static_cast<uint16_t>(multiplier * entry);
  return wave == kSine ? SineOfPiRatio(steps, divisor) : CosineOfPiRatio(steps, divisor);
}

}  // namespace

AxisProfile BuildAxisProfile(uint16_t entries, uint16_t divisor) {
  const uint8_t k1 = static_cast<uint8_t>(RandomBelow(2) + 1);
  const uint8_t k2 = static_cast<uint8_t>(RandomBelow(2) + 2);
  const ProfileVariant variant = kProfileVariants[RandomBelow(4)];
  AxisProfile profile;
  const uint16_t last = entries <= sizeof profile.weights ? entries : sizeof profile.weights;
  for (uint16_t t = 0; t < last; ++t) {
    const Fraction a = WaveTerm(variant.k2_term, k2, t, divisor);
    const Fraction b = WaveTerm(variant.k1_term, k1, t, divisor);
    // Round(|(b × a) × 255|).
    profile.weights[t] = RoundScaledMagnitude(MultiplyFractions(b, a), 255);
  }
  return profile;
}

void DrawInterferenceBackground() {
  SeedRandomFromClock();
  const AxisProfile horizontal = BuildAxisProfile(kScreenWidth, kScreenWidth - 1);
  const AxisProfile vertical = BuildAxisProfile(kScreenHeight, kScreenHeight - 1);
  for (uint16_t column = 0; column < kScreenWidth; ++column) {
    for (uint16_t row = 0; row < kScreenHeight; ++row) {
      WriteFrameBuffer(static_cast<uint16_t>(row * kScreenWidth + column),
                       InterferencePixel(horizontal.weights[column], vertical.weights[row]));
    }
  }
}
