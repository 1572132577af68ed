#include "programs/morvik-ad/terminal_codec.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platforms/virtual/vga_palettes.h"

namespace morvik {

TerminalLayout FitPicture(int columns, int rows) {
  TerminalLayout layout;
  if (columns <= 0 || rows <= 0) return layout;
  // Width : height = 4 : 3 in square pixels; height counts half-cells.
  layout.width = std::min(columns, rows * 2 * 4 / 3);
  layout.pixel_height = std::min(rows * 2, (layout.width * 3 + 2) / 4);
  layout.left = (columns - layout.width) / 2;
  layout.top = (rows - layout.cell_rows()) / 2;
  return layout;
}

void TerminalFrameEncoder::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  layout_ = FitPicture(columns, rows);
  Invalidate();
}

namespace {

// The average colour of the picture's pixels that fall into one output pixel.
Rgb8 AreaColour(const std::array<uint8_t, kFrameBufferSize>& frame, const MonitorPalette& colours,
                int x0, int x1, int y0, int y1) {
  uint32_t sums[3] = {0, 0, 0};
  uint32_t count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgb8& colour = colours[frame[y * kScreenWidth + x]];
      sums[0] += colour.red;
      sums[1] += colour.green;
      sums[2] += colour.blue;
      ++count;
    }
  }
  return {static_cast<uint8_t>((sums[0] + count / 2) / count),
          static_cast<uint8_t>((sums[1] + count / 2) / count),
          static_cast<uint8_t>((sums[2] + count / 2) / count)};
}

void AppendColour(std::string& out, const char* prefix, const Rgb8& colour) {
  out += prefix;
  const uint8_t components[3] = {colour.red, colour.green, colour.blue};
  for (int i = 0; i < 3; ++i) {
    char digits[4];
    const auto result = std::to_chars(digits, digits + sizeof digits, components[i]);
    out.append(digits, result.ptr);
    out += i < 2 ? ';' : 'm';
  }
}

}  // namespace

const std::string& TerminalFrameEncoder::Encode(const std::array<uint8_t, kFrameBufferSize>& frame,
                                                const DacTable& dac) {
  const TerminalLayout& layout = layout_;
  std::string& body = output_;
  body.clear();
  if (layout.width <= 0 || layout.pixel_height <= 0) return body;
  const int cell_rows = layout.cell_rows();
  const bool whole = drawn_.empty();
  if (whole) drawn_.resize(static_cast<size_t>(layout.width) * cell_rows);

  const MonitorPalette colours = MonitorColours(dac);
  constexpr std::string_view kBegin = "\x1b[?2026h", kEnd = "\x1b[0m\x1b[?2026l";
  body += kBegin;
  if (whole) body += "\x1b[0m\x1b[2J";
  // The colours the terminal has set, none at first (no cell is drawn in none).
  constexpr uint32_t kUnset = 0xFFFFFFFF;
  uint32_t foreground = kUnset, background = kUnset;
  auto packed = [](const Rgb8& colour) {
    return uint32_t{colour.red} << 16 | uint32_t{colour.green} << 8 | colour.blue;
  };
  int cursor_row = -1, cursor_col = -1;
  for (int row = 0; row < cell_rows; ++row) {
    const int top_pixel = 2 * row, bottom_pixel = std::min(2 * row + 1, layout.pixel_height - 1);
    for (int column = 0; column < layout.width; ++column) {
      const int x0 = column * kScreenWidth / layout.width;
      const int x1 = std::max(x0 + 1, (column + 1) * kScreenWidth / layout.width);
      auto pixel = [&](int v) {
        const int y0 = v * kScreenHeight / layout.pixel_height;
        const int y1 = std::max(y0 + 1, (v + 1) * kScreenHeight / layout.pixel_height);
        return AreaColour(frame, colours, x0, x1, y0, y1);
      };
      Cell cell{pixel(top_pixel), pixel(bottom_pixel)};
      // An odd last half-row leaves the lower half to the terminal's colour.
      const bool half = bottom_pixel == top_pixel;
      Cell& drawn = drawn_[static_cast<size_t>(row) * layout.width + column];
      if (!whole && drawn == cell) continue;
      drawn = cell;
      const int screen_row = layout.top + row, screen_col = layout.left + column;
      if (cursor_row != screen_row || cursor_col != screen_col) {
        body +=
            "\x1b[" + std::to_string(screen_row + 1) + ';' + std::to_string(screen_col + 1) + 'H';
      }
      if (foreground != packed(cell.upper)) {
        AppendColour(body, "\x1b[38;2;", cell.upper);
        foreground = packed(cell.upper);
      }
      if (half) {
        if (background != kUnset) body += "\x1b[49m";
        background = kUnset;
      } else if (background != packed(cell.lower)) {
        AppendColour(body, "\x1b[48;2;", cell.lower);
        background = packed(cell.lower);
      }
      body += "\u2580";
      cursor_row = screen_row;
      cursor_col = screen_col + 1;
    }
  }
  if (body.size() == kBegin.size()) {
    body.clear();  // nothing changed
  } else {
    body += kEnd;
  }
  return body;
}

