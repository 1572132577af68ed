// The BIOS keyboard: the keystroke buffer as INT 09h fills it and INT 16h
// functions 00h and 01h read it, and the keystrokes a PC gives for named keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace morvik {

// Scan code in the high byte, character in the low byte, as INT 16h gives it.
using Keystroke = uint16_t;

constexpr Keystroke MakeKeystroke(uint8_t scan_code, uint8_t character) {
  return static_cast<Keystroke>(scan_code << 8 | character);
}

constexpr Keystroke kBreakKeystroke = 0x0000;

// Whether INT 16h 00h and 01h skip the keystroke, as a PC BIOS does: those
// only a 101-key keyboard makes, above 84h (Ctrl-PgUp), the last scan code an
// 84-key keyboard's BIOS stores.
constexpr bool BiosSkips(Keystroke keystroke) {
  return (keystroke >> 8) > 0x84;
}

class KeyboardBuffer {
 public:
  // The BIOS buffer has 16 slots and keeps one free: 15 keystrokes fit.
  static constexpr int kCapacity = 15;

  // False when the buffer is full and the keystroke is dropped.
  bool Store(Keystroke keystroke);
  // What Ctrl-Break does to the buffer: empty it, then store the break keystroke.
  void StoreBreak();
  void Clear() { count_ = 0; }

  // INT 16h 01h and 00h. As a PC BIOS does for these functions, both skip
  // every keystroke whose scan code lies above 84h: those only a 101-key
  // keyboard makes, such as F11 and F12 in all their forms, Ctrl-Tab, Alt-Tab,
  // Alt-Enter, Ctrl-Up and Alt with a grey cursor key.
  std::optional<Keystroke> Peek();
  std::optional<Keystroke> Take();

  std::vector<Keystroke> Contents() const;
  bool Empty() const { return count_ == 0; }

 private:
  void DropEnhancedKeystrokesAtHead();

  std::array<Keystroke, kCapacity> slots_{};
  int head_ = 0;
  int count_ = 0;
};

// The keystroke for a key name: one printable ASCII character, or Enter, Esc,
// Space, Tab, Backspace, F1-F12, Up, Down, Left, Right, Home, End, PgUp, PgDn,
// Ins, Del, Ctrl-C, Ctrl-Break (the break keystroke, 0000).
std::optional<Keystroke> KeystrokeForName(std::string_view name);

// The scan code of the main-block key that types this printable ASCII
// character, with Shift or without (a US keyboard's layout).
std::optional<uint8_t> ScanCodeForCharacter(char character);
// The keystroke that types this printable ASCII character.
std::optional<Keystroke> KeystrokeForCharacter(char character);

enum Modifiers : uint8_t { kNoModifier = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

// PC keys by their set-1 make code (the BIOS scan code of the unshifted key).
// Gives the keystroke the BIOS stores for that key with those modifiers, or
// nothing where the BIOS stores none (a modifier alone, Ctrl with a digit).
std::optional<Keystroke> KeystrokeForKey(uint8_t scan_code, uint8_t modifiers);

namespace scan {
enum : uint8_t {
  kEsc = 0x01,
  kBackspace = 0x0E,
  kTab = 0x0F,
  kEnter = 0x1C,
  kSpace = 0x39,
  kF1 = 0x3B,
  kF10 = 0x44,
  kHome = 0x47,
  kUp = 0x48,
  kPgUp = 0x49,
  kLeft = 0x4B,
  kRight = 0x4D,
  kEnd = 0x4F,
  kDown = 0x50,
  kPgDn = 0x51,
  kIns = 0x52,
  kDel = 0x53,
  kF11 = 0x57,
  kF12 = 0x58,
};
}  // namespace scan

}  // namespace morvik
