#include "programs/morvik-ad/terminal_final_screen.h"

#include <algorithm>

#include "platforms/virtual/vga_palettes.h"
#include "programs/morvik-ad/terminal_tty.h"

namespace morvik {
namespace {

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

}  // namespace

FinalScreen FinalScreenFor(int columns, int rows, const ScreenState& screen,
                           const std::string& console_output, TerminalColours colours,
                           std::string_view half_block, bool emacs_terminal) {
  FinalScreen out;
  if (screen.video_mode != kGraphicsMode) {
    out.closing = "\x1b[H\x1b[2J" + TextScreenForTerminal(screen);
    out.closing_without_picture = out.closing;
    return out;
  }
  if (emacs_terminal) columns = std::max(1, columns - 1);
  TerminalFrameEncoder encoder(
      colours == TerminalColours::kPalette ? TerminalColours::kTruecolor : colours,
      PaletteBatching::kBatched, half_block);
  encoder.Resize(columns, std::max(1, rows - 1));
  out.picture = encoder.Encode(screen.frame, MonitorColours(screen.dac));
  out.breaks = encoder.breaks();
  const TerminalLayout& layout = encoder.layout();
  std::string written;
  for (char c : console_output) {
    if (c >= 0x20 && c < 0x7F) written += c;
  }
  const std::string console =
      CursorTo(layout.top, layout.left) + written + CursorTo(layout.top + layout.cell_rows(), 0);
  out.closing = std::string(kCancelFrame) + console;
  // Scrolled by a new line from the last row, which then holds what the
  // frame's last row wrapped into it: cleared for the prompt.
  out.closing_without_picture =
      std::string(kCancelFrame) +
      (emacs_terminal ? CursorTo(rows - 1, 0) + "\r\n" + console + "\x1b[K" : console);
  return out;
}

}  // namespace morvik
