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

// Keys as a PC keyboard gives them, a held one repeating as a PC's does;
// Alt+Enter toggles fullscreen, once however long it is held, Ctrl+Pause and
// Ctrl+ScrollLock are Ctrl-Break, closing the window is Esc; a resize, an
// expose or a restore redraws.
class WindowEvents {
 public:
  WindowAction ActionForEvent(const SDL_Event& event);

 private:
  WindowAction KeyAction(const SDL_KeyboardEvent& event);

  // The Enter of an Alt+Enter while it repeats: its repeats are the
  // toggle's, also once Alt is let go first, and type nothing.
  SDL_Scancode held_fullscreen_key_ = SDL_SCANCODE_UNKNOWN;
};

}  // namespace morvik