std::string TextScreenForTerminal(const ScreenState& screen) {
  const int columns = screen.text_columns;
  auto row_text = [&](int row, int length) {
    std::string text;
    for (int column = 0; column < length; ++column) {
      const uint8_t character = screen.text[row * columns + column].character;
      text += character >= 0x20 && character < 0x7F ? static_cast<char>(character) : ' ';
    }
    return text;
  };
  std::string out;
  for (int row = 0; row < screen.cursor_row; ++row) {
    std::string text = row_text(row, columns);
    text.erase(text.find_last_not_of(' ') + 1);
    out += text + "\r\n";
  }
  std::string last = row_text(screen.cursor_row, screen.cursor_col);
  return out + last;
}

// Keys

namespace {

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
  if (byte >= 0x01 && byte <= 0x1A) {
    // Ctrl with a letter.
    return KeystrokeForKey(*ScanCodeForCharacter(static_cast<char>('a' + byte - 1)), kCtrl);
  }
  return std::nullopt;
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
uint8_t ModifiersFromParameter(int parameter) {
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

}  // namespace

std::vector<Keystroke> TerminalKeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<Keystroke> keystrokes;
  while (!pending_.empty() && DecodeOne(keystrokes, false)) {
  }
  return keystrokes;
}

std::vector<Keystroke> TerminalKeyDecoder::Flush() {
  std::vector<Keystroke> keystrokes;
  while (!pending_.empty()) DecodeOne(keystrokes, true);
  return keystrokes;
}

bool TerminalKeyDecoder::DecodeOne(std::vector<Keystroke>& keystrokes, bool at_end) {
  auto emit = [&](std::optional<Keystroke> keystroke, size_t consumed) {
    if (keystroke) keystrokes.push_back(*keystroke);
    pending_.erase(0, consumed);
    return true;
  };
  const uint8_t first = static_cast<uint8_t>(pending_[0]);
  if (first != 0x1B) {
    if (first >= 0x20 && first < 0x7F) return emit(KeystrokeForName(pending_.substr(0, 1)), 1);
    if (first < 0x80) return emit(ControlKeystroke(first), 1);
    // UTF-8: the PC keyboard has no such keys; drop the whole character.
    size_t length = 1;
    while (length < pending_.size() && (static_cast<uint8_t>(pending_[length]) & 0xC0) == 0x80)
      ++length;
    if (length == pending_.size() && !at_end && length < 4) return false;
    return emit(std::nullopt, length);
  }
  if (pending_.size() == 1) {
    if (!at_end) return false;
    return emit(ControlKeystroke(0x1B), 1);
  }
  const char introducer = pending_[1];
  if (introducer == '[' || introducer == 'O') {
    // CSI or SS3: parameters, then a final byte from @ to ~.
    size_t end = 2;
    while (end < pending_.size() && (pending_[end] < 0x40 || pending_[end] > 0x7E)) ++end;
    if (end == pending_.size()) {
      if (!at_end) return false;
      return emit(ControlKeystroke(0x1B), 1);  // a cut-off sequence: only its Esc counts
    }
    const char final = pending_[end];
    const std::vector<int> parameters = Parameters(std::string_view(pending_).substr(2, end - 2));
    std::optional<uint8_t> scan_code;
    uint8_t modifiers = kNoModifier;
    if (final == '~') {
      scan_code = ScanCodeForTilde(parameters[0]);
      if (parameters.size() > 1) modifiers = ModifiersFromParameter(parameters[1]);
    } else {
      scan_code = ScanCodeForFinal(final);
      if (parameters.size() > 1) modifiers = ModifiersFromParameter(parameters[1]);
    }
    if (final == 'Z') return emit(KeystrokeForKey(scan::kTab, kShift), end + 1);  // Shift-Tab
    return emit(scan_code ? KeystrokeForKey(*scan_code, modifiers) : std::nullopt, end + 1);
  }
  // Esc before a key is that key with Alt.
  const uint8_t second = static_cast<uint8_t>(introducer);
  std::optional<Keystroke> plain;
  if (second >= 0x20 && second < 0x7F) {
    plain = KeystrokeForName(pending_.substr(1, 1));
  } else {
    plain = ControlKeystroke(second);
  }
  if (!plain || *plain == kBreakKeystroke) return emit(ControlKeystroke(0x1B), 1);
  const uint8_t scan_code = static_cast<uint8_t>(*plain >> 8);
  const bool shifted = second >= 'A' && second <= 'Z';
  return emit(KeystrokeForKey(scan_code, static_cast<uint8_t>(kAlt | (shifted ? kShift : 0))), 2);
}

}  // namespace morvik
