#include "effects/pi_ratio_sine.h"

// Only 32-bit operations, and products whose high half is kept: a 386 does
// each in one instruction, and nothing calls a 64-bit division routine.
namespace {

uint32_t MultiplyHigh(uint32_t a, uint32_t b) {
  return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 32);
}

uint32_t Magnitude(Fraction x) {
  return x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
}

Fraction WithSign(uint32_t magnitude, bool negative) {
  const Fraction value = static_cast<Fraction>(magnitude);
  return negative ? -value : value;
}

// sin(π f) = f × (c1 − f²(c3 − f²(c5 − f²(c7 − f² c9)))) for 0 ≤ f ≤ 1/2: an
// odd polynomial of degree 9 fitted to the sine at Chebyshev nodes; with the
// truncations below it stays within 8e-9 of the sine. The coefficients have
// 29 fraction bits; every bracket stays positive, so all of it is unsigned.
constexpr uint32_t kSineC1 = 1686629706;  // 3.14159264…
constexpr uint32_t kSineC3 = 2774393222;  // 5.16771007…
constexpr uint32_t kSineC5 = 1369062372;  // 2.55007738…
constexpr uint32_t kSineC7 = 321204719;   // 0.59829041…
constexpr uint32_t kSineC9 = 41691200;    // 0.07765591…

}  // namespace

Fraction SineOfPiRatio(uint16_t numerator, uint16_t denominator) {
  // sin((w + r/d) π) = ±sin(r π / d), negative for odd w; and
  // sin(π − x) = sin(x) folds r/d onto the quarter wave up to 1/2.
  const uint32_t half_turns = static_cast<uint32_t>(numerator / denominator);
  uint32_t rest = static_cast<uint32_t>(numerator % denominator);
  if (2 * rest > denominator) rest = denominator - rest;
  // f = rest / denominator with 32 fraction bits, by long division in two
  // 16-bit steps, each of which fits 32 bits.
  const uint32_t upper = (rest << 16) / denominator;
  const uint32_t lower = (((rest << 16) % denominator) << 16) / denominator;
  const uint32_t f = upper << 16 | lower;
  const uint32_t f_squared = MultiplyHigh(f, f);
  uint32_t series = kSineC9;
  series = kSineC7 - MultiplyHigh(series, f_squared);
  series = kSineC5 - MultiplyHigh(series, f_squared);
  series = kSineC3 - MultiplyHigh(series, f_squared);
  series = kSineC1 - MultiplyHigh(series, f_squared);
  const uint32_t sine = MultiplyHigh(f, series) << 1;  // 29 fraction bits to 30
  return WithSign(sine, (half_turns & 1) != 0);
}

Fraction CosineOfPiRatio(uint16_t numerator, uint16_t denominator) {
  // cos(n π / d) = sin((2n + d) π / 2d).
  return SineOfPiRatio(static_cast<uint16_t>(2 * numerator + denominator),
                       static_cast<uint16_t>(2 * denominator));
}

Fraction MultiplyFractions(Fraction a, Fraction b) {
  // Magnitudes up to 1 with 31 fraction bits still fit; the product has 30.
  const uint32_t product = MultiplyHigh(Magnitude(a) << 1, Magnitude(b) << 1);
  return WithSign(product, (a < 0) != (b < 0));
}

uint8_t RoundScaledMagnitude(Fraction x, uint8_t scale) {
  // |x| × scale with 22 fraction bits, then plus a half and truncated.
  const uint32_t scaled = MultiplyHigh(Magnitude(x), static_cast<uint32_t>(scale) << 24);
  return static_cast<uint8_t>((scaled + (uint32_t{1} << 21)) >> 22);
}
