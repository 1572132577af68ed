/*
 * Draws a VGA picture in a terminal as half-block characters, asks the terminal what its palette
 * can do, and turns its input bytes into PC keystrokes. For output, Resize fixes the layout, then
 * Encode picks the cells, compares them with the ones drawn last and returns just the bytes for
 * the difference, so its output has to reach the terminal complete and in order. The probe's
 * Request goes out first, its Feed takes the replies until it returns true, and then ChooseColours
 * can judge them. The key decoder keeps unfinished sequences between calls and needs Expire once
 * deadline has passed.
 */
#include "programs/morvik-ad/terminal_codec.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platforms/virtual/vga_palettes.h"

namespace morvik {

// Fits the largest 4:3 picture into the terminal and centres it. An empty terminal gives the
// default layout, and Encode draws nothing while width or height is not positive. With 80 columns
// and 25 rows, height is the limit: the width is 50 * 4 / 3 = 66 and the height (198 + 2) / 4 = 50
// half-cells, with 7 columns free on the left.
TerminalLayout FitPicture(int columns, int rows) {
  TerminalLayout layout;
  if (columns <= 0 || rows <= 0) return layout;
  // Width : height = 4 : 3 in square pixels; height counts half-cells.
  layout.width = std::min(columns, rows * 2 * 4 / 3);
  // Adding 2 before dividing by 4 rounds to the nearest half-cell, so one column still gets a
  // height of (3 + 2) / 4 = 1, not 0.
  layout.pixel_height = std::min(rows * 2, (layout.width * 3 + 2) / 4);
  layout.left = (columns - layout.width) / 2;
  layout.top = (rows - layout.cell_rows()) / 2;
  return layout;
}

// The cells are indexed by layout width, so after a change of size the ones drawn before no longer
// match their places on the screen.
void TerminalFrameEncoder::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  layout_ = FitPicture(columns, rows);
  Invalidate();
}

namespace {

// The average colour of the picture's pixels that fall into one output pixel.
uint32_t AreaColour(const std::array<uint8_t, kFrameBufferSize>& frame,
                    const MonitorPalette& colours, int x0, int x1, int y0, int y1) {
  // The ranges are half-open and must hold at least one pixel, or count stays 0 and the division
  // below fails; UpdateCells makes sure of that.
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
  // Half the count is added to round to nearest: components 0 and 255 give (255 + 1) / 2 = 128.
  const uint32_t red = (sums[0] + count / 2) / count, green = (sums[1] + count / 2) / count,
                 blue = (sums[2] + count / 2) / count;
  return red << 16 | green << 8 | blue;
}

// The index most of the picture's pixels under one output pixel have (the
// first of them in reading order on a tie). A mix of indices has no entry of
// its own whose colour would follow the palette, so edges step instead of
// blending, but every colour stays exact through every palette change.
uint32_t AreaIndex(const std::array<uint8_t, kFrameBufferSize>& frame, int x0, int x1, int y0,
                   int y1) {
  // Counts and picks in one pass. As just a strictly higher count replaces the best, a tie goes to
  // the index that reached that count first: 1, 2, 2, 1 gives 2.
  std::array<uint32_t, 256> counts{};
  uint8_t best = frame[y0 * kScreenWidth + x0];
  uint32_t best_count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint8_t index = frame[y * kScreenWidth + x];
      if (++counts[index] > best_count) {
        best_count = counts[index];
        best = index;
      }
    }
  }
  return best;
}

