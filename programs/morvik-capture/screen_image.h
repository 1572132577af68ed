// What a monitor would show of the virtual PC's screen: palette indices and
// the 8-bit colours they show.
#pragma once

#include <cstdint>
#include <vector>

#include "platforms/virtual/virtual_pc.h"

namespace morvik {

// The screen never shows more than the DAC's 256 colours.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;  // row-major, one a pixel
  MonitorPalette palette;
};

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // row-major, 3 bytes a pixel
};

// The 320x200 picture through the DAC.
IndexedImage RenderPicture(const std::array<uint8_t, kFrameBufferSize>& frame, const DacTable& dac);
// The picture in mode 13h; in text modes the cells drawn with the BIOS font,
// 8x8 pixels each, in their attribute's colours.
IndexedImage RenderScreen(const ScreenState& screen);

// Each pixel's colour in place of its index.
RgbImage ExpandColours(const IndexedImage& image);

}  // namespace morvik
