// What a monitor would show of the virtual PC's screen, as 8-bit RGB.
#pragma once

#include <cstdint>
#include <vector>

#include "platforms/virtual/virtual_pc.h"

namespace morvik {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // row-major, 3 bytes a pixel
};

// The 320x200 picture through the DAC.
RgbImage RenderPicture(const std::array<uint8_t, kFrameBufferSize>& frame, const DacTable& dac);
// The picture in mode 13h; in text modes the cells drawn with the BIOS font,
// 8x8 pixels each, in their attribute's colours.
RgbImage RenderScreen(const ScreenState& screen);

}  // namespace morvik