// Ten digits hold the largest 32-bit value, 4294967295, so the conversion can't run out of room.
// It writes no terminating zero, hence the explicit end.
void AppendNumber(std::string& out, uint32_t value) {
  char digits[10];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Takes the colour as 0xRRGGBB with the top byte zero, since red is not masked. 0x123456 is
// written as 18;52;86 after the prefix.
void AppendTruecolor(std::string& out, const char* prefix, uint32_t colour) {
  out += prefix;
  AppendNumber(out, colour >> 16);
  out += ';';
  AppendNumber(out, colour >> 8 & 0xFF);
  out += ';';
  AppendNumber(out, colour & 0xFF);
  out += 'm';
}

// Keeps the leading zero, so that a component has two digits: 10 becomes 0a.
void AppendHex(std::string& out, uint8_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[value >> 4];
  out += kDigits[value & 0xF];
}

// One palette entry as OSC 4 takes it: "N;rgb:rr/gg/bb".
void AppendPaletteEntry(std::string& out, int index, const Rgb8& colour) {
  AppendNumber(out, static_cast<uint32_t>(index));
  out += ";rgb:";
  AppendHex(out, colour.red);
  out += '/';
  AppendHex(out, colour.green);
  out += '/';
  AppendHex(out, colour.blue);
}

// OSC opens an operating system command and ST closes it; text sent after an unclosed one would be
// taken as part of it.
constexpr std::string_view kOsc = "\x1b]", kStringEnd = "\x1b\\";

}  // namespace

// Maps the picture onto the cells, two output pixels to a cell, one above the other. Needs a
// layout with positive width and height, which Encode checks first. Truecolor cells are computed
// anew for each frame, because a palette step changes them even when the frame stays the same.
void TerminalFrameEncoder::UpdateCells(const std::array<uint8_t, kFrameBufferSize>& frame,
                                       const MonitorPalette& colours) {
  const TerminalLayout& layout = layout_;
  const bool palette = colours_ == TerminalColours::kPalette;
  // Palette cells hold indices, which a palette step does not change.
  if (palette && cells_picked_ && frame == picked_frame_) return;
  const int cell_rows = layout.cell_rows();
  cells_.resize(static_cast<size_t>(layout.width) * cell_rows);
  for (int row = 0; row < cell_rows; ++row) {
    const int top_pixel = 2 * row, bottom_pixel = 2 * row + 1;
    for (int column = 0; column < layout.width; ++column) {
      const int x0 = column * kScreenWidth / layout.width;
      // Neighbouring columns share their limits, so no source pixel is skipped: for 320 pixels on
      // 66 columns, column 1 covers pixels 4 to 8. Where the terminal has more columns than the
      // picture has pixels, both limits can be equal, and the maximum keeps one pixel in the area.
      const int x1 = std::max(x0 + 1, (column + 1) * kScreenWidth / layout.width);
      auto pixel = [&](int v) {
        // An odd last half-row leaves the lower half to the terminal's colour.
        if (v >= layout.pixel_height) return kNoColour;
        const int y0 = v * kScreenHeight / layout.pixel_height;
        const int y1 = std::max(y0 + 1, (v + 1) * kScreenHeight / layout.pixel_height);
        return palette ? AreaIndex(frame, x0, x1, y0, y1)
                       : AreaColour(frame, colours, x0, x1, y0, y1);
      };
      cells_[static_cast<size_t>(row) * layout.width + column] = {pixel(top_pixel),
                                                                  pixel(bottom_pixel)};
    }
  }
  if (palette) {
    // Kept for the early return above, which holds until Encode clears cells_picked_ for a full
    // redraw.
    picked_frame_ = frame;
    cells_picked_ = true;
  }
}

// Sends the entries that differ from those sent last, or all 256 the first time. If entries 3 and
// 7 changed, batching gives one sequence holding 4;3;rgb:...;7;rgb:..., and otherwise there are
// two complete sequences. With no change it adds nothing.
void TerminalFrameEncoder::AppendPaletteChanges(const MonitorPalette& colours) {
  bool open = false;
  for (int index = 0; index < 256; ++index) {
    if (palette_sent_ && palette_[index] == colours[index]) continue;
    palette_[index] = colours[index];
    if (batching_ == PaletteBatching::kOneEntryEach || !open) {
      output_ += kOsc;
      output_ += "4;";
    } else {
      output_ += ';';
    }
    AppendPaletteEntry(output_, index, colours[index]);
    open = true;
    if (batching_ == PaletteBatching::kOneEntryEach) output_ += kStringEnd;
  }
  if (open && batching_ == PaletteBatching::kBatched) output_ += kStringEnd;
  palette_sent_ = true;
}

