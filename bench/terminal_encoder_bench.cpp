// The terminal encoder on the advertisement's picture: one palette step a
// frame, as the display encodes it 70 times a second. Bytes a frame are
// reported alongside the time.
#include <benchmark/benchmark.h>

#include <vector>

#include "programs/morvik-ad/terminal_frame.h"
#include "tests/advertisement_picture.h"

namespace morvik {
namespace {

void EncodeFrames(benchmark::State& state, TerminalColours mode) {
  static const AdvertisementPicture picture = DrawAdvertisementPicture(256);
  // Converted once, as the live run converts a DAC when it changes.
  static const std::vector<MonitorPalette> colours = [] {
    std::vector<MonitorPalette> all;
    for (const DacTable& dac : picture.palettes) all.push_back(MonitorColours(dac));
    return all;
  }();
  TerminalFrameEncoder encoder(mode);
  encoder.Resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  encoder.Encode(picture.frame, colours[0]);  // the first frame draws every cell
  size_t step = 1, bytes = 0;
  for (auto _ : state) {
    bytes += encoder.Encode(picture.frame, colours[step]).size();
    step = step % (colours.size() - 1) + 1;
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

void BM_TerminalTruecolorFrame(benchmark::State& state) {
  EncodeFrames(state, TerminalColours::kTruecolor);
}
void BM_TerminalPaletteFrame(benchmark::State& state) {
  EncodeFrames(state, TerminalColours::kPalette);
}
BENCHMARK(BM_TerminalTruecolorFrame)->Args({120, 40})->Args({200, 60});
BENCHMARK(BM_TerminalPaletteFrame)->Args({120, 40})->Args({200, 60});

}  // namespace
}  // namespace morvik
