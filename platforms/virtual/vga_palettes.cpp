#include "platforms/virtual/vga_palettes.h"

namespace morvik {
namespace {

// EGA colour bits: blue, green, red at two thirds, then at one third.
Rgb6 EgaColour(int bits) {
  auto channel = [bits](int high_bit, int low_bit) {
    return static_cast<uint8_t>(42 * ((bits >> high_bit) & 1) + 21 * ((bits >> low_bit) & 1));
  };
  return {channel(2, 5), channel(1, 4), channel(0, 3)};
}

// The 24-hue ring between a low and a high level: blue to magenta to red to
// yellow to green to cyan and back towards blue.
void FillHueRing(DacTable& dac, int first, const std::array<uint8_t, 5>& ramp) {
  const uint8_t low = ramp[0], high = ramp[4];
  for (int step = 0; step < 4; ++step) {
    const uint8_t up = ramp[step], down = ramp[4 - step];
    dac[first + step] = {up, low, high};
    dac[first + 4 + step] = {high, low, down};
    dac[first + 8 + step] = {high, up, low};
    dac[first + 12 + step] = {down, high, low};
    dac[first + 16 + step] = {low, high, up};
    dac[first + 20 + step] = {low, down, high};
  }
}

}  // namespace

DacTable DefaultGraphicsDac() {
  DacTable dac{};
  for (int i = 0; i < 16; ++i) {
    // The CGA order of the first 16: colour 6 is brown, the rest bright/dim.
    const int bits = (i & 7) | ((i & 8) ? 0x38 : 0);
    dac[i] = EgaColour(i == 6 ? 0x14 : bits);
  }
  constexpr std::array<uint8_t, 16> kGreys = {0,  5,  8,  11, 14, 17, 20, 24,
                                              28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) dac[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
  constexpr std::array<std::array<uint8_t, 5>, 9> kRamps = {{
      {0, 16, 31, 47, 63},
      {31, 39, 47, 55, 63},
      {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},
      {14, 17, 21, 24, 28},
      {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},
      {8, 10, 12, 14, 16},
      {11, 12, 13, 15, 16},
  }};
  for (int ring = 0; ring < 9; ++ring) FillHueRing(dac, 32 + 24 * ring, kRamps[ring]);
  return dac;
}

DacTable DefaultTextDac() {
  DacTable dac{};
  for (int i = 0; i < 64; ++i) dac[i] = EgaColour(i);
  return dac;
}

}  // namespace morvik
