/*
 * Maps one SDL event to at most one WindowAction and leaves carrying it out to the caller. Key
 * presses go to KeyAction, which tests for the fullscreen toggle and Ctrl-Break before it looks up
 * a keystroke; key releases give kNone. held_fullscreen_key_ is the only state kept between calls,
 * so events must come in the order SDL delivers them.
 */
#include "programs/morvik-ad/window_events.h"

#include <optional>

#include "platforms/virtual/usb_keyboard.h"

namespace morvik {
namespace {

std::optional<Keystroke> BiosKeystroke(const SDL_Keysym& key) {
  uint8_t modifiers = kNoModifier;
  if (key.mod & KMOD_SHIFT) modifiers |= kShift;
  if (key.mod & KMOD_CTRL) modifiers |= kCtrl;
  if (key.mod & KMOD_ALT) modifiers |= kAlt;
  // SDL's scancodes are the USB usages.
  return KeystrokeForUsbKey(static_cast<uint16_t>(key.scancode), modifiers,
                            {(key.mod & KMOD_NUM) != 0, (key.mod & KMOD_CAPS) != 0});
}

}  // namespace

WindowAction WindowEvents::ActionForEvent(const SDL_Event& event) {
  using Kind = WindowAction::Kind;
  switch (event.type) {
    // The result is dereferenced unchecked, so "Esc" has to stay a name KeystrokeForName knows.
    case SDL_QUIT:
      return {Kind::kType, *KeystrokeForName("Esc")};  // closing ends it as Esc would
    case SDL_KEYDOWN:
      return KeyAction(event.key);
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_RESTORED)
        return {Kind::kRedraw};
      return {};
    default:
      return {};
  }
}

WindowAction WindowEvents::KeyAction(const SDL_KeyboardEvent& event) {
  using Kind = WindowAction::Kind;
  const SDL_Keysym& key = event.keysym;
  if (!event.repeat) {
    held_fullscreen_key_ = SDL_SCANCODE_UNKNOWN;  // only the key pressed last repeats
  } else if (key.scancode == held_fullscreen_key_) {
    return {};
  }
  if ((key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) &&
      (key.mod & KMOD_ALT)) {
    if (event.repeat) return {};  // held before Alt: no fresh press
    held_fullscreen_key_ = key.scancode;
    return {Kind::kToggleFullscreen};
  }
  // Tested before the lookup, so these two keys with Ctrl never become keystrokes.
  if ((key.mod & KMOD_CTRL) &&
      (key.scancode == SDL_SCANCODE_PAUSE || key.scancode == SDL_SCANCODE_SCROLLLOCK))
    return {Kind::kCtrlBreak};
  if (const std::optional<Keystroke> keystroke = BiosKeystroke(key))
    return {Kind::kType, *keystroke};
  // A key the lookup has no keystroke for gives kNone.
  return {};
}

}  // namespace morvik