// Writes the changed cells, or all of them if whole is set, and records them in drawn_. Cursor
// place and colours are tracked as the terminal will have them, so that moves and colour codes are
// sent only where they differ.
void TerminalFrameEncoder::AppendCells(bool whole) {
  const TerminalLayout& layout = layout_;
  const bool palette = colours_ == TerminalColours::kPalette;
  const char* foreground_code = palette ? "\x1b[38;5;" : "\x1b[38;2;";
  const char* background_code = palette ? "\x1b[48;5;" : "\x1b[48;2;";
  auto append_colour = [&](const char* code, uint32_t colour) {
    if (palette) {
      output_ += code;
      AppendNumber(output_, colour);
      output_ += 'm';
    } else {
      AppendTruecolor(output_, code, colour);
    }
  };
  // The colours the terminal has set, none at first (no cell is drawn in none).
  constexpr uint32_t kUnset = 0xFFFFFFFE;
  // Starting unset makes the first cell written set both colours, as the terminal was reset at the
  // end of the last drawn frame.
  uint32_t foreground = kUnset, background = kUnset;
  int cursor_row = -1, cursor_col = -1;
  for (int row = 0; row < layout.cell_rows(); ++row) {
    for (int column = 0; column < layout.width; ++column) {
      const size_t at = static_cast<size_t>(row) * layout.width + column;
      const Cell& cell = cells_[at];
      Cell& drawn = drawn_[at];
      if (!whole && drawn == cell) continue;
      drawn = cell;
      const int screen_row = layout.top + row, screen_col = layout.left + column;
      // Printing a character moves the cursor one column on, so a run of changed cells needs one
      // move. A new row differs in cursor_row and gets its own move, so nothing depends on how the
      // terminal wraps at its right edge.
      if (cursor_row != screen_row || cursor_col != screen_col) {
        output_ += "\x1b[";
        // Terminal coordinates start at 1, the layout's at 0.
        AppendNumber(output_, static_cast<uint32_t>(screen_row + 1));
        output_ += ';';
        AppendNumber(output_, static_cast<uint32_t>(screen_col + 1));
        output_ += 'H';
      }
      if (foreground != cell.upper) {
        append_colour(foreground_code, cell.upper);
        foreground = cell.upper;
      }
      if (background != cell.lower) {
        if (cell.lower == kNoColour) {
          // Sets the default background, which is how the half-row below an odd picture height
          // stays in the terminal's own colour.
          output_ += "\x1b[49m";
        } else {
          append_colour(background_code, cell.lower);
        }
        background = cell.lower;
      }
      // The upper half block: its ink shows the upper pixel in the foreground colour and the rest
      // shows the lower pixel in the background colour.
      output_ += "\u2580";
      cursor_row = screen_row;
      cursor_col = screen_col + 1;
    }
  }
}

