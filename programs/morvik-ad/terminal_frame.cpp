#include "programs/morvik-ad/terminal_frame.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platforms/virtual/vga_palettes.h"

namespace morvik {

TerminalLayout FitPicture(int columns, int rows, int pixels_per_cell) {
  TerminalLayout layout;
  layout.pixels_per_cell = pixels_per_cell;
  if (columns <= 0 || rows <= 0) return layout;
  // Width : height = 4 : 3 in square half-cells.
  layout.width = std::min(columns, rows * 2 * 4 / 3);
  const int half_cells = std::min(rows * 2, (layout.width * 3 + 2) / 4);
  layout.pixel_height = pixels_per_cell == 2 ? half_cells : (half_cells + 1) / 2;
  layout.left = (columns - layout.width) / 2;
  layout.top = (rows - layout.cell_rows()) / 2;
  return layout;
}

void TerminalFrameEncoder::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  layout_ = FitPicture(columns, rows, half_block_.empty() ? 1 : 2);
  Invalidate();
}

namespace {

// The average colour of the picture's pixels that fall into one output pixel.
uint32_t AreaColour(const std::array<uint8_t, kFrameBufferSize>& frame,
                    const MonitorPalette& colours, int x0, int x1, int y0, int y1) {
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

constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int NearestCubeLevel(int value) {
  int best = 0;
  for (int level = 1; level < 6; ++level) {
    if (std::abs(kCubeLevels[level] - value) < std::abs(kCubeLevels[best] - value)) best = level;
  }
  return best;
}

void AppendTruecolor(std::string& out, const char* prefix, uint32_t colour) {
  out += prefix;
  AppendDecimal(out, colour >> 16);
  out += ';';
  AppendDecimal(out, colour >> 8 & 0xFF);
  out += ';';
  AppendDecimal(out, colour & 0xFF);
  out += 'm';
}

}  // namespace

uint8_t Nearest256Colour(uint32_t rgb) {
  const int red = static_cast<int>(rgb >> 16), green = static_cast<int>(rgb >> 8 & 0xFF),
            blue = static_cast<int>(rgb & 0xFF);
  auto distance = [&](int r, int g, int b) {
    return (r - red) * (r - red) + (g - green) * (g - green) + (b - blue) * (b - blue);
  };
  // The squared distance parts by component: the nearest level of each is
  // the nearest cube colour; the nearest grey is the one nearest the mean.
  const int r = NearestCubeLevel(red), g = NearestCubeLevel(green), b = NearestCubeLevel(blue);
  const int cube = 16 + 36 * r + 6 * g + b;
  const int mean = (red + green + blue + 1) / 3;
  const int grey = std::clamp((mean - 8 + 5) / 10, 0, 23);  // levels 8, 18, ..., 238
  const int grey_level = 8 + 10 * grey;
  return static_cast<uint8_t>(distance(grey_level, grey_level, grey_level) <
                                      distance(kCubeLevels[r], kCubeLevels[g], kCubeLevels[b])
                                  ? 232 + grey
                                  : cube);
}

uint8_t NearestBasicColour(uint32_t rgb) {
  static constexpr uint32_t kBasicColours[16] = {
      0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
      0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
  auto distance = [&](uint32_t other) {
    int sum = 0;
    for (int shift : {16, 8, 0}) {
      const int d = static_cast<int>(rgb >> shift & 0xFF) - static_cast<int>(other >> shift & 0xFF);
      sum += d * d;
    }
    return sum;
  };
  uint8_t best = 0;
  for (int index = 1; index < 16; ++index) {
    if (distance(kBasicColours[index]) < distance(kBasicColours[best]))
      best = static_cast<uint8_t>(index);
  }
  return best;
}

bool TerminalFrameEncoder::UpdateCells(const std::array<uint8_t, kFrameBufferSize>& frame,
                                       const MonitorPalette& colours) {
  const TerminalLayout& layout = layout_;
  const bool palette = colours_ == TerminalColours::kPalette;
  // Palette cells hold indices, which a palette step does not change.
  if (palette && cells_picked_ && frame == picked_frame_) return false;
  const int cell_rows = layout.cell_rows();
  cells_.resize(static_cast<size_t>(layout.width) * cell_rows);
  for (int row = 0; row < cell_rows; ++row) {
    const int top_pixel = layout.pixels_per_cell * row,
              bottom_pixel = top_pixel + layout.pixels_per_cell - 1;
    for (int column = 0; column < layout.width; ++column) {
      const int x0 = column * kScreenWidth / layout.width;
      const int x1 = std::max(x0 + 1, (column + 1) * kScreenWidth / layout.width);
      auto pixel = [&](int v) {
        // An odd last half-row leaves the lower half to the terminal's colour.
        if (v >= layout.pixel_height) return kNoColour;
        const int y0 = v * kScreenHeight / layout.pixel_height;
        const int y1 = std::max(y0 + 1, (v + 1) * kScreenHeight / layout.pixel_height);
        if (palette) return AreaIndex(frame, x0, x1, y0, y1);
        const uint32_t colour = AreaColour(frame, colours, x0, x1, y0, y1);
        switch (colours_) {
          case TerminalColours::k256:
            return static_cast<uint32_t>(Nearest256Colour(colour));
          case TerminalColours::k16:
            return static_cast<uint32_t>(NearestBasicColour(colour));
          default:
            return colour;
        }
      };
      cells_[static_cast<size_t>(row) * layout.width + column] = {pixel(top_pixel),
                                                                  pixel(bottom_pixel)};
    }
  }
  if (palette) {
    picked_frame_ = frame;
    cells_picked_ = true;
  }
  return true;
}

void TerminalFrameEncoder::AppendPaletteChanges(const MonitorPalette& colours) {
  PaletteSetter setter(output_, batching_);
  for (int index = 0; index < 256; ++index) {
    if (palette_sent_ && palette_[index] == colours[index]) continue;
    palette_[index] = colours[index];
    setter.Set(index, colours[index]);
  }
  setter.Close();
  palette_sent_ = true;
}

namespace {

// The codes that set the foreground and background in each mode.
void AppendColourCode(std::string& out, TerminalColours colours, bool foreground, uint32_t colour) {
  switch (colours) {
    case TerminalColours::kTruecolor:
      AppendTruecolor(out, foreground ? "\x1b[38;2;" : "\x1b[48;2;", colour);
      return;
    case TerminalColours::kPalette:
    case TerminalColours::k256:
      out += foreground ? "\x1b[38;5;" : "\x1b[48;5;";
      AppendDecimal(out, colour);
      out += 'm';
      return;
    case TerminalColours::k16:
      out += "\x1b[";
      AppendDecimal(out, (foreground ? 30 : 40) + (colour < 8 ? colour : 60 + colour - 8));
      out += 'm';
      return;
  }
}

void AppendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendDecimal(out, static_cast<uint32_t>(row + 1));
  out += ';';
  AppendDecimal(out, static_cast<uint32_t>(column + 1));
  out += 'H';
}

}  // namespace

void TerminalFrameEncoder::AppendColour(bool foreground, uint32_t colour) {
  AppendColourCode(output_, colours_, foreground, colour);
}

std::string_view TerminalFrameEncoder::MarginBlack() const {
  switch (colours_) {
    case TerminalColours::kTruecolor:
      return "\x1b[48;2;0;0;0m";
    case TerminalColours::k256:
      return "\x1b[48;5;16m";  // the cube's black: 0 is the terminal's own
    case TerminalColours::k16:
      return "\x1b[40m";
    case TerminalColours::kPalette:
      break;
  }
  return palette_black_ ? "\x1b[48;2;0;0;0m" : "";
}

void TerminalFrameEncoder::AppendMargins() {
  const std::string_view black = MarginBlack();
  if (black.empty()) return;
  const TerminalLayout& layout = layout_;
  output_ += black;
  auto spaces = [&](int row, int from, int to) {
    if (from >= to) return;
    breaks_.push_back({output_.size(), true});
    AppendCursorPosition(output_, row, from);
    output_.append(static_cast<size_t>(to - from), ' ');
  };
  for (int row = 0; row < rows_; ++row) {
    if (row >= layout.top && row < layout.top + layout.cell_rows()) {
      spaces(row, 0, layout.left);
      spaces(row, layout.left + layout.width, columns_);
    } else {
      spaces(row, 0, columns_);
    }
  }
}

void TerminalFrameEncoder::AppendCells(bool whole) {
  const TerminalLayout& layout = layout_;
  const std::string_view black = MarginBlack();
  // The colours the terminal has set, none at first (no cell is drawn in none).
  constexpr uint32_t kUnset = 0xFFFFFFFE;
  uint32_t foreground = kUnset, background = kUnset;
  int cursor_row = -1, cursor_col = -1;
  for (int row = 0; row < layout.cell_rows(); ++row) {
    for (int column = 0; column < layout.width; ++column) {
      const size_t at = static_cast<size_t>(row) * layout.width + column;
      const Cell& cell = cells_[at];
      Cell& drawn = drawn_[at];
      if (!whole && drawn == cell) continue;
      drawn = cell;
      breaks_.push_back({output_.size(), true});
      const int screen_row = layout.top + row, screen_col = layout.left + column;
      if (cursor_row != screen_row || cursor_col != screen_col) {
        AppendCursorPosition(output_, screen_row, screen_col);
      }
      if (foreground != cell.upper && !half_block_.empty()) {
        AppendColour(true, cell.upper);
        foreground = cell.upper;
      }
      // An odd last half-row's lower half: the margins' black, or the
      // terminal's own background.
      if (background != cell.lower) {
        if (cell.lower != kNoColour) {
          AppendColour(false, cell.lower);
        } else if (!black.empty()) {
          output_ += black;
        } else {
          output_ += "\x1b[49m";
        }
        background = cell.lower;
      }
      if (half_block_.empty()) {
        output_ += ' ';
      } else {
        output_ += half_block_;
      }
      cursor_row = screen_row;
      cursor_col = screen_col + 1;
    }
  }
}

const std::string& TerminalFrameEncoder::Encode(const std::array<uint8_t, kFrameBufferSize>& frame,
                                                const MonitorPalette& colours) {
  output_.clear();
  breaks_.clear();
  if (layout_.width <= 0 || layout_.pixel_height <= 0) return output_;
  const bool whole = drawn_.empty();
  if (whole) {
    drawn_.assign(static_cast<size_t>(layout_.width) * layout_.cell_rows(), Cell{});
    cells_picked_ = false;
  }
  const bool cells_changed = UpdateCells(frame, colours);
  const bool palette = colours_ == TerminalColours::kPalette;
  if (palette) {
    AppendPaletteChanges(colours);
    // After each palette sequence.
    for (size_t end = output_.find(kStringEnd); end != std::string::npos;
         end = output_.find(kStringEnd, end + kStringEnd.size())) {
      breaks_.push_back({end + kStringEnd.size(), false});
    }
  }

  constexpr std::string_view kBegin = "\x1b[?2026h", kEnd = "\x1b[0m\x1b[?2026l";
  const size_t cells_start = output_.size();
  output_ += kBegin;
  if (whole) {
    output_ += "\x1b[0m\x1b[2J";
    AppendMargins();
  }
  const size_t cells_body = output_.size();
  if (cells_changed) AppendCells(whole);
  if (!whole && output_.size() == cells_body) {
    output_.resize(cells_start);  // no cell changed
    while (!breaks_.empty() && breaks_.back().at >= cells_start) breaks_.pop_back();
    // xterm repaints after a palette change only once something else follows.
    if (!output_.empty()) output_ += "\x1b[0m";
  } else {
    output_ += kEnd;
  }
  return output_;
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

}  // namespace morvik
