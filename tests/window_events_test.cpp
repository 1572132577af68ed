/*
 * Feeds hand-built SDL events to WindowEvents::ActionForEvent and compares the WindowAction that
 * comes back. The first test gives each event to a new WindowEvents, so it sees the mapping alone.
 * The second sends a sequence through one object, because the answer to a repeat depends on the
 * presses and releases before it.
 */
#include "programs/morvik-ad/window_events.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvik {
namespace {

// Only the scancode, modifiers and repeat flag are filled in; the keycode stays zero, so the
// expected actions have to follow from the physical key.
SDL_Event Key(SDL_Scancode scancode, Uint16 mod, bool repeat = false, bool up = false) {
  SDL_Event event{};
  event.type = up ? SDL_KEYUP : SDL_KEYDOWN;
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
  // A typed key is a 16-bit value with the character in the low byte: 0x1E61 ends in 0x61, 'a',
  // and Shift turns that into 0x41, 'A', under the same high byte. F1 has no character, so its low
  // byte is 0. Closing the window types 0x011B, whose low byte is Escape, rather than giving an
  // action of its own.
  const Case kCases[] = {
      {"a", Key(SDL_SCANCODE_A, KMOD_NONE), {Kind::kType, 0x1E61}},
      {"Shift-a", Key(SDL_SCANCODE_A, KMOD_LSHIFT), {Kind::kType, 0x1E41}},
      {"Enter", Key(SDL_SCANCODE_RETURN, KMOD_NONE), {Kind::kType, 0x1C0D}},
      {"F1", Key(SDL_SCANCODE_F1, KMOD_NONE), {Kind::kType, 0x3B00}},
      {"Alt+Enter", Key(SDL_SCANCODE_RETURN, KMOD_LALT), {Kind::kToggleFullscreen}},
      {"Alt+keypad Enter", Key(SDL_SCANCODE_KP_ENTER, KMOD_RALT), {Kind::kToggleFullscreen}},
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
  for (const Case& c : kCases)
    EXPECT_EQ(WindowEvents().ActionForEvent(c.event), c.action) << c.name;
}

// A held key repeats into the program as on a PC; the hot key toggles once.
TEST(WindowEvents, HeldKeys) {
  using Kind = WindowAction::Kind;
  const SDL_Scancode enter = SDL_SCANCODE_RETURN;
  const WindowAction toggle = {Kind::kToggleFullscreen}, none = {};
  const WindowAction type_enter = {Kind::kType, 0x1C0D}, type_a = {Kind::kType, 0x1E61};
  struct Step {
    SDL_Event event;
    WindowAction action;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A repeat never toggles: after Alt+Enter, Enter stays silent even once Alt is up, until its
  // key-up lets the next press type 0x1C0D. Enter first pressed without Alt does not toggle when
  // Alt joins later. The silence belongs to Enter alone, so 'a' still types and repeats while
  // Enter is down.
  const Case kCases[] = {
      {"Alt+Enter held",
       {{Key(enter, KMOD_LALT), toggle},
        {Key(enter, KMOD_LALT, true), none},
        {Key(enter, KMOD_LALT, true), none}}},
      {"Alt+Enter held, Alt let go first",
       {{Key(enter, KMOD_LALT), toggle},
        {Key(enter, KMOD_LALT, true), none},
        {Key(enter, KMOD_NONE, true), none},
        {Key(enter, KMOD_NONE, false, true), none},
        {Key(enter, KMOD_NONE), type_enter}}},
      {"Alt+Enter twice",
       {{Key(enter, KMOD_LALT), toggle},
        {Key(enter, KMOD_LALT, false, true), none},
        {Key(enter, KMOD_LALT), toggle}}},
      {"Enter held",
       {{Key(enter, KMOD_NONE), type_enter},
        {Key(enter, KMOD_NONE, true), type_enter},
        {Key(enter, KMOD_NONE, true), type_enter}}},
      {"Enter held, then Alt",
       {{Key(enter, KMOD_NONE), type_enter}, {Key(enter, KMOD_LALT, true), none}}},
      {"a held after Alt+Enter",
       {{Key(enter, KMOD_LALT), toggle},
        {Key(SDL_SCANCODE_A, KMOD_NONE), type_a},
        {Key(SDL_SCANCODE_A, KMOD_NONE, true), type_a}}},
  };
  for (const Case& c : kCases) {
    // One object for all steps of a case, and a new one for the next, so no held key leaks between
    // cases.
    WindowEvents events;
    for (size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(events.ActionForEvent(c.steps[i].event), c.steps[i].action)
          << c.name << ", step " << i;
  }
}

}  // namespace
}  // namespace morvik
