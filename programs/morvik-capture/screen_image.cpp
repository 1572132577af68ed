#include "programs/morvik-capture/screen_image.h"

#include "platforms/virtual/bios_font.h"

namespace morvik {
namespace {

void PutPixel(RgbImage& image, int x, int y, const Rgb6& colour) {
  uint8_t* pixel = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  const Rgb8 shown = MonitorColour(colour);
  pixel[0] = shown.red;
  pixel[1] = shown.green;
  pixel[2] = shown.blue;
}

RgbImage BlankImage(int width, int height) {
  return {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
}

}  // namespace

RgbImage RenderPicture(const std::array<uint8_t, kFrameBufferSize>& frame, const DacTable& dac) {
  RgbImage image = BlankImage(kScreenWidth, kScreenHeight);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) PutPixel(image, x, y, dac[frame[y * kScreenWidth + x]]);
  }
  return image;
}

RgbImage RenderScreen(const ScreenState& screen) {
  if (screen.video_mode == kGraphicsMode) return RenderPicture(screen.frame, screen.dac);
  const int columns = screen.text_columns;
  RgbImage image = BlankImage(columns * 8, 25 * 8);
  const FontTable& font = BiosFont();
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < columns; ++column) {
      const TextCell& cell = screen.text[row * columns + column];
      // Bit 7 blinks the character; a snapshot shows it in its visible phase.
      const Rgb6& foreground = screen.dac[kTextColourToDac[cell.attribute & 0x0F]];
      const Rgb6& background = screen.dac[kTextColourToDac[(cell.attribute >> 4) & 0x07]];
      for (int y = 0; y < 8; ++y) {
        const uint8_t bits = cell.character < 128 ? font[cell.character * 8 + y] : 0;
        for (int x = 0; x < 8; ++x) {
          PutPixel(image, column * 8 + x, row * 8 + y,
                   (bits >> (7 - x)) & 1 ? foreground : background);
        }
      }
    }
  }
  return image;
}

}  // namespace morvik
