// What each SDL event asks of the window display: a keystroke for the
// program, Ctrl-Break, fullscreen on or off, or the whole window drawn again.
#pragma once

#include <SDL.h>

#include "platforms/virtual/keyboard.h"

namespace morvik {

struct WindowAction {
  enum class Kind { kNone, kType, kCtrlBreak, kToggleFullscreen, kRedraw };
  Kind kind = Kind::kNone;
  Keystroke keystroke = 0;  // kType
  bool operator==(const WindowAction&) const = default;
};

// Keys as a PC keyboard gives them; Alt+Enter toggles fullscreen, Ctrl+Pause
// and Ctrl+ScrollLock are Ctrl-Break, closing the window is Esc; a resize,
// an expose or a restore redraws.
WindowAction ActionForEvent(const SDL_Event& event);

}  // namespace morvik
