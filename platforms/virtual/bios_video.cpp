/*
 * Applies the INT 10h calls to one mode, one cursor and two stores: a 64 KiB pixel memory for mode
 * 13h and an array of text cells for the text modes. SetMode decides which store the later reads,
 * writes and character output reach. Teletype draws at the cursor and then moves it, calling
 * AdvanceLine where a line ends, while WriteCharacter leaves the cursor where it is. Changes to
 * the pixels go through WritableMemory, which raises the version that copies of the picture are
 * checked against.
 */
#include "platforms/virtual/bios_video.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "platforms/virtual/run_stopped.h"

namespace morvik {
namespace {

constexpr int kTextRows = 25;
constexpr uint8_t kBlankAttribute = 0x07;

int TextColumnsOfMode(uint8_t mode) {
  return mode <= 0x01 ? 40 : 80;
}

}  // namespace

BiosVideo::BiosVideo(const FontTable& font, Dac& dac) : font_(font), dac_(dac) {
  // Each instance counts from its own 2^40, far beyond the writes of any run.
  static std::atomic<uint64_t> instances{0};
  // The increment comes before the shift, so the first instance starts at 2^40 and the second at 2
  // * 2^40.
  memory_version_ = ++instances << 40;
}

bool BiosVideo::IsSupportedMode(uint8_t mode) {
  return mode <= 0x03 || mode == 0x07 || mode == kGraphicsMode;
}

void BiosVideo::SetMode(uint8_t mode) {
  // 83h, for example, becomes mode 03h with the memory kept.
  const bool keep_memory = (mode & 0x80) != 0;
  mode &= 0x7F;
  // Checked before anything is stored, so a refused mode leaves the old mode, cursor and memory as
  // they were.
  if (!IsSupportedMode(mode))
    throw RunStopped("the program set video mode " + std::to_string(mode) +
                     ", which the virtual PC does not emulate");
  mode_ = mode;
  cursor_row_ = cursor_col_ = 0;
  if (IsGraphicsMode()) {
    if (!keep_memory) WritableMemory().fill(0);
    dac_.Load(DefaultGraphicsDac());
  } else {
    text_columns_ = TextColumnsOfMode(mode);
    if (!keep_memory) text_.fill({' ', kBlankAttribute});
    dac_.Load(DefaultTextDac());
  }
}

uint8_t BiosVideo::ReadFrameBuffer(uint16_t offset) const {
  // Outside mode 13h the A000h window is not mapped: the bus floats.
  return IsGraphicsMode() ? video_memory_[offset] : 0xFF;
}

void BiosVideo::WriteFrameBuffer(uint16_t offset, uint8_t value) {
  if (IsGraphicsMode()) WritableMemory()[offset] = value;
}

uint8_t BiosVideo::ReadFontByte(uint16_t offset) const {
  // The font ends at byte 1023, so glyph bytes for codes from 128 up read as blank rows.
  return offset < font_.size() ? font_[offset] : 0;
}

uint8_t BiosVideo::AttributeAtCursor() const {
  // In graphics modes a BIOS has no attribute to give.
  return IsGraphicsMode() ? 0 : CellAtCursor().attribute;
}

void BiosVideo::SetAttributeAtCursor(uint8_t attribute) {
  if (!IsGraphicsMode()) CellAtCursor().attribute = attribute;
}

void BiosVideo::DrawGlyphCell(uint8_t character, uint8_t colour) {
  // Codes 128 to 255 would come from the INT 1Fh table, which is empty here.
  std::array<uint8_t, 65536>& memory = WritableMemory();
  for (int row = 0; row < 8; ++row) {
    const uint8_t bits = character < 128 ? font_[character * 8 + row] : 0;
    for (int column = 0; column < 8; ++column) {
      // At cursor row 2, column 3, the glyph's second row starts at (2 * 8 + 1) * 320 + 3 * 8 =
      // 5464.
      const int offset = (cursor_row_ * 8 + row) * kScreenWidth + cursor_col_ * 8 + column;
      // Clear bits write colour 0, so a glyph replaces the whole cell and nothing shows through
      // from behind.
      memory[offset] = (bits >> (7 - column)) & 1 ? colour : 0;
    }
  }
}

void BiosVideo::WriteCharacter(uint8_t character, uint8_t attribute) {
  if (IsGraphicsMode()) {
    DrawGlyphCell(character, attribute);
  } else {
    CellAtCursor() = {character, attribute};
  }
}

void BiosVideo::AdvanceLine() {
  // The column stays as it is; on the bottom row the cursor stays put and the picture moves up
  // instead.
  if (cursor_row_ < kTextRows - 1) {
    ++cursor_row_;
    return;
  }
  if (IsGraphicsMode()) {
    std::array<uint8_t, 65536>& memory = WritableMemory();
    // Source and destination overlap; a forward copy is right because the destination comes first.
    std::copy(memory.begin() + 8 * kScreenWidth, memory.begin() + kFrameBufferSize, memory.begin());
    std::fill(memory.begin() + kFrameBufferSize - 8 * kScreenWidth,
              memory.begin() + kFrameBufferSize, 0);
  } else {
    // The new bottom row takes the attribute of the cell under the cursor.
    const uint8_t attribute = CellAtCursor().attribute;
    std::copy(text_.begin() + text_columns_, text_.begin() + kTextRows * text_columns_,
              text_.begin());
    std::fill(text_.begin() + (kTextRows - 1) * text_columns_,
              text_.begin() + kTextRows * text_columns_, TextCell{' ', attribute});
  }
}

void BiosVideo::Teletype(uint8_t character, uint8_t attribute) {
  switch (character) {
    case 0x07:  // bell: no sound here
      return;
    case 0x08:
      if (cursor_col_ > 0) --cursor_col_;
      return;
    case 0x0D:
      cursor_col_ = 0;
      return;
    case 0x0A:
      AdvanceLine();
      return;
    default:
      break;
  }
  if (IsGraphicsMode()) {
    DrawGlyphCell(character, attribute);
  } else {
    // Text mode keeps the cell's attribute; the one passed in only colours graphics glyphs.
    CellAtCursor().character = character;
  }
  if (++cursor_col_ == Columns()) {
    // Reset before AdvanceLine, so a scroll caused by wrapping takes its attribute from column 0
    // of the bottom row.
    cursor_col_ = 0;
    AdvanceLine();
  }
}

}  // namespace morvik
