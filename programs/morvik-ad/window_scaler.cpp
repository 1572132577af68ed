#include "programs/morvik-ad/window_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace morvik {
namespace {

// BlendPixels over whole rows, a byte at a time in 16 bits, which compilers
// turn into vector code.
void BlendBytes(const uint8_t* first, const uint8_t* second, uint16_t weight, uint8_t* target,
                size_t count) {
  const auto keep = static_cast<uint16_t>(256 - weight);
  for (size_t i = 0; i < count; ++i) {
    const auto sum = static_cast<uint16_t>(static_cast<uint16_t>(first[i] * keep) +
                                           static_cast<uint16_t>(second[i] * weight));
    target[i] = static_cast<uint8_t>(sum >> 8);
  }
}

}  // namespace

PictureRect WindowPictureRect(int width, int height) {
  PictureRect rect{};
  if (static_cast<int64_t>(width) * 3 > static_cast<int64_t>(height) * 4) {
    rect.height = height;
    rect.width = height * 4 / 3;
  } else {
    rect.width = width;
    rect.height = width * 3 / 4;
  }
  rect.x = (width - rect.width) / 2;
  rect.y = (height - rect.height) / 2;
  return rect;
}

std::vector<ScaleTap> SharpScaleTaps(int source_size, int target_size) {
  std::vector<ScaleTap> taps;
  if (source_size <= 0 || target_size <= 0) return taps;
  const int64_t factor = std::max(1, (target_size + source_size - 1) / source_size);
  const int64_t repeated = source_size * factor;  // at least target_size
  taps.reserve(static_cast<size_t>(target_size));
  for (int64_t x = 0; x < target_size; ++x) {
    // Target pixel x's centre, in repeated pixels from the first one's
    // centre: ((2x + 1) * repeated - target_size) / (2 * target_size).
    const int64_t numerator = (2 * x + 1) * repeated - target_size;
    const int64_t denominator = 2 * int64_t{target_size};
    const int64_t left = numerator / denominator;
    const int64_t right = std::min(left + 1, repeated - 1);
    const auto first = static_cast<uint16_t>(left / factor);
    const auto second = static_cast<uint16_t>(right / factor);
    const auto weight =
        static_cast<uint16_t>((numerator % denominator * 256 + target_size) / denominator);
    if (first == second || weight == 0) {
      taps.push_back({first, first, 0});
    } else if (weight == 256) {
      taps.push_back({second, second, 0});
    } else {
      taps.push_back({first, second, weight});
    }
  }
  return taps;
}

PictureScaler::PictureScaler(int source_width, int source_height, int width, int height)
    : source_width_(source_width),
      columns_(SharpScaleTaps(source_width, width)),
      rows_(SharpScaleTaps(source_height, height)),
      row_colours_(static_cast<size_t>(std::max(source_width, 0))) {
  for (size_t x = 0; x < columns_.size(); ++x) {
    column_sources_.push_back(columns_[x].first);
    if (columns_[x].weight != 0) blended_columns_.push_back({static_cast<int>(x), columns_[x]});
  }
  for (std::vector<uint32_t>& row : expanded_) row.resize(columns_.size());
}

void PictureScaler::ExpandRow(const uint8_t* source_row, const PixelPalette& palette,
                              uint32_t* target_row) {
  // Each source pixel looked up once; then the target's columns copy them,
  // and the few on a boundary blend two.
  uint32_t* colours = row_colours_.data();
  for (int x = 0; x < source_width_; ++x) colours[x] = palette[source_row[x]];
  const uint16_t* sources = column_sources_.data();
  const size_t width = column_sources_.size();
  for (size_t x = 0; x < width; ++x) target_row[x] = colours[sources[x]];
  for (const BlendedColumn& column : blended_columns_) {
    target_row[column.x] =
        BlendPixels(colours[column.tap.first], colours[column.tap.second], column.tap.weight);
  }
}

const uint32_t* PictureScaler::Expanded(const uint8_t* source, const PixelPalette& palette,
                                        int row) {
  for (int slot = 0; slot < 2; ++slot) {
    if (expanded_row_[slot] == row) return expanded_[slot].data();
  }
  // Rows are asked for in order, so the lower one is done with.
  const int slot = expanded_row_[0] < expanded_row_[1] ? 0 : 1;
  ExpandRow(source + static_cast<ptrdiff_t>(row) * source_width_, palette, expanded_[slot].data());
  expanded_row_[slot] = row;
  return expanded_[slot].data();
}

void PictureScaler::Draw(const uint8_t* source, const PixelPalette& palette, uint8_t* target,
                         int pitch) {
  expanded_row_[0] = expanded_row_[1] = -1;  // the palette may have changed
  const size_t row_bytes = columns_.size() * sizeof(uint32_t);
  for (const ScaleTap& tap : rows_) {
    const uint32_t* first = Expanded(source, palette, tap.first);
    if (tap.weight == 0) {
      std::memcpy(target, first, row_bytes);
    } else {
      const uint32_t* second = Expanded(source, palette, tap.second);
      BlendBytes(reinterpret_cast<const uint8_t*>(first), reinterpret_cast<const uint8_t*>(second),
                 tap.weight, target, row_bytes);
    }
    target += pitch;
  }
}

}  // namespace morvik
