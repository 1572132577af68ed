// The colours a VGA BIOS loads into the DAC when it sets a mode.
#pragma once

#include <array>
#include <cstdint>

namespace morvik {

struct Rgb6 {
  uint8_t red, green, blue;
  bool operator==(const Rgb6&) const = default;
};

using DacTable = std::array<Rgb6, 256>;

// Mode 13h: 16 EGA colours, 16 greys, a ring of 24 hues in three saturations
// at three intensities, then 8 black entries.
DacTable DefaultGraphicsDac();
// Text modes: the 64 colours of the EGA in entries 0 to 63, the rest black.
DacTable DefaultTextDac();

// The attribute controller's default mapping of the 16 text colours to DAC
// entries.
constexpr std::array<uint8_t, 16> kTextColourToDac = {
    0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// A 6-bit DAC value as an 8-bit screen intensity.
constexpr uint8_t ExpandSixBits(uint8_t value) {
  return static_cast<uint8_t>(value << 2 | value >> 4);
}

// What a monitor shows of DAC entries, in 8-bit RGB: the one conversion that
// every display and picture of the virtual PC uses.
struct Rgb8 {
  uint8_t red, green, blue;
  bool operator==(const Rgb8&) const = default;
};
using MonitorPalette = std::array<Rgb8, 256>;

constexpr Rgb8 MonitorColour(const Rgb6& entry) {
  return {ExpandSixBits(entry.red), ExpandSixBits(entry.green), ExpandSixBits(entry.blue)};
}

inline MonitorPalette MonitorColours(const DacTable& dac) {
  MonitorPalette colours;
  for (int i = 0; i < 256; ++i) colours[i] = MonitorColour(dac[i]);
  return colours;
}

}  // namespace morvik