// The returned reference is to output_, which the next call clears and fills again, so use or copy
// it before then. The result is empty if neither the palette nor a cell changed.
const std::string& TerminalFrameEncoder::Encode(const std::array<uint8_t, kFrameBufferSize>& frame,
                                                const DacTable& dac) {
  output_.clear();
  if (layout_.width <= 0 || layout_.pixel_height <= 0) return output_;
  // An empty drawn_ asks for a full redraw. The blank cells assigned below merely give it its
  // size, since AppendCells does not compare them when whole is set.
  const bool whole = drawn_.empty();
  if (whole) {
    drawn_.assign(static_cast<size_t>(layout_.width) * layout_.cell_rows(), Cell{});
    // The remembered frame may belong to cells of another size, so they have to be picked again
    // even if the frame is the same.
    cells_picked_ = false;
  }
  const MonitorPalette colours = MonitorColours(dac);
  UpdateCells(frame, colours);
  const bool palette = colours_ == TerminalColours::kPalette;
  if (palette) AppendPaletteChanges(colours);

  // Mode 2026 asks the terminal to show everything between the two marks at once. The colour reset
  // before the end mark is what lets the next frame start with unset colours.
  constexpr std::string_view kBegin = "\x1b[?2026h", kEnd = "\x1b[0m\x1b[?2026l";
  // Taken after the palette changes, so cutting back to this point drops the begin mark but keeps
  // the palette bytes.
  const size_t cells_start = output_.size();
  output_ += kBegin;
  // The reset comes before the clear because many terminals fill a cleared screen with the current
  // background.
  if (whole) output_ += "\x1b[0m\x1b[2J";
  const size_t cells_body = output_.size();
  AppendCells(whole);
  if (!whole && output_.size() == cells_body) {
    output_.resize(cells_start);  // no cell changed
    // xterm repaints after a palette change only once something else follows.
    if (!output_.empty()) output_ += "\x1b[0m";
  } else {
    output_ += kEnd;
  }
  return output_;
}

// The colour probe

namespace {

// The reply is compared with this in all three components, each of which is different.
constexpr Rgb8 kTestColour = {0x12, 0x34, 0x56};

// "rgb:R/G/B" with one to four hex digits a component, as 8-bit RGB.
std::optional<Rgb8> ParseColour(std::string_view text) {
  if (!text.starts_with("rgb:")) return std::nullopt;
  text.remove_prefix(4);
  uint8_t components[3];
  for (int i = 0; i < 3; ++i) {
    // The last component takes all the remaining text, so a fourth one leaves a slash that the
    // digit check below rejects.
    const size_t end = i < 2 ? text.find('/') : text.size();
    if (end == std::string_view::npos || end == 0 || end > 4) return std::nullopt;
    uint32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + end, value, 16);
    if (result.ptr != text.data() + end) return std::nullopt;
    // Scales from the component's own range to 255, with rounding. One digit f gives (15 * 255 +
    // 7) / 15 = 255, and 1212 with four digits gives 18, which is 0x12 again.
    const uint32_t most = (1u << (4 * end)) - 1;
    components[i] = static_cast<uint8_t>((value * 255 + most / 2) / most);
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  return Rgb8{components[0], components[1], components[2]};
}

}  // namespace

// The order matters: all entries are queried before the test colour is set, so the first reply for
// the test entry holds the old colour and the second shows whether the change took effect. The
// test leaves that entry altered until UndoTest or PaletteRestore is sent.
std::string TerminalColourProbe::Request() {
  std::string request;
  for (int index = 0; index < 256; ++index) {
    // One query a sequence: some terminals answer only a batch's first.
    request += kOsc;
    request += "4;";
    AppendNumber(request, static_cast<uint32_t>(index));
    request += ";?";
    request += kStringEnd;
  }
  request += kOsc;
  request += "4;";
  AppendPaletteEntry(request, kTestEntry, kTestColour);
  request += kStringEnd;
  request += kOsc;
  request += "4;" + std::to_string(kTestEntry) + ";?";
  request += kStringEnd;
  request += "\x1b[>q";  // XTVERSION
  request += "\x1b[c";   // DA1, the end marker
  return request;
}

