#include "programs/morvik-ad/window_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace morvik {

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

void ExpandRow(const uint8_t* source_row, const PixelPalette& palette,
               const std::vector<ScaleTap>& columns, uint32_t* target_row) {
  for (const ScaleTap& tap : columns) {
    const uint32_t first = palette[source_row[tap.first]];
    *target_row++ =
        tap.weight == 0 ? first : BlendPixels(first, palette[source_row[tap.second]], tap.weight);
  }
}

PictureScaler::PictureScaler(int source_width, int source_height, int width, int height)
    : source_width_(source_width),
      columns_(SharpScaleTaps(source_width, width)),
      rows_(SharpScaleTaps(source_height, height)) {
  for (std::vector<uint32_t>& row : expanded_) row.resize(columns_.size());
}

const uint32_t* PictureScaler::Expanded(const uint8_t* source, const PixelPalette& palette,
                                        int row) {
  for (int slot = 0; slot < 2; ++slot) {
    if (expanded_row_[slot] == row) return expanded_[slot].data();
  }
  // Rows are asked for in order, so the lower one is done with.
  const int slot = expanded_row_[0] < expanded_row_[1] ? 0 : 1;
  ExpandRow(source + static_cast<ptrdiff_t>(row) * source_width_, palette, columns_,
            expanded_[slot].data());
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
      auto* pixels = reinterpret_cast<uint32_t*>(target);
      for (size_t x = 0; x < columns_.size(); ++x)
        pixels[x] = BlendPixels(first[x], second[x], tap.weight);
    }
    target += pitch;
  }
}

}  // namespace morvik
