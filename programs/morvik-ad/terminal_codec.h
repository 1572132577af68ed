// The terminal display's two translations, free of any terminal I/O: the
// picture into truecolor half-block cells, and typed bytes into BIOS
// keystrokes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platforms/virtual/keyboard.h"
#include "platforms/virtual/virtual_pc.h"

namespace morvik {

// Where the 4:3 picture goes on a terminal of columns x rows cells. Each cell
// shows two pixels, one above the other, so cells of about 1:2 give square
// pixels.
struct TerminalLayout {
  int left = 0, top = 0;            // first cell, 0-based
  int width = 0, pixel_height = 0;  // in cells across, in half-cells down
  int cell_rows() const { return (pixel_height + 1) / 2; }
};

TerminalLayout FitPicture(int columns, int rows);

class TerminalFrameEncoder {
 public:
  void Resize(int columns, int rows);
  const TerminalLayout& layout() const { return layout_; }
  // Forget what the terminal shows: the next frame is drawn whole.
  void Invalidate() { drawn_.clear(); }

  // The bytes that bring the terminal from the last frame to this picture:
  // only changed cells, colours only where they change, all in one
  // synchronized update. Empty when nothing changed. The text stays valid
  // until the next call (its buffer is kept from frame to frame).
  const std::string& Encode(const std::array<uint8_t, kFrameBufferSize>& frame,
                            const DacTable& dac);

 private:
  struct Cell {
    Rgb8 upper, lower;
    bool operator==(const Cell&) const = default;
  };

  int columns_ = 0, rows_ = 0;
  TerminalLayout layout_;
  std::vector<Cell> drawn_;  // empty: the screen holds nothing of ours
  std::string output_;
};

// What mode 03h shows, for a terminal cleared with its cursor at the top
// left: the text rows above the cursor, then the cursor's own row up to it.
std::string TextScreenForTerminal(const ScreenState& screen);

// Bytes typed on a terminal in raw mode, as BIOS keystrokes. The break
// keystroke stands for Ctrl-Break (typed as Ctrl-\).
class TerminalKeyDecoder {
 public:
  std::vector<Keystroke> Feed(std::string_view bytes);
  // A lone Esc can only be told from the start of a sequence by the pause
  // after it: call this when no more bytes came for a moment.
  std::vector<Keystroke> Flush();
  bool pending() const { return !pending_.empty(); }

 private:
  // Decodes a whole sequence at the front of pending_; false when more bytes
  // are needed.
  bool DecodeOne(std::vector<Keystroke>& keystrokes, bool at_end);

  std::string pending_;
};

}  // namespace morvik
