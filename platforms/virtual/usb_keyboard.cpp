/*
 * Turns a USB key into a BIOS keystroke in stages: Ctrl-Break first, then the keypad, then the
 * other keys by way of their PC scan code. Printable keys find that code through the character
 * they type unshifted, the others by range or table. A key that no stage knows gives nothing.
 */
#include "platforms/virtual/usb_keyboard.h"

namespace morvik {
namespace {

// The character a US keyboard types with this key, unshifted.
std::optional<char> UsCharacter(uint16_t usage) {
  // Letter usages run in alphabetical order: 0x06 gives 'a' + 2, which is 'c'.
  if (usage >= usb::kA && usage <= usb::kZ) return static_cast<char>('a' + (usage - usb::kA));
  // Zero needs the table below, since its usage follows that of 9 while its character precedes
  // '1'.
  if (usage >= usb::k1 && usage <= usb::k9) return static_cast<char>('1' + (usage - usb::k1));
  struct Key {
    uint16_t usage;
    char character;
  };
  static constexpr Key kKeys[] = {
      {usb::k0, '0'},          {usb::kSpace, ' '},       {usb::kMinus, '-'},
      {usb::kEquals, '='},     {usb::kLeftBracket, '['}, {usb::kRightBracket, ']'},
      {usb::kBackslash, '\\'}, {usb::kSemicolon, ';'},   {usb::kApostrophe, '\''},
      {usb::kGrave, '`'},      {usb::kComma, ','},       {usb::kPeriod, '.'},
      {usb::kSlash, '/'},
  };
  for (const Key& key : kKeys) {
    if (key.usage == usage) return key.character;
  }
  return std::nullopt;
}

// PC scan codes (set 1) of the keys of the main block.
std::optional<uint8_t> PcScanCode(uint16_t usage) {
  if (std::optional<char> character = UsCharacter(usage)) return ScanCodeForCharacter(*character);
  // Both numberings are contiguous here: usage 0x43 gives 0x3B + 9 = 0x44, F10. F11 and F12 lie
  // apart in set 1 and come from the table.
  if (usage >= usb::kF1 && usage <= usb::kF10) return scan::kF1 + (usage - usb::kF1);
  struct Key {
    uint16_t usage;
    uint8_t scan_code;
  };
  // Keypad Enter shares the main Enter's scan code, so the two cannot be told apart afterwards.
  static constexpr Key kKeys[] = {
      {usb::kEnter, scan::kEnter},
      {usb::kEsc, scan::kEsc},
      {usb::kBackspace, scan::kBackspace},
      {usb::kTab, scan::kTab},
      {usb::kF11, scan::kF11},
      {usb::kF12, scan::kF12},
      {usb::kInsert, scan::kIns},
      {usb::kHome, scan::kHome},
      {usb::kPageUp, scan::kPgUp},
      {usb::kDelete, scan::kDel},
      {usb::kEnd, scan::kEnd},
      {usb::kPageDown, scan::kPgDn},
      {usb::kRight, scan::kRight},
      {usb::kLeft, scan::kLeft},
      {usb::kDown, scan::kDown},
      {usb::kUp, scan::kUp},
      {usb::kKeypadEnter, scan::kEnter},
  };
  for (const Key& key : kKeys) {
    if (key.usage == usage) return key.scan_code;
  }
  return std::nullopt;
}

// The numeric keypad: with Num Lock its digits and point, else the cursor keys.
std::optional<Keystroke> KeypadKeystroke(uint16_t usage, bool num_lock) {
  // Keypad 1 to 9, 0 and the point, in the order of their usages.
  static constexpr uint8_t kScanCodes[] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D,
                                           0x47, 0x48, 0x49, 0x52, 0x53};
  // Must stay in step with kScanCodes, as one index picks from both.
  static constexpr char kCharacters[] = "1234567890.";
  if (usage >= usb::kKeypad1 && usage <= usb::kKeypadPeriod) {
    // Keypad 7 is usage 0x5F, so index 6: 0x4737 with Num Lock, 0x4700 (Home) without.
    const int index = usage - usb::kKeypad1;
    if (num_lock) return MakeKeystroke(kScanCodes[index], static_cast<uint8_t>(kCharacters[index]));
    if (kScanCodes[index] == 0x4C) return std::nullopt;  // the middle key does nothing then
    return MakeKeystroke(kScanCodes[index], 0);
  }
  // Num Lock makes no difference to the operator keys.
  switch (usage) {
    case usb::kKeypadPlus:
      return MakeKeystroke(0x4E, '+');
    case usb::kKeypadMinus:
      return MakeKeystroke(0x4A, '-');
    case usb::kKeypadMultiply:
      return MakeKeystroke(0x37, '*');
    case usb::kKeypadDivide:
      return MakeKeystroke(0x35, '/');
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Keystroke> KeystrokeForUsbKey(uint16_t usage, uint8_t modifiers, KeyLocks locks) {
  // Must come first, since no later stage has an entry for either key.
  if ((modifiers & kCtrl) && (usage == usb::kPause || usage == usb::kScrollLock))
    return kBreakKeystroke;
  // A keypad keystroke returns here, so Shift, Ctrl and Alt do not affect it. The middle key
  // without Num Lock falls through, but PcScanCode does not know it either, so the result is still
  // nothing.
  if (std::optional<Keystroke> keypad = KeypadKeystroke(usage, locks.num_lock)) return keypad;
  const std::optional<uint8_t> scan_code = PcScanCode(usage);
  if (!scan_code) return std::nullopt;
  // Caps Lock turns letters the other way.
  if (locks.caps_lock && usage >= usb::kA && usage <= usb::kZ) modifiers ^= kShift;
  // Shift held under Caps Lock has been toggled off for a letter, while a digit key keeps its
  // Shift.
  return KeystrokeForKey(*scan_code, modifiers);
}

}  // namespace morvik
