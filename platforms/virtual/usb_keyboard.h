// Keys by their USB HID usage (the keyboard page), the numbering SDL's
// scancodes use and the one the browser's KeyboardEvent.code names stand
// for: the keystroke a PC BIOS stores for each, on a US layout.
#pragma once

#include <cstdint>
#include <optional>

#include "platforms/virtual/keyboard.h"

namespace morvik {

namespace usb {
enum : uint16_t {
  kA = 0x04,
  kC = 0x06,
  kZ = 0x1D,
  k1 = 0x1E,
  k9 = 0x26,
  k0 = 0x27,
  kEnter = 0x28,
  kEsc = 0x29,
  kBackspace = 0x2A,
  kTab = 0x2B,
  kSpace = 0x2C,
  kMinus = 0x2D,
  kEquals = 0x2E,
  kLeftBracket = 0x2F,
  kRightBracket = 0x30,
  kBackslash = 0x31,
  kSemicolon = 0x33,
  kApostrophe = 0x34,
  kGrave = 0x35,
  kComma = 0x36,
  kPeriod = 0x37,
  kSlash = 0x38,
  kF1 = 0x3A,
  kF10 = 0x43,
  kF11 = 0x44,
  kF12 = 0x45,
  kScrollLock = 0x47,
  kPause = 0x48,
  kInsert = 0x49,
  kHome = 0x4A,
  kPageUp = 0x4B,
  kDelete = 0x4C,
  kEnd = 0x4D,
  kPageDown = 0x4E,
  kRight = 0x4F,
  kLeft = 0x50,
  kDown = 0x51,
  kUp = 0x52,
  kKeypadDivide = 0x54,
  kKeypadMultiply = 0x55,
  kKeypadMinus = 0x56,
  kKeypadPlus = 0x57,
  kKeypadEnter = 0x58,
  kKeypad1 = 0x59,
  kKeypad0 = 0x62,
  kKeypadPeriod = 0x63,
};
}  // namespace usb

struct KeyLocks {
  bool num_lock = false;
  bool caps_lock = false;
};

// The keystroke for a key pressed with these modifiers (kShift, kCtrl, kAlt)
// and locks: Ctrl with Pause or Scroll Lock is Ctrl-Break (the break
// keystroke). None for keys that store nothing (a modifier alone).
std::optional<Keystroke> KeystrokeForUsbKey(uint16_t usage, uint8_t modifiers, KeyLocks locks);

}  // namespace morvik
