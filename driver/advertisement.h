// The advertisement: from the start of the process to its end.
#ifndef MORVIK_DRIVER_ADVERTISEMENT_H
#define MORVIK_DRIVER_ADVERTISEMENT_H

#include <stdint.h>

#include "machine/display_text.h"

struct TextPlacement {
  DisplayText text;
  uint16_t x;
  uint8_t y;
  uint8_t horizontal_scale;
  uint8_t vertical_scale;
};

enum : uint8_t { kAdvertisementTextCount = 4 };

extern const TextPlacement AdvertisementTexts[kAdvertisementTextCount];
extern const DisplayText CreditText;

[[noreturn]] void RunAdvertisement();

#endif
