// The interference background: the product of a random horizontal and a
// random vertical sine/cosine profile, scaled to palette indices 1 to 255.
#ifndef MORVIK_EFFECTS_BACKGROUND_H
#define MORVIK_EFFECTS_BACKGROUND_H

#include <stdint.h>

// Weights 0 to 255; a horizontal profile uses all 320, a vertical one 200.
struct AxisProfile {
  uint8_t weights[320];
};

AxisProfile BuildAxisProfile(uint16_t entries, uint16_t divisor);
void DrawInterferenceBackground();

// The pixel for a column weight and a row weight. The product is read as a
// 16-bit signed number, so products from 32768 up count down from 256.
inline uint8_t InterferencePixel(uint8_t column_weight, uint8_t row_weight) {
  const uint16_t product = static_cast<uint16_t>(column_weight * row_weight);
  const int16_t signed_product = static_cast<int16_t>(product);
  const int16_t quotient = static_cast<int16_t>(signed_product / 255);
  return static_cast<uint8_t>(quotient + 1);
}

#endif
