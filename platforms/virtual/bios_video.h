// The VGA's display memory as the BIOS video service (INT 10h) keeps it: the
// video mode, the mode 13h frame buffer, the text buffer and the cursor, and
// the character output that draws into them.
#pragma once

#include <array>
#include <cstdint>

#include "machine/machine.h"
#include "platforms/virtual/bios_font.h"
#include "platforms/virtual/dac.h"

namespace morvik {

struct TextCell {
  uint8_t character, attribute;
};

using TextCells = std::array<TextCell, 80 * 25>;

class BiosVideo {
 public:
  // font: the ROM font that glyph cells are drawn with. A mode set loads its
  // default colours into dac.
  BiosVideo(const FontTable& font, Dac& dac);

  static bool IsSupportedMode(uint8_t mode);

  // INT 10h 00h; bit 7 of mode keeps the display memory. Ends the run
  // (throws RunStopped) for a mode the virtual PC does not emulate.
  void SetMode(uint8_t mode);
  uint8_t mode() const { return mode_; }
  bool IsGraphicsMode() const { return mode_ == kGraphicsMode; }

  // The A000h window, which only mode 13h maps.
  uint8_t ReadFrameBuffer(uint16_t offset) const;
  void WriteFrameBuffer(uint16_t offset, uint8_t value);
  uint8_t ReadFontByte(uint16_t offset) const;

  // INT 10h 08h, 09h and 0Eh.
  uint8_t AttributeAtCursor() const;
  void SetAttributeAtCursor(uint8_t attribute);
  void WriteCharacter(uint8_t character, uint8_t attribute);
  void Teletype(uint8_t character, uint8_t attribute);

  const std::array<uint8_t, 65536>& video_memory() const { return video_memory_; }
  // Changes whenever display memory may have changed, so that a copy of the
  // picture is made again only when it is stale. No two virtual PCs share a
  // version, so a copy kept across runs is never taken for current.
  uint64_t memory_version() const { return memory_version_; }
  const TextCells& text() const { return text_; }
  int text_columns() const { return text_columns_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }

 private:
  int Columns() const { return IsGraphicsMode() ? 40 : text_columns_; }
  TextCell& CellAtCursor() { return text_[cursor_row_ * text_columns_ + cursor_col_]; }
  const TextCell& CellAtCursor() const { return text_[cursor_row_ * text_columns_ + cursor_col_]; }
  void DrawGlyphCell(uint8_t character, uint8_t colour);
  void AdvanceLine();
  // Every change to display memory goes through here.
  std::array<uint8_t, 65536>& WritableMemory() {
    ++memory_version_;
    return video_memory_;
  }

  const FontTable& font_;
  Dac& dac_;
  uint8_t mode_ = kTextMode;
  std::array<uint8_t, 65536> video_memory_{};  // the A000h window in mode 13h
  uint64_t memory_version_;
  TextCells text_{};
  int text_columns_ = 80;
  int cursor_row_ = 0, cursor_col_ = 0;
};

}  // namespace morvik
