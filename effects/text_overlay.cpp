#include "effects/text_overlay.h"

#include "machine/machine.h"

namespace {

enum : uint8_t { kGlyphSize = 8, kLargestScale = 32 };

bool WithinLimits(uint16_t x, uint8_t y, uint8_t horizontal_scale, uint8_t vertical_scale,
                  const TextBuffer& text) {
  if (horizontal_scale == 0 || horizontal_scale > kLargestScale) return false;
  if (vertical_scale == 0 || vertical_scale > kLargestScale) return false;
  const uint8_t length = text.bytes[0];
  // Computed in 32 bits, as the sum can reach 65535 + 8 × 32 × 255 = 130815. Ending exactly at the
  // edge is allowed: 0 + 8 × 4 × 10 = 320 passes.
  if (x + uint32_t{kGlyphSize} * horizontal_scale * length > kScreenWidth) return false;
  if (y + kGlyphSize * vertical_scale > kScreenHeight) return false;
  for (uint16_t i = 1; i <= length; ++i) {
    if (text.bytes[i] >= kFontGlyphCount) return false;
  }
  return true;
}

}  // namespace

void DrawScaledText(uint16_t x, uint8_t y, uint8_t horizontal_scale, uint8_t vertical_scale,
                    DisplayText text) {
  TextBuffer copy;
  CopyDisplayText(text, &copy);
  const uint8_t length = copy.bytes[0];
  if (length == 0 || !WithinLimits(x, y, horizontal_scale, vertical_scale, copy)) return;
  const uint8_t last_box_row = static_cast<uint8_t>(kGlyphSize * vertical_scale - 1);
  // Tested after each pass: for a last value of 255, an 8-bit "counter <= last" never fails.
  uint8_t character_number = 1;
  do {
    const uint8_t character_code = copy.bytes[character_number];
    const uint16_t box_left =
        static_cast<uint16_t>(x + ((character_number - 1) * horizontal_scale) * kGlyphSize);
    // Each box row starts a screen row below the last.
    uint16_t row_offset = static_cast<uint16_t>(y * kScreenWidth + box_left);
    uint8_t box_row = 0;
    do {
      const uint8_t glyph_row = static_cast<uint8_t>(box_row / vertical_scale);
      uint8_t font_bits =
          ReadFontByte(static_cast<uint16_t>(character_code * kGlyphSize + glyph_row));
      uint16_t offset = row_offset;
      row_offset = static_cast<uint16_t>(row_offset + kScreenWidth);
      // Glyph column by glyph column, bit 7 first: each bit covers
      // horizontal_scale pixels, every one of them read and written back.
      for (uint8_t glyph_column = 0; glyph_column < kGlyphSize; ++glyph_column) {
        const uint8_t flip = font_bits & 0x80;
        font_bits = static_cast<uint8_t>(font_bits << 1);
        uint8_t repeat = horizontal_scale;
        do {
          WriteFrameBuffer(offset, static_cast<uint8_t>(ReadFrameBuffer(offset) ^ flip));
          ++offset;
        } while (--repeat != 0);
      }
    } while (box_row++ != last_box_row);
  } while (character_number++ != length);
}
