/*
 * Queues keystrokes in a fixed ring and works out the 16-bit keystroke, scan code high and
 * character low, for a key, a character or a name. The ring is a head and a count, and Peek and
 * Take drop the keystrokes that BiosSkips picks out before they answer. The lookups search two
 * tables, one listing whole keystrokes and one building them from characters. KeystrokeForName
 * rests on the other lookups, and what has no keystroke comes back as an empty optional.
 */
#include "platforms/virtual/keyboard.h"

#include <algorithm>
#include <string>

namespace morvik {

// When the ring is full the new keystroke is refused and the waiting ones stay.
bool KeyboardBuffer::Store(Keystroke keystroke) {
  if (count_ == kCapacity) return false;
  // The index wraps: with head_ on the last slot and one keystroke waiting, the next goes into
  // slot 0.
  slots_[(head_ + count_) % kCapacity] = keystroke;
  ++count_;
  return true;
}

void KeyboardBuffer::StoreBreak() {
  // Clearing first means the break keystroke finds room even when the buffer was full.
  Clear();
  Store(kBreakKeystroke);
}

void KeyboardBuffer::DropEnhancedKeystrokesAtHead() {
  // Stops at the first keystroke that is not skipped; skippable ones behind it keep their slots
  // until they reach the head.
  while (count_ > 0 && BiosSkips(slots_[head_])) {
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
}

// Not const, since looking may already remove skipped keystrokes from the head.
std::optional<Keystroke> KeyboardBuffer::Peek() {
  DropEnhancedKeystrokesAtHead();
  if (count_ == 0) return std::nullopt;
  return slots_[head_];
}

std::optional<Keystroke> KeyboardBuffer::Take() {
  const std::optional<Keystroke> keystroke = Peek();
  if (keystroke) {
    // Peek has cleared the head of skipped keystrokes, so head_ is at the one being returned.
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  return keystroke;
}

// Oldest first, and including keystrokes that Peek would drop.
std::vector<Keystroke> KeyboardBuffer::Contents() const {
  std::vector<Keystroke> contents;
  for (int i = 0; i < count_; ++i) contents.push_back(slots_[(head_ + i) % kCapacity]);
  return contents;
}

namespace {

// Lies outside the 16-bit keystrokes, so it cannot be mistaken for one; the tables hold int to
// have room for it.
constexpr int kNone = -1;

// One key of the main block. Ctrl gives the listed keystroke or none;
// Alt gives the scan code with character 0 (or alt_scan_code when it differs).
struct CharacterKey {
  uint8_t scan_code;
  char normal;
  char shifted;
  int ctrl_keystroke;
  // Letters repeat their own scan code here, but the digit row differs: the 1 key is 02h and gives
  // 78h with Alt.
  uint8_t alt_scan_code;
};

// Ctrl with a letter gives its place in the alphabet as the character: C is the third letter,
// hence 2E03h. Ctrl-2 is listed with character 0.
constexpr CharacterKey kCharacterKeys[] = {
    {0x02, '1', '!', kNone, 0x78},   {0x03, '2', '@', 0x0300, 0x79}, {0x04, '3', '#', kNone, 0x7A},
    {0x05, '4', '$', kNone, 0x7B},   {0x06, '5', '%', kNone, 0x7C},  {0x07, '6', '^', 0x071E, 0x7D},
    {0x08, '7', '&', kNone, 0x7E},   {0x09, '8', '*', kNone, 0x7F},  {0x0A, '9', '(', kNone, 0x80},
    {0x0B, '0', ')', kNone, 0x81},   {0x0C, '-', '_', 0x0C1F, 0x82}, {0x0D, '=', '+', kNone, 0x83},
    {0x10, 'q', 'Q', 0x1011, 0x10},  {0x11, 'w', 'W', 0x1117, 0x11}, {0x12, 'e', 'E', 0x1205, 0x12},
    {0x13, 'r', 'R', 0x1312, 0x13},  {0x14, 't', 'T', 0x1414, 0x14}, {0x15, 'y', 'Y', 0x1519, 0x15},
    {0x16, 'u', 'U', 0x1615, 0x16},  {0x17, 'i', 'I', 0x1709, 0x17}, {0x18, 'o', 'O', 0x180F, 0x18},
    {0x19, 'p', 'P', 0x1910, 0x19},  {0x1A, '[', '{', 0x1A1B, 0x1A}, {0x1B, ']', '}', 0x1B1D, 0x1B},
    {0x1E, 'a', 'A', 0x1E01, 0x1E},  {0x1F, 's', 'S', 0x1F13, 0x1F}, {0x20, 'd', 'D', 0x2004, 0x20},
    {0x21, 'f', 'F', 0x2106, 0x21},  {0x22, 'g', 'G', 0x2207, 0x22}, {0x23, 'h', 'H', 0x2308, 0x23},
    {0x24, 'j', 'J', 0x240A, 0x24},  {0x25, 'k', 'K', 0x250B, 0x25}, {0x26, 'l', 'L', 0x260C, 0x26},
    {0x27, ';', ':', kNone, 0x27},   {0x28, '\'', '"', kNone, 0x28}, {0x29, '`', '~', kNone, 0x29},
    {0x2B, '\\', '|', 0x2B1C, 0x2B}, {0x2C, 'z', 'Z', 0x2C1A, 0x2C}, {0x2D, 'x', 'X', 0x2D18, 0x2D},
    {0x2E, 'c', 'C', 0x2E03, 0x2E},  {0x2F, 'v', 'V', 0x2F16, 0x2F}, {0x30, 'b', 'B', 0x3002, 0x30},
    {0x31, 'n', 'N', 0x310E, 0x31},  {0x32, 'm', 'M', 0x320D, 0x32}, {0x33, ',', '<', kNone, 0x33},
    {0x34, '.', '>', kNone, 0x34},   {0x35, '/', '?', kNone, 0x35},  {0x39, ' ', ' ', 0x3920, 0x39},
};

// Keys whose keystrokes are listed whole: normal, Shift, Ctrl, Alt.
struct SpecialKey {
  uint8_t scan_code;
  int normal, shifted, ctrl, alt;
};

// F11 and F12 are listed here because each modifier moves them by two codes, not to a block of ten
// as with F1 to F10.
constexpr SpecialKey kSpecialKeys[] = {
    {scan::kEsc, 0x011B, 0x011B, 0x011B, 0x0100},
    {scan::kBackspace, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {scan::kTab, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {scan::kEnter, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600},
    {scan::kF11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {scan::kF12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    // The grey cursor block; Shift leaves these keys as they are.
    {scan::kHome, 0x4700, 0x4700, 0x7700, 0x9700},
    {scan::kUp, 0x4800, 0x4800, 0x8D00, 0x9800},
    {scan::kPgUp, 0x4900, 0x4900, 0x8400, 0x9900},
    {scan::kLeft, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {scan::kRight, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {scan::kEnd, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {scan::kDown, 0x5000, 0x5000, 0x9100, 0xA000},
    {scan::kPgDn, 0x5100, 0x5100, 0x7600, 0xA100},
    {scan::kIns, 0x5200, 0x5200, 0x9200, 0xA200},
    {scan::kDel, 0x5300, 0x5300, 0x9300, 0xA300},
};

std::optional<Keystroke> AsKeystroke(int value) {
  if (value == kNone) return std::nullopt;
  return static_cast<Keystroke>(value);
}

}  // namespace

// When several modifiers are held, Alt wins over Ctrl and Ctrl over Shift, in all three groups of
// keys.
std::optional<Keystroke> KeystrokeForKey(uint8_t scan_code, uint8_t modifiers) {
  // F1 to F10: Shift, Ctrl and Alt each move to a block of their own.
  if (scan_code >= scan::kF1 && scan_code <= scan::kF10) {
    // F3 has offset 2, so it gives 56h with Shift, 60h with Ctrl and 6Ah with Alt, each with
    // character 0.
    const uint8_t offset = scan_code - scan::kF1;
    uint8_t first = scan::kF1;
    if (modifiers & kAlt) {
      first = 0x68;
    } else if (modifiers & kCtrl) {
      first = 0x5E;
    } else if (modifiers & kShift) {
      first = 0x54;
    }
    return MakeKeystroke(static_cast<uint8_t>(first + offset), 0);
  }
  for (const SpecialKey& key : kSpecialKeys) {
    if (key.scan_code != scan_code) continue;
    if (modifiers & kAlt) return AsKeystroke(key.alt);
    if (modifiers & kCtrl) return AsKeystroke(key.ctrl);
    return AsKeystroke(modifiers & kShift ? key.shifted : key.normal);
  }
  for (const CharacterKey& key : kCharacterKeys) {
    if (key.scan_code != scan_code) continue;
    if (modifiers & kAlt) return MakeKeystroke(key.alt_scan_code, 0);
    // Empty for a key such as 1, which has no Ctrl keystroke.
    if (modifiers & kCtrl) return AsKeystroke(key.ctrl_keystroke);
    return MakeKeystroke(scan_code,
                         static_cast<uint8_t>(modifiers & kShift ? key.shifted : key.normal));
  }
  return std::nullopt;
}

// Both characters of a key give the same code, so 'a' and 'A' are both 1Eh and the caller cannot
// tell whether Shift was needed.
std::optional<uint8_t> ScanCodeForCharacter(char character) {
  for (const CharacterKey& key : kCharacterKeys) {
    if (key.normal == character || key.shifted == character) return key.scan_code;
  }
  return std::nullopt;
}

std::optional<Keystroke> KeystrokeForCharacter(char character) {
  const std::optional<uint8_t> scan_code = ScanCodeForCharacter(character);
  if (!scan_code) return std::nullopt;
  // The character itself goes into the low byte, so Shift need not be worked out: 'A' gives 1E41h.
  return MakeKeystroke(*scan_code, static_cast<uint8_t>(character));
}

std::optional<Keystroke> KeystrokeForName(std::string_view name) {
  // A single character is taken literally, so "F" is the letter and not the start of a function
  // key's name.
  if (name.size() == 1) return KeystrokeForCharacter(name[0]);
  struct NamedKey {
    std::string_view name;
    uint8_t scan_code;
  };
  static constexpr NamedKey kNamedKeys[] = {
      {"Enter", scan::kEnter},
      {"Esc", scan::kEsc},
      {"Space", scan::kSpace},
      {"Tab", scan::kTab},
      {"Backspace", scan::kBackspace},
      {"F11", scan::kF11},
      {"F12", scan::kF12},
      {"Up", scan::kUp},
      {"Down", scan::kDown},
      {"Left", scan::kLeft},
      {"Right", scan::kRight},
      {"Home", scan::kHome},
      {"End", scan::kEnd},
      {"PgUp", scan::kPgUp},
      {"PgDn", scan::kPgDn},
      {"Ins", scan::kIns},
      {"Del", scan::kDel},
  };
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == name) return KeystrokeForKey(key.scan_code, kNoModifier);
  }
  // 2Eh is the C key, so this comes out of the table as 2E03h.
  if (name == "Ctrl-C") return KeystrokeForKey(0x2E, kCtrl);
  if (name == "Ctrl-Break") return kBreakKeystroke;
  // F11 and F12 have already been matched by the table, which leaves F1 to F10 here.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    const std::string digits(name.substr(1));
    // Only digits reach std::stoi, two at most, so it can neither throw nor overflow. A leading
    // zero is refused, so "F01" names no key.
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0') {
      const int number = std::stoi(digits);
      if (number >= 1 && number <= 10) {
        return KeystrokeForKey(static_cast<uint8_t>(scan::kF1 + number - 1), kNoModifier);
      }
    }
  }
  return std::nullopt;
}

}  // namespace morvik
