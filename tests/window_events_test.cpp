#include "programs/morvik-ad/window_events.h"

#include <gtest/gtest.h>

namespace morvik {
namespace {

SDL_Event Key(SDL_Scancode scancode, Uint16 mod, bool repeat = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = mod;
  event.key.repeat = repeat ? 1 : 0;
  return event;
}

SDL_Event Window(SDL_WindowEventID id) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = id;
  return event;
}

SDL_Event Of(SDL_EventType type) {
  SDL_Event event{};
  event.type = type;
  return event;
}

TEST(WindowEvents, EachEventAsTheActionItAsksFor) {
  using Kind = WindowAction::Kind;
  struct Case {
    const char* name;
    SDL_Event event;
    WindowAction action;
  };
  const Case kCases[] = {
      {"a", Key(SDL_SCANCODE_A, KMOD_NONE), {Kind::kType, 0x1E61}},
      {"Shift-a", Key(SDL_SCANCODE_A, KMOD_LSHIFT), {Kind::kType, 0x1E41}},
      {"Enter", Key(SDL_SCANCODE_RETURN, KMOD_NONE), {Kind::kType, 0x1C0D}},
      {"F1", Key(SDL_SCANCODE_F1, KMOD_NONE), {Kind::kType, 0x3B00}},
      {"Alt+Enter", Key(SDL_SCANCODE_RETURN, KMOD_LALT), {Kind::kToggleFullscreen}},
      {"Alt+keypad Enter", Key(SDL_SCANCODE_KP_ENTER, KMOD_RALT), {Kind::kToggleFullscreen}},
      {"Alt+Enter held", Key(SDL_SCANCODE_RETURN, KMOD_LALT, true), {Kind::kNone}},
      {"Ctrl+Pause", Key(SDL_SCANCODE_PAUSE, KMOD_LCTRL), {Kind::kCtrlBreak}},
      {"Ctrl+ScrollLock", Key(SDL_SCANCODE_SCROLLLOCK, KMOD_RCTRL), {Kind::kCtrlBreak}},
      {"Shift alone", Key(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), {Kind::kNone}},
      {"closing", Of(SDL_QUIT), {Kind::kType, 0x011B}},
      {"resize", Window(SDL_WINDOWEVENT_SIZE_CHANGED), {Kind::kRedraw}},
      {"expose", Window(SDL_WINDOWEVENT_EXPOSED), {Kind::kRedraw}},
      {"restore", Window(SDL_WINDOWEVENT_RESTORED), {Kind::kRedraw}},
      {"focus", Window(SDL_WINDOWEVENT_FOCUS_GAINED), {Kind::kNone}},
      {"key up", Of(SDL_KEYUP), {Kind::kNone}},
  };
  for (const Case& c : kCases) EXPECT_EQ(ActionForEvent(c.event), c.action) << c.name;
}

}  // namespace
}  // namespace morvik
