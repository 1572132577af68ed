#include "effects/palette.h"

#include "effects/pi_ratio_sine.h"
#include "machine/machine.h"

namespace {

struct GradientChannel {
  uint8_t counter_start;
  uint8_t step;
  uint8_t divisor;
};

// Red, green, blue.
constexpr GradientChannel kGradientChannels[3] = {{15, 1, 2}, {0, 0, 1}, {0, 1, 1}};

// Round(63 × |sin(counter × π / 255)|), then the channel's divisor.
uint8_t GradientComponent(uint8_t counter, uint8_t divisor) {
  return static_cast<uint8_t>(RoundScaledMagnitude(SineOfPiRatio(counter, 255), 63) / divisor);
}

}  // namespace

void BuildGradientPalette() {
  uint8_t counters[3];
  for (uint8_t channel = 0; channel < 3; ++channel) {
    counters[channel] = kGradientChannels[channel].counter_start;
  }
  OutPort(kDacWriteIndexPort, 0);
  uint8_t entry = 0;
  do {
    for (uint8_t channel = 0; channel < 3; ++channel) {
      // Stepped before output, so entry 0 uses counters 16, 0 and 1 and becomes (6, 0, 1).
      counters[channel] = static_cast<uint8_t>(counters[channel] + kGradientChannels[channel].step);
    }
    for (uint8_t channel = 0; channel < 3; ++channel) {
      OutPort(kDacDataPort,
              GradientComponent(counters[channel], kGradientChannels[channel].divisor));
    }
  } while (entry++ != 255);
}

void RotatePalette() {
  // Entry 0 first, then 255 down to 1: each step copies entry n into n + 1.
  // Counted in 16 bits from 256 down, n its low byte: the count's own
  // decrement ends the loop.
  for (uint16_t count = 256; count != 0; --count) {
    const uint8_t n = static_cast<uint8_t>(count);
    OutPort(kDacReadIndexPort, n);
    PaletteEntry held;
    held.red = InPort(kDacDataPort);
    held.green = InPort(kDacDataPort);
    held.blue = InPort(kDacDataPort);
    OutPort(kDacWriteIndexPort, static_cast<uint8_t>(n + 1));
    OutPort(kDacDataPort, held.red);
    OutPort(kDacDataPort, held.green);
    OutPort(kDacDataPort, held.blue);
  }
}