// Sorts input into replies and typed bytes, which may arrive mixed and cut anywhere. An incomplete
// sequence stays in pending_ for the next call. Returns true from the end marker on, after which
// all bytes count as typed.
bool TerminalColourProbe::Feed(std::string_view bytes) {
  pending_.append(bytes);
  size_t at = 0;
  while (at < pending_.size() && !ended_) {
    if (pending_[at] != '\x1b') {
      typed_ += pending_[at++];
      continue;
    }
    // A lone Esc can't be judged yet: the next byte tells a reply from a key.
    if (at + 1 >= pending_.size()) break;
    const char kind = pending_[at + 1];
    if (kind == ']' || kind == 'P') {
      // A string, ended by ST or (OSC) BEL.
      size_t end = at + 2;
      while (end < pending_.size() && pending_[end] != '\a' &&
             !(pending_[end] == '\x1b' && end + 1 < pending_.size() && pending_[end + 1] == '\\'))
        ++end;
      if (end >= pending_.size() || (pending_[end] == '\x1b' && end + 1 >= pending_.size())) break;
      const std::string_view body = std::string_view(pending_).substr(at + 2, end - at - 2);
      if (kind == ']') {
        TakeOscReply(body);
      } else if (body.starts_with(">|")) {
        version_ = body.substr(2);
      }
      // BEL is one byte and ST is two, and both have to be skipped.
      at = end + (pending_[end] == '\a' ? 1 : 2);
    } else if (kind == '[') {
      size_t end = at + 2;
      while (end < pending_.size() && (pending_[end] < 0x40 || pending_[end] > 0x7E)) ++end;
      if (end >= pending_.size()) break;
      // A reply to DA1 has the form ESC [ ? ... c; the question mark sets it apart from key
      // sequences.
      if (pending_[at + 2] == '?' && pending_[end] == 'c') {
        ended_ = true;
      } else {
        typed_.append(pending_, at, end + 1 - at);  // a key's sequence
      }
      at = end + 1;
    } else {
      // Just the Esc is taken here. The byte after it goes through the loop by itself and may open
      // a reply.
      typed_ += pending_[at++];
    }
  }
  pending_.erase(0, at);
  if (ended_) {
    // What came in behind the end marker was typed and must not be lost.
    typed_ += pending_;
    pending_.clear();
  }
  return ended_;
}

// Takes a body of the form 4;N;colour and ignores all others. Colours that don't parse are
// dropped, so an empty saved_ entry means that no usable reply came.
void TerminalColourProbe::TakeOscReply(std::string_view body) {
  if (!body.starts_with("4;")) return;
  body.remove_prefix(2);
  int index = -1;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), index);
  if (result.ec != std::errc() || index < 0 || index > 255 || result.ptr == body.end() ||
      *result.ptr != ';')
    return;
  const std::string_view spec = body.substr(static_cast<size_t>(result.ptr - body.data()) + 1);
  if (!ParseColour(spec)) return;
  // The second reply for the test entry is the one after the test colour was set. Storing it in
  // saved_ would overwrite the colour to restore.
  if (index == kTestEntry && !saved_[index].empty()) {
    test_reply_ = spec;
  } else {
    // The terminal's own text is kept, not the 8-bit colour, so restoring loses no precision.
    saved_[index] = spec;
  }
}

// With no reply the text is empty, parses to nothing and compares unequal, so silence counts as a
// no.
bool TerminalColourProbe::PaletteAnswered() const {
  return ParseColour(test_reply_) == kTestColour;
}

std::string TerminalColourProbe::UndoTest() const {
  std::string out(kOsc);
  if (saved_[kTestEntry].empty()) {
    // OSC 104 puts the entry back to the terminal's default, the nearest thing when its old colour
    // is unknown.
    out += "104;" + std::to_string(kTestEntry);
  } else {
    out += "4;" + std::to_string(kTestEntry) + ";" + saved_[kTestEntry];
  }
  return out += kStringEnd;
}

// Resets all entries first and then sets the saved ones; in the other order the reset would wipe
// them out. Entries without a reply stay at the default.
std::string TerminalColourProbe::PaletteRestore(PaletteBatching batching) const {
  std::string out(kOsc);
  out += "104";
  out += kStringEnd;
  bool open = false;
  for (int index = 0; index < 256; ++index) {
    if (saved_[index].empty()) continue;
    if (batching == PaletteBatching::kOneEntryEach || !open) {
      out += kOsc;
      out += "4;";
    } else {
      out += ';';
    }
    out += std::to_string(index) + ';' + saved_[index];
    open = true;
    if (batching == PaletteBatching::kOneEntryEach) out += kStringEnd;
  }
  if (open && batching == PaletteBatching::kBatched) out += kStringEnd;
  return out;
}

