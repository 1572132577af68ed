#include "effects/text_overlay.h"

#include "machine/machine.h"

namespace {

enum : uint8_t { kGlyphSize = 8, kLargestScale = 32 };

bool WithinLimits(uint16_t x, uint8_t y, uint8_t sx, uint8_t sy, const TextBuffer& text) {
  if (sx == 0 || sx > kLargestScale || sy == 0 || sy > kLargestScale) return false;
  const uint8_t length = text.bytes[0];
  if (x + uint32_t{kGlyphSize} * sx * length > kScreenWidth) return false;
  if (y + kGlyphSize * sy > kScreenHeight) return false;
  for (uint16_t i = 1; i <= length; ++i) {
    if (text.bytes[i] >= kFontGlyphCount) return false;
  }
  return true;
}

}  // namespace

void DrawScaledText(uint16_t x, uint8_t y, uint8_t sx, uint8_t sy, DisplayText text) {
  TextBuffer copy;
  CopyDisplayText(text, &copy);
  const uint8_t length = copy.bytes[0];
  if (length == 0 || !WithinLimits(x, y, sx, sy, copy)) return;
  const uint8_t last_row = static_cast<uint8_t>(kGlyphSize * sy - 1);
  const uint8_t last_column = static_cast<uint8_t>(kGlyphSize * sx - 1);
  uint8_t c = 1;
  do {
    const uint8_t code = copy.bytes[c];
    uint8_t r = 0;
    do {
      const uint8_t glyph_row = static_cast<uint8_t>(r / sy);
      const uint8_t font_byte = ReadFontByte(static_cast<uint16_t>(code * kGlyphSize + glyph_row));
      uint8_t q = 0;
      do {
        const uint16_t offset =
            static_cast<uint16_t>((y + r) * kScreenWidth + q + x + ((c - 1) * sx) * kGlyphSize);
        const uint8_t pixel = ReadFrameBuffer(offset);
        const uint8_t glyph_column = static_cast<uint8_t>(q / sx);
        const uint8_t bit = (font_byte >> (7 - glyph_column)) & 1;
        WriteFrameBuffer(offset, static_cast<uint8_t>(pixel ^ (bit * 128)));
      } while (q++ != last_column);
    } while (r++ != last_row);
  } while (c++ != length);
}
