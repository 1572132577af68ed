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
  const uint16_t count = entries <= sizeof profile.weights ? entries : sizeof profile.weights;
  // Every profile is mirror-symmetric, entry t equal to entry count - 1 - t:
  // the first half is computed and each weight also written to its mirror.
  for (uint16_t t = 0; 2 * t < count; ++t) {
    const Fraction a = WaveTerm(variant.k2_term, k2, t, divisor);
    const Fraction b = WaveTerm(variant.k1_term, k1, t, divisor);
    // Round(|(b × a) × 255|).
    const uint8_t weight = RoundScaledMagnitude(MultiplyFractions(b, a), 255);
    profile.weights[t] = weight;
    profile.weights[count - 1 - t] = weight;
  }
  return profile;
}

namespace {

// Both profiles are mirror-symmetric, so only the upper half of each left
// column is computed; the rest of the screen copies its mirror pixel, which
// is already drawn. The pixels are still written once each, column by
// column from the left, each column from the top.
void DrawLeftColumn(uint16_t column, uint8_t column_weight, const AxisProfile& vertical) {
  uint16_t offset = column;
  for (uint8_t row = 0; row < kScreenHeight / 2; ++row) {
    WriteFrameBuffer(offset, InterferencePixel(column_weight, vertical.weights[row]));
    offset = static_cast<uint16_t>(offset + kScreenWidth);
  }
  uint16_t mirror = static_cast<uint16_t>(offset - kScreenWidth);
  do {
    WriteFrameBuffer(offset, ReadFrameBuffer(mirror));
    offset = static_cast<uint16_t>(offset + kScreenWidth);
    mirror = static_cast<uint16_t>(mirror - kScreenWidth);
  } while (offset < kFrameBufferSize);
}

void CopyMirrorColumn(uint16_t column) {
  uint16_t mirror = static_cast<uint16_t>(kScreenWidth - 1 - column);
  for (uint16_t offset = column; offset < kFrameBufferSize;
       offset = static_cast<uint16_t>(offset + kScreenWidth)) {
    WriteFrameBuffer(offset, ReadFrameBuffer(mirror));
    mirror = static_cast<uint16_t>(mirror + kScreenWidth);
  }
}

}  // namespace

void DrawInterferenceBackground() {
  SeedRandomFromClock();
  const AxisProfile horizontal = BuildAxisProfile(kScreenWidth, kScreenWidth - 1);
  const AxisProfile vertical = BuildAxisProfile(kScreenHeight, kScreenHeight - 1);
  uint16_t column = 0;
  for (; column < kScreenWidth / 2; ++column) {
    DrawLeftColumn(column, horizontal.weights[column], vertical);
  }
  for (; column < kScreenWidth; ++column) CopyMirrorColumn(column);
}
