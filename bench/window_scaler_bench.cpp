// The window's drawing without the window: the palette applied to every
// pixel and the picture scaled sharply, at DOSBox's window sizes and larger.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "programs/morvik-ad/window_scaler.h"

namespace morvik {
namespace {

constexpr int kSourceWidth = 320, kSourceHeight = 200;

// Values grow with the square of x, so from column 3 on two neighbours in a row always differ. The
// cast keeps the low byte: at x = 319, y = 199 the quotient 14622 becomes 30.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> frame(kSourceWidth * kSourceHeight);
  for (int y = 0; y < kSourceHeight; ++y) {
    for (int x = 0; x < kSourceWidth; ++x)
      frame[y * kSourceWidth + x] = static_cast<uint8_t>((x * x + y * 3) / 7);
  }
  return frame;
}

PixelPalette Palette(int step) {
  PixelPalette palette;
  for (uint32_t i = 0; i < 256; ++i) {
    // The mask wraps the ramp: at step 1 entry 255 has level 0 and becomes 0xFF0000FF.
    const uint32_t level = (i + static_cast<uint32_t>(step)) & 0xFF;
    palette[i] = 0xFF000000u | level << 16 | (255 - level);
  }
  return palette;
}

void BM_ExpandRow(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  PictureScaler scaler(kSourceWidth, kSourceHeight, width, width * 3 / 4);
  const std::vector<uint8_t> frame = Picture();
  // Built before the loop, so the time covers the row expansion alone.
  const PixelPalette palette = Palette(0);
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (auto _ : state) {
    scaler.ExpandRow(frame.data(), palette, row.data());
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_ExpandRow)->Arg(640)->Arg(960)->Arg(1440);

// One retrace's screen: the picture drawn whole with a new palette.
void BM_DrawPicture(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  PictureScaler scaler(kSourceWidth, kSourceHeight, width, height);
  const std::vector<uint8_t> frame = Picture();
  std::vector<uint32_t> target(static_cast<size_t>(width) * height);
  int step = 0;
  for (auto _ : state) {
    // Here the palette is built inside the timed loop, so its 256 entries count towards the time.
    // A target row is width * 4 bytes long, four a pixel.
    scaler.Draw(frame.data(), Palette(++step), reinterpret_cast<uint8_t*>(target.data()),
                width * 4);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
// From 320x200 the first three sizes scale by a whole factor in one direction (2 across, 3 across,
// 4 down), the last in neither: 4.5 by 5.4.
BENCHMARK(BM_DrawPicture)
    ->Args({640, 480})
    ->Args({960, 720})
    ->Args({1066, 800})
    ->Args({1440, 1080});

}  // namespace
}  // namespace morvik