// Matches the exact words; any other setting, an empty one included, forces nothing.
std::optional<TerminalColours> ForcedColours(std::string_view setting) {
  if (setting == "palette") return TerminalColours::kPalette;
  if (setting == "truecolor") return TerminalColours::kTruecolor;
  return std::nullopt;
}

bool UrxvtTerminal(const TerminalTraits& traits) {
  return traits.term.starts_with("rxvt");
}

// The rxvt test comes first and so wins over a probe that was answered. For tmux either the
// program name or its version reply is enough, whatever the test showed.
TerminalColours ChooseColours(const TerminalTraits& traits, const TerminalColourProbe& probe) {
  if (UrxvtTerminal(traits)) return TerminalColours::kTruecolor;
  if (probe.PaletteAnswered() || traits.term_program == "tmux" ||
      probe.version().starts_with("tmux "))
    return TerminalColours::kPalette;
  return TerminalColours::kTruecolor;
}

PaletteBatching BatchingFor(const TerminalTraits& traits) {
  // The name must be st itself or go on with a hyphen, so st-256color matches but a longer word
  // starting with st does not.
  return traits.term == "st" || traits.term.starts_with("st-") ? PaletteBatching::kOneEntryEach
                                                               : PaletteBatching::kBatched;
}

// Gives the text down to the cursor and nothing below it. Characters outside printable ASCII
// become spaces, so screen contents can't act as control codes.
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
    // For a blank row the search returns npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    out += text + "\r\n";
  }
  // The last row is cut at the cursor and keeps its trailing spaces, so that printing it leaves
  // the terminal's cursor in the same column.
  std::string last = row_text(screen.cursor_row, screen.cursor_col);
  return out + last;
}

// Keys

