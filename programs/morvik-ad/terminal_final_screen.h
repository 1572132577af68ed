// What the main screen shows once the run has ended: the text screen as
// mode 03h left it, or after a break the last picture with what the console
// wrote (the "^C") on it, in the run's own colours.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platforms/virtual/virtual_pc.h"
#include "programs/morvik-ad/terminal_frame.h"

namespace morvik {

struct FinalScreen {
  std::string picture;  // may be cut where breaks say, and abandoned
  std::vector<FrameBreak> breaks;
  // Goes out after the picture, or where it was not sent, in its stead: the
  // cancel, the console's text and the cursor where text mode puts it.
  std::string closing, closing_without_picture;
};

// In a terminal of columns x rows, one row left below for the prompt. A
// palette-mode run's picture is in truecolor: the palette is the terminal's
// own again by then. Emacs' terminal has no alternate screen, so that
// without a picture its last frame stays, as tall as the terminal: scrolled
// up a row first, for the prompt. And a row's last column written there
// wraps at once and leaves its cursor a row out: the picture keeps off it.
FinalScreen FinalScreenFor(int columns, int rows, const ScreenState& screen,
                           const std::string& console_output, TerminalColours colours,
                           std::string_view half_block, bool emacs_terminal);

}  // namespace morvik
