/*
 * Turns tokens into zero, one or two keystrokes each and appends them in the order the tokens
 * came. AppendKeystrokes sets replies aside, then reads single bytes through ByteKeystroke and
 * cursor or function key sequences through SequenceKeystroke, which looks up a scan code and adds
 * the modifiers. In between, an empty optional means "no such key", and the token then leaves
 * nothing behind. No state is kept from one token to the next.
 */
#include "programs/morvik-ad/terminal_keys.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace morvik {
namespace {

// Ctrl-I and Ctrl-M send the same bytes as Tab and Enter and so read as those keys, which is why
// they are picked out before the letters. Backspace is 7Fh here, which leaves 08h to Ctrl-H.
std::optional<Keystroke> ControlKeystroke(uint8_t byte) {
  switch (byte) {
    case 0x00:
      return KeystrokeForKey(0x03, kCtrl);  // Ctrl-@
    case 0x08:
      return KeystrokeForKey(0x23, kCtrl);  // Ctrl-H
    case 0x09:
      return KeystrokeForKey(scan::kTab, kNoModifier);
    case 0x0A:
      return KeystrokeForKey(0x24, kCtrl);  // Ctrl-J
    case 0x0D:
      return KeystrokeForKey(scan::kEnter, kNoModifier);
    case 0x1B:
      return KeystrokeForKey(scan::kEsc, kNoModifier);
    case 0x1C:
      return kBreakKeystroke;  // Ctrl-\ stands for Ctrl-Break
    case 0x1D:
      return KeystrokeForKey(0x1B, kCtrl);  // Ctrl-]
    case 0x1E:
      return KeystrokeForKey(0x07, kCtrl);  // Ctrl-^
    case 0x1F:
      return KeystrokeForKey(0x0C, kCtrl);  // Ctrl-_
    case 0x7F:
      return KeystrokeForKey(scan::kBackspace, kNoModifier);
    default:
      break;
  }
  // 01h gives 'a' and 1Ah gives 'z'. The result is dereferenced unchecked, so ScanCodeForCharacter
  // must know every lower-case letter.
  if (byte >= 0x01 && byte <= 0x1A) {
    // Ctrl with a letter.
    return KeystrokeForKey(*ScanCodeForCharacter(static_cast<char>('a' + byte - 1)), kCtrl);
  }
  return std::nullopt;
}

// A byte as typed: a printable character or a control byte.
std::optional<Keystroke> ByteKeystroke(char byte) {
  // Bytes from 80h up fail this test whether char is signed or not, and ControlKeystroke finds no
  // key for them.
  if (byte >= 0x20 && byte < 0x7F) return KeystrokeForCharacter(byte);
  return ControlKeystroke(static_cast<uint8_t>(byte));
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
uint8_t ModifiersFromParameter(int parameter) {
  // 6 gives bits 5, Shift and Ctrl. Bits above these three are ignored.
  const int bits = parameter - 1;
  uint8_t modifiers = kNoModifier;
  if (bits & 1) modifiers |= kShift;
  if (bits & 2) modifiers |= kAlt;
  if (bits & 4) modifiers |= kCtrl;
  return modifiers;
}

std::optional<uint8_t> ScanCodeForFinal(char final) {
  switch (final) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
      return scan::kF1;
    case 'Q':
      return uint8_t{scan::kF1 + 1};
    case 'R':
      return uint8_t{scan::kF1 + 2};
    case 'S':
      return uint8_t{scan::kF1 + 3};
    default:
      return std::nullopt;
  }
}

// The numbering skips 16 and 22, hence the separate runs: 15 is F5, 17 is F6 and 21 is F10. F11
// and F12 have constants of their own, as their scan codes do not follow F10's.
std::optional<uint8_t> ScanCodeForTilde(int number) {
  switch (number) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kIns;
    case 3:
      return scan::kDel;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPgUp;
    case 6:
      return scan::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(scan::kF1 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(scan::kF1 + 5 + number - 17);
    case 23:
      return scan::kF11;
    case 24:
      return scan::kF12;
    default:
      return std::nullopt;
  }
}

// Holds at least one entry, even for empty text, so callers may read the first unchecked. A field
// that is empty or no number stays 0: "3;5" gives 3 and 5, "1;" gives 1 and 0.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> parameters;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    int value = 0;
    std::from_chars(text.data() + start, text.data() + end, value);
    parameters.push_back(value);
    start = end + 1;
  }
  return parameters;
}

// A cursor or function key's CSI or SS3 sequence.
std::optional<Keystroke> SequenceKeystroke(const TerminalToken& token) {
  if (token.byte == 'Z') return KeystrokeForKey(scan::kTab, kShift);  // Shift-Tab
  const std::vector<int> parameters = Parameters(token.text);
  // The first parameter names the key only before '~': "3;5" there is Ctrl-Del, while "1;2" before
  // 'A' is Shift-Up.
  const std::optional<uint8_t> scan_code =
      token.byte == '~' ? ScanCodeForTilde(parameters[0]) : ScanCodeForFinal(token.byte);
  if (!scan_code) return std::nullopt;
  uint8_t modifiers = kNoModifier;
  if (parameters.size() > 1) modifiers = ModifiersFromParameter(parameters[1]);
  return KeystrokeForKey(*scan_code, modifiers);
}

}  // namespace

void AppendKeystrokes(const TerminalToken& token, std::vector<Keystroke>& keystrokes) {
  auto append = [&](std::optional<Keystroke> keystroke) {
    if (keystroke) keystrokes.push_back(*keystroke);
  };
  // Must come first: a cursor report ends in R as F3 does, and would otherwise be typed as a key.
  if (IsReply(token)) return;
  switch (token.kind) {
    case TerminalToken::Kind::kByte:
      append(ByteKeystroke(token.byte));
      break;
    case TerminalToken::Kind::kEscaped: {
      // Esc before a key is that key with Alt. Before Ctrl-\ (Alt-Ctrl-\, or
      // the two typed quickly) it is Esc, then Ctrl-\ as the key it is: only
      // Ctrl-\ alone stands for Ctrl-Break.
      const std::optional<Keystroke> plain = ByteKeystroke(token.byte);
      if (!plain || *plain == kBreakKeystroke) {
        append(ControlKeystroke(0x1B));
        // Built directly, since ControlKeystroke would make 1Ch the break keystroke again. A byte
        // without a keystroke adds nothing after the Esc.
        append(plain ? MakeKeystroke(0x2B, 0x1C) : plain);
        break;
      }
      // The scan code is the high byte and is the same for 'a' and 'A', so Shift has to be taken
      // from the byte itself.
      const uint8_t scan_code = static_cast<uint8_t>(*plain >> 8);
      const bool shifted = token.byte >= 'A' && token.byte <= 'Z';
      append(KeystrokeForKey(scan_code, static_cast<uint8_t>(kAlt | (shifted ? kShift : 0))));
      break;
    }
    case TerminalToken::Kind::kCsi:
    case TerminalToken::Kind::kSs3:
      append(SequenceKeystroke(token));
      break;
    case TerminalToken::Kind::kCharacter:  // the PC keyboard has no such keys
    case TerminalToken::Kind::kOsc:
    case TerminalToken::Kind::kDcs:
      break;
  }
}

std::vector<Keystroke> KeystrokesFor(const std::vector<TerminalToken>& tokens) {
  std::vector<Keystroke> keystrokes;
  for (const TerminalToken& token : tokens) AppendKeystrokes(token, keystrokes);
  return keystrokes;
}

}  // namespace morvik