namespace {

// Tab and Enter send the same bytes as Ctrl-I and Ctrl-M, and their cases come before the letter
// range, so the named keys win.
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
  // Parameter 6 leaves bits 5, which is Shift and Ctrl; 1 means no modifier. Higher bits are
  // ignored.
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

// The numbers skip 16 and 22, so the function keys fall into separate runs: 15 is kF1 + 4, or F5,
// and 17 is kF1 + 5, or F6. Home and End have two numbers each, as terminals differ.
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

// Empty or unreadable fields count as 0. Even empty text yields one 0, so DecodeOne can read the
// first parameter without a check; 1;5 yields 1 and 5.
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

std::vector<Keystroke> TerminalKeyDecoder::Feed(std::string_view bytes, Clock::time_point now) {
  // Comparing bytes used with bytes that waited shows whether the old ones are gone. If Esc waited
  // and [ arrives, none are used and the old time stays, so a sequence arriving slowly can't push
  // its deadline back.
  const size_t waiting = pending_.size();
  pending_.append(bytes);
  const size_t total = pending_.size();
  std::vector<Keystroke> keystrokes;
  DecodeAll(keystrokes, false);
  // The deadline counts from the first byte of what still waits, or from
  // the last byte dropped.
  if (total - pending_.size() >= waiting || dropping_) pending_since_ = now;
  return keystrokes;
}

// Call this when deadline has passed; earlier it does nothing. What still waits is then decoded as
// final. After a cut-off ESC [, the Esc is emitted and the [ is decoded by itself.
std::vector<Keystroke> TerminalKeyDecoder::Expire(Clock::time_point now) {
  std::vector<Keystroke> keystrokes;
  if (deadline() && now >= pending_since_ + kSequenceWait) {
    dropping_ = false;
    DecodeAll(keystrokes, true);
  }
  return keystrokes;
}

std::optional<TerminalKeyDecoder::Clock::time_point> TerminalKeyDecoder::deadline() const {
  // Dropping needs a deadline even with nothing pending, or a key typed much later could be
  // swallowed as part of the old sequence.
  if (pending_.empty() && !dropping_) return std::nullopt;
  return pending_since_ + kSequenceWait;
}

// Ends because DecodeOne returns true only after removing at least one byte. With at_end set it
// does not return false, so pending_ is emptied.
void TerminalKeyDecoder::DecodeAll(std::vector<Keystroke>& keystrokes, bool at_end) {
  while (!pending_.empty() && DecodeOne(keystrokes, at_end)) {
  }
}

// Takes one key or one unwanted sequence off the front of pending_, which must not be empty. False
// means that more bytes are needed and nothing was removed.
bool TerminalKeyDecoder::DecodeOne(std::vector<Keystroke>& keystrokes, bool at_end) {
  auto emit = [&](std::optional<Keystroke> keystroke, size_t consumed) {
    if (keystroke) keystrokes.push_back(*keystroke);
    pending_.erase(0, consumed);
    return true;
  };
  const uint8_t first = static_cast<uint8_t>(pending_[0]);
  if (dropping_) {
    // These are parameter bytes of the overlong sequence, dropped one at a time.
    if (first >= 0x20 && first <= 0x3F) return emit(std::nullopt, 1);
    dropping_ = false;  // its final byte, or a key: either way a key of its own
  }
  if (first != 0x1B) {
    if (first >= 0x20 && first < 0x7F) return emit(KeystrokeForName(pending_.substr(0, 1)), 1);
    if (first < 0x80) return emit(ControlKeystroke(first), 1);
    // UTF-8: the PC keyboard has no such keys; drop the whole character.
    size_t length = 1;
    // The length is found from the continuation bytes, not the first byte. A two-byte character at
    // the end of the input therefore waits for another byte or for Expire, which delays no key.
    while (length < pending_.size() && (static_cast<uint8_t>(pending_[length]) & 0xC0) == 0x80)
      ++length;
    if (length == pending_.size() && !at_end && length < 4) return false;
    return emit(std::nullopt, length);
  }
  if (pending_.size() == 1) {
    // It may be the Esc key or the start of a sequence; only time can tell.
    if (!at_end) return false;
    return emit(ControlKeystroke(0x1B), 1);
  }
  const char introducer = pending_[1];
  if (introducer == '[' || introducer == 'O') {
    // CSI or SS3: parameters, then a final byte from @ to ~.
    size_t end = 2;
    auto is_final = [&](size_t at) { return pending_[at] >= 0x40 && pending_[at] <= 0x7E; };
    while (end < pending_.size() && end < kLongestSequence && !is_final(end)) ++end;
    // This has to come before the test for the end of the input: at the limit the byte at end is
    // not known to be a final one, and waiting on would let the sequence grow.
    if (end == kLongestSequence) {  // no key's sequence
      dropping_ = true;
      return emit(std::nullopt, end);
    }
    if (end == pending_.size()) {
      if (!at_end) return false;
      return emit(ControlKeystroke(0x1B), 1);  // a cut-off sequence: only its Esc counts
    }
    const char final = pending_[end];
    // For ESC [ 1 ; 5 C this gives 1 and 5, and 5 - 1 = 4 makes it Ctrl with the right arrow.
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
    // An unknown sequence is removed whole without a keystroke, so its bytes don't come out as
    // typed characters.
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
  // Just the Esc is removed, so the second byte is decoded next by itself. That way a Ctrl-Break
  // right after Esc still gets through.
  if (!plain || *plain == kBreakKeystroke) return emit(ControlKeystroke(0x1B), 1);
  // The scan code is the keystroke's upper byte; the lower one is left out because Alt gives the
  // key another keystroke.
  const uint8_t scan_code = static_cast<uint8_t>(*plain >> 8);
  // Shift is recognised for capital letters alone. Esc with A gives Alt and Shift, while Esc with
  // a control byte such as 0x01 gives the letter with Alt but without Ctrl.
  const bool shifted = second >= 'A' && second <= 'Z';
  return emit(KeystrokeForKey(scan_code, static_cast<uint8_t>(kAlt | (shifted ? kShift : 0))), 2);
}

}  // namespace morvik
