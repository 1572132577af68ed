/*
 * Turns a screen state into pixels. Graphics frames are already palette indices and are copied,
 * while text cells are drawn glyph by glyph; both carry the palette made from the DAC, which
 * ExpandColours can later apply.
 */
#include "programs/morvik-capture/screen_image.h"

#include "platforms/virtual/bios_font.h"

namespace morvik {

IndexedImage RenderPicture(const std::array<uint8_t, kFrameBufferSize>& frame,
                           const DacTable& dac) {
  return {kScreenWidth, kScreenHeight, std::vector<uint8_t>(frame.begin(), frame.end()),
          MonitorColours(dac)};
}

IndexedImage RenderScreen(const ScreenState& screen) {
  if (screen.video_mode == kGraphicsMode) return RenderPicture(screen.frame, screen.dac);
  const int columns = screen.text_columns;
  // Forty columns give 320x200 pixels, eighty give 640x200.
  IndexedImage image{columns * 8, 25 * 8, {}, MonitorColours(screen.dac)};
  image.indices.resize(static_cast<size_t>(image.width) * image.height);
  const FontTable& font = BiosFont();
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < columns; ++column) {
      const TextCell& cell = screen.text[row * columns + column];
      // Bit 7 blinks the character; a snapshot shows it in its visible phase.
      const uint8_t foreground = kTextColourToDac[cell.attribute & 0x0F];
      // Only three bits select the background: attribute 0x9E gives foreground 14 on background 1.
      // Both pass through the table because the image holds DAC indices, not text colours.
      const uint8_t background = kTextColourToDac[(cell.attribute >> 4) & 0x07];
      for (int y = 0; y < 8; ++y) {
        // The font is read only for characters below 128; higher ones show as plain background.
        const uint8_t bits = cell.character < 128 ? font[cell.character * 8 + y] : 0;
        uint8_t* pixel =
            &image.indices[static_cast<size_t>(row * 8 + y) * image.width + column * 8];
        // The highest bit of a glyph row is its leftmost pixel.
        for (int x = 0; x < 8; ++x) pixel[x] = (bits >> (7 - x)) & 1 ? foreground : background;
      }
    }
  }
  return image;
}

RgbImage ExpandColours(const IndexedImage& image) {
  RgbImage expanded{image.width, image.height, {}};
  expanded.pixels.reserve(image.indices.size() * 3);
  for (const uint8_t index : image.indices) {
    const Rgb8& colour = image.palette[index];
    expanded.pixels.insert(expanded.pixels.end(), {colour.red, colour.green, colour.blue});
  }
  return expanded;
}

}  // namespace morvik
