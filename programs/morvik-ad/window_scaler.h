// The window's picture without the window: the 320x200 screen scaled sharply
// (nearest to a whole multiple, then linear to fit) into 32-bit pixels whose
// channels are whole bytes, in whatever byte order the surface has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvik {

struct PictureRect {
  int x, y, width, height;
};

// The largest 4:3 rectangle in a drawable of this size, centred.
PictureRect WindowPictureRect(int width, int height);

// Where one target pixel along an axis takes its colour from: source pixel
// `first`, blended with `second` by weight/256 where it falls on a boundary
// between two source pixels (weight 0 elsewhere).
struct ScaleTap {
  uint16_t first, second;
  uint16_t weight;
};

// The taps of source_size pixels scaled to target_size: first by the
// smallest whole factor that reaches target_size, each pixel repeated, then
// linearly to target_size, sampling at pixel centres.
std::vector<ScaleTap> SharpScaleTaps(int source_size, int target_size);

// Per byte, a * (256 - weight) / 256 + b * weight / 256; weight 0 to 256.
constexpr uint32_t BlendPixels(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t even = ((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8;
  const uint32_t odd = ((a >> 8 & 0x00FF00FFu) * keep + (b >> 8 & 0x00FF00FFu) * weight) >> 8;
  return (even & 0x00FF00FFu) | (odd & 0x00FF00FFu) << 8;
}

// The 256 palette entries as the target's pixels.
using PixelPalette = std::array<uint32_t, 256>;

class PictureScaler {
 public:
  // How a finished row goes into the target.
  using RowStreamer = void (*)(const uint32_t* row, uint8_t* target, size_t pixels);
  // Those this processor can run, the widest stores first.
  static std::vector<RowStreamer> RowStreamers();

  // Scales a source_width x source_height picture to width x height.
  PictureScaler(int source_width, int source_height, int width, int height,
                RowStreamer stream_row = RowStreamers().front());

  int width() const { return static_cast<int>(columns_.size()); }
  int height() const { return static_cast<int>(rows_.size()); }

  // One source row of palette indices as width() pixels.
  void ExpandRow(const uint8_t* source_row, const PixelPalette& palette, uint32_t* target_row);

  // Draws the picture (rows of source_width indices) at target, whose rows
  // are pitch bytes apart. Each source row's colours are looked up once and
  // its row expanded once; a target row that repeats one is a copy, one on a
  // boundary the blend of two.
  void Draw(const uint8_t* source, const PixelPalette& palette, uint8_t* target, int pitch);

 private:
  struct BlendedColumn {
    int x;
    ScaleTap tap;
  };
  // A source row looked up, and expanded once asked for.
  struct KeptRow {
    int row = -1;
    bool expanded = false;
    std::vector<uint32_t> colours, pixels;
  };
  // A row of source_width colours, stretched to width() pixels.
  void StretchColours(const uint32_t* colours, uint32_t* target_row) const;
  // One of the two source rows kept, looked up now if it is not.
  KeptRow& Kept(const uint8_t* source, const PixelPalette& palette, int row);
  const uint32_t* Expanded(KeptRow& kept) const;

  int source_width_, source_height_;
  std::vector<ScaleTap> columns_, rows_;
  RowStreamer stream_row_;
  // Each source pixel repeated this many times across, when that is the
  // whole scaling (no column blended); else 0.
  int whole_factor_ = 0;
  // The first column of each source pixel's run, and one past the last; the
  // longest run; in how many stores of four pixels it is filled; how many
  // runs can spill over that far without passing the row's end. The few
  // columns on a boundary, blended afterwards.
  std::vector<uint16_t> run_starts_;
  int longest_run_ = 0, spill_blocks_ = 1, unbounded_runs_ = 0;
  std::vector<BlendedColumn> blended_columns_;
  std::vector<uint32_t> row_colours_;  // ExpandRow's lookup
  KeptRow kept_[2];                    // the two source rows used last
  // A target row on a boundary: its colours, then its pixels.
  std::vector<uint32_t> blended_colours_, blended_;
};

}  // namespace morvik
