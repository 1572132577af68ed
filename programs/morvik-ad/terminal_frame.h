// The screen as a terminal shows it, free of any terminal I/O: the picture
// into half-block cells (truecolor, or 256-colour cells whose palette entries
// follow the DAC), and the text screen at the end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platforms/virtual/vga_palettes.h"
#include "platforms/virtual/virtual_pc.h"
#include "programs/morvik-ad/terminal_palette.h"

namespace morvik {

// Where the 4:3 picture goes on a terminal of columns x rows cells. Each cell
// shows two pixels, one above the other (a half-block), or one where the
// locale has no half-block (a space), so cells of about 1:2 give pixels of
// 1:1 or 1:2.
struct TerminalLayout {
  int left = 0, top = 0;            // first cell, 0-based
  int width = 0, pixel_height = 0;  // in cells across, in pixels down
  int pixels_per_cell = 2;
  int cell_rows() const { return (pixel_height + pixels_per_cell - 1) / pixels_per_cell; }
};

TerminalLayout FitPicture(int columns, int rows, int pixels_per_cell = 2);

// U+2580, the upper half-block, in UTF-8.
constexpr std::string_view kUtf8HalfBlock = "\u2580";

// How cells get their colours. Truecolor: each half-cell the average colour
// of the pixels under it, sent with every cell. Palette: each half-cell one of
// the picture's palette indices, the terminal's 256 palette entries set to the
// DAC's, so that a palette step sends only the entries that changed. 256: for
// terminals that neither repaint from their palette nor show truecolor (GNU
// screen), the average colour as the nearest of the standard 256 colours.
// 16: for terminals of 8 or 16 colours (by their terminfo entry), the
// nearest of the 16 basic colours.
enum class TerminalColours { kTruecolor, kPalette, k256, k16 };

// Where a frame may be cut into pieces the terminal takes one at a time:
// between two palette sequences, or between two cells (in_update: inside the
// synchronized update, which a piece then closes and the next opens again).
struct FrameBreak {
  size_t at;
  bool in_update;
};

// The nearest of the standard 256 colours that every terminal has alike: the
// 6x6x6 cube and the 24 greys (16 to 255; the first 16 are each terminal's own).
uint8_t Nearest256Colour(uint32_t rgb);
// The nearest of the 16 basic colours, as the VGA shows them in text mode.
uint8_t NearestBasicColour(uint32_t rgb);

class TerminalFrameEncoder {
 public:
  // half_block: the upper half-block as the locale writes it; empty where it
  // has none, and cells are spaces on their background colour.
  // palette_black: in palette mode, the margins in truecolor's black, for a
  // terminal that shows it as such (not one that maps it to a palette entry).
  explicit TerminalFrameEncoder(TerminalColours colours = TerminalColours::kTruecolor,
                                PaletteBatching batching = PaletteBatching::kBatched,
                                std::string_view half_block = kUtf8HalfBlock,
                                bool palette_black = false)
      : colours_(colours),
        batching_(batching),
        half_block_(half_block),
        palette_black_(palette_black) {}
  void Resize(int columns, int rows);
  const TerminalLayout& layout() const { return layout_; }
  // Forget what the terminal shows (cells and palette): the next frame is
  // drawn whole.
  void Invalidate() {
    drawn_.clear();
    palette_sent_ = false;
  }

  // The bytes that bring the terminal from the last frame to this picture:
  // changed palette entries, changed cells with colours only where they
  // change, the cells in one synchronized update. Empty when nothing changed.
  // The text stays valid until the next call (its buffer is kept). A whole
  // frame paints the margins black where the colours allow one that the
  // picture does not reprogram.
  const std::string& Encode(const std::array<uint8_t, kFrameBufferSize>& frame,
                            const MonitorPalette& colours);
  // Where the last frame may be cut, in order, its end not among them.
  const std::vector<FrameBreak>& breaks() const { return breaks_; }

 private:
  // Truecolor: packed 0xRRGGBB; palette: the index. kNoColour: the half of an
  // odd last row, left to the terminal's background.
  static constexpr uint32_t kNoColour = 0xFFFFFFFF;
  struct Cell {
    uint32_t upper, lower;
    bool operator==(const Cell&) const = default;
  };

  // False where the cells are the last frame's (palette mode, the same
  // pixels): none needs comparing with what was drawn.
  bool UpdateCells(const std::array<uint8_t, kFrameBufferSize>& frame,
                   const MonitorPalette& colours);
  void AppendPaletteChanges(const MonitorPalette& colours);
  void AppendCells(bool whole);
  void AppendMargins();
  // The margins' background; empty: the terminal's own.
  std::string_view MarginBlack() const;
  void AppendColour(bool foreground, uint32_t colour);

  TerminalColours colours_;
  PaletteBatching batching_;
  std::string half_block_;
  bool palette_black_;
  int columns_ = 0, rows_ = 0;
  TerminalLayout layout_;
  std::vector<Cell> drawn_;  // empty: the screen holds nothing of ours
  std::vector<Cell> cells_;  // this frame's
  // Palette mode: the frame the cells were picked from, and the entries the
  // terminal holds.
  std::array<uint8_t, kFrameBufferSize> picked_frame_{};
  bool cells_picked_ = false;
  MonitorPalette palette_{};
  bool palette_sent_ = false;
  std::string output_;
  std::vector<FrameBreak> breaks_;
};

// What mode 03h shows, for a terminal cleared with its cursor at the top
// left: the text rows above the cursor, then the cursor's own row up to it.
std::string TextScreenForTerminal(const ScreenState& screen);

}  // namespace morvik
