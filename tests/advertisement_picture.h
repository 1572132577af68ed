// The advertisement's picture as the effects draw it on a virtual PC, and the
// palettes of its first retraces: what the terminal encoder's tests and
// benchmarks feed it.
#pragma once

#include <vector>

#include "driver/advertisement.h"
#include "effects/background.h"
#include "effects/palette.h"
#include "effects/text_overlay.h"
#include "platforms/virtual/run.h"
#include "platforms/virtual/virtual_pc.h"

namespace morvik {

struct AdvertisementPicture {
  std::array<uint8_t, kFrameBufferSize> frame{};
  std::vector<DacTable> palettes;  // before the first step, then one a retrace
};

inline AdvertisementPicture DrawAdvertisementPicture(int retraces) {
  VirtualPc::Options options;
  options.start_mode = kGraphicsMode;
  VirtualPc pc(options);
  MachineBinding binding(pc);
  BuildGradientPalette();
  DrawInterferenceBackground();
  for (const TextPlacement& placement : AdvertisementTexts) {
    DrawScaledText(placement.x, placement.y, placement.horizontal_scale, placement.vertical_scale,
                   placement.text);
  }
  AdvertisementPicture picture;
  std::copy_n(pc.video_memory().begin(), kFrameBufferSize, picture.frame.begin());
  picture.palettes.push_back(pc.dac());
  for (int i = 0; i < retraces; ++i) {
    RotatePalette();
    picture.palettes.push_back(pc.dac());
  }
  return picture;
}

}  // namespace morvik
