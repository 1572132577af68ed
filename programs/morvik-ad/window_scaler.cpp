#include "programs/morvik-ad/window_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVIK_STREAM_AVX2 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvik {
namespace {

constexpr size_t kPageBytes = 4096;  // the smallest page
constexpr int kCacheLineBytes = 64;

// BlendPixels over whole rows, a byte at a time in 16 bits, which compilers
// turn into vector code.
void BlendBytes(const uint32_t* first, const uint32_t* second, uint16_t weight, uint32_t* target,
                size_t pixels) {
  const auto* a = reinterpret_cast<const uint8_t*>(first);
  const auto* b = reinterpret_cast<const uint8_t*>(second);
  auto* blend = reinterpret_cast<uint8_t*>(target);
  const auto keep = static_cast<uint16_t>(256 - weight);
  for (size_t i = 0; i < pixels * 4; ++i) {
    const auto sum = static_cast<uint16_t>(static_cast<uint16_t>(a[i] * keep) +
                                           static_cast<uint16_t>(b[i] * weight));
    blend[i] = static_cast<uint8_t>(sum >> 8);
  }
}

// A row into the window's pixels, which the display server reads next:
// stored past the caches, so they are not first fetched only to be replaced.
void StreamRow(const uint32_t* row, uint8_t* target, size_t pixels) {
  const auto* from = reinterpret_cast<const uint8_t*>(row);
  const size_t bytes = pixels * 4;
  size_t i = 0;
#if defined(__SSE2__)
  while (i < bytes && (reinterpret_cast<uintptr_t>(target + i) & 15) != 0) {
    std::memcpy(target + i, from + i, 4);
    i += 4;
  }
  for (; i + 16 <= bytes; i += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(target + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
#endif
  std::memcpy(target + i, from + i, bytes - i);
}

#if MORVIK_STREAM_AVX2
// The same in 32-byte stores, where the processor has them: fewer stores
// to wait on when the caches are cold.
__attribute__((target("avx2"))) void StreamRowAvx2(const uint32_t* row, uint8_t* target,
                                                   size_t pixels) {
  const auto* from = reinterpret_cast<const uint8_t*>(row);
  const size_t bytes = pixels * 4;
  size_t i = 0;
  while (i < bytes && (reinterpret_cast<uintptr_t>(target + i) & 31) != 0) {
    std::memcpy(target + i, from + i, 4);
    i += 4;
  }
  for (; i + 32 <= bytes; i += 32) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(target + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
  }
  std::memcpy(target + i, from + i, bytes - i);
}
#endif

// The colours of count indices. The bounds are locals, so that the stores
// (which may alias an int) cannot make the loop read them again.
void LookUp(const uint8_t* indices, int count, const PixelPalette& palette, uint32_t* colours) {
  const uint32_t* table = palette.data();
  for (int i = 0; i < count; ++i) colours[i] = table[indices[i]];
}

// Each source pixel's colour over its run, four pixels a store, as many
// stores as the longest run needs: the next run overwrites what spills over,
// and the loop has no branch on a run's length. kBlocks 0: blocks of them.
template <int kBlocks>
void FillRuns(const uint32_t* colours, const uint16_t* run_starts, int count, int blocks,
              uint32_t* target_row) {
  if (kBlocks != 0) blocks = kBlocks;
  for (int i = 0; i < count; ++i) {
    const uint32_t colour = colours[i];
    const uint32_t four[4] = {colour, colour, colour, colour};
    uint32_t* run = target_row + run_starts[i];
    for (int block = 0; block < blocks; ++block) std::memcpy(run + 4 * block, four, sizeof four);
  }
}

// Each colour kFactor times over, four colours at a time in whole vectors
// where there are vector shuffles.
template <int kFactor>
void RepeatEach(const uint32_t* colours, int count, uint32_t* target_row) {
  int i = 0;
#if defined(__SSE2__)
  auto store = [&](int at, __m128i four) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target_row + i * kFactor + at * 4), four);
  };
  for (; i + 4 <= count; i += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + i));
    if constexpr (kFactor == 2) {
      store(0, _mm_unpacklo_epi32(c, c));
      store(1, _mm_unpackhi_epi32(c, c));
    } else if constexpr (kFactor == 3) {
      store(0, _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 0, 0)));
      store(1, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 2, 1, 1)));
      store(2, _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 3, 2)));
    } else {
      static_assert(kFactor == 4);
      store(0, _mm_shuffle_epi32(c, _MM_SHUFFLE(0, 0, 0, 0)));
      store(1, _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 1, 1, 1)));
      store(2, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 2, 2, 2)));
      store(3, _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 3, 3)));
    }
  }
#endif
  for (; i < count; ++i) {
    for (int k = 0; k < kFactor; ++k) target_row[i * kFactor + k] = colours[i];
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

std::vector<PictureScaler::RowStreamer> PictureScaler::RowStreamers() {
  std::vector<RowStreamer> streamers;
#if MORVIK_STREAM_AVX2
  if (__builtin_cpu_supports("avx2")) streamers.push_back(StreamRowAvx2);
#endif
  streamers.push_back(StreamRow);
  return streamers;
}

PictureScaler::PictureScaler(int source_width, int source_height, int width, int height,
                             RowStreamer stream_row)
    : source_width_(std::max(source_width, 0)),
      source_height_(std::max(source_height, 0)),
      columns_(SharpScaleTaps(source_width, width)),
      rows_(SharpScaleTaps(source_height, height)),
      stream_row_(stream_row) {
  // Source pixel i's run starts at the first column that takes its colour
  // from i or a later pixel (a blended column counts in the run of its first).
  run_starts_.assign(static_cast<size_t>(source_width_) + 1,
                     static_cast<uint16_t>(columns_.size()));
  for (size_t x = columns_.size(); x-- > 0;) {
    for (int i = columns_[x].first; i >= 0 && run_starts_[i] > x; --i)
      run_starts_[i] = static_cast<uint16_t>(x);
    if (columns_[x].weight != 0) blended_columns_.push_back({static_cast<int>(x), columns_[x]});
  }
  for (int i = 0; i < source_width_; ++i)
    longest_run_ = std::max(longest_run_, run_starts_[i + 1] - run_starts_[i]);
  spill_blocks_ = std::max(1, (longest_run_ + 3) / 4);
  while (unbounded_runs_ < source_width_ &&
         run_starts_[unbounded_runs_] + 4 * spill_blocks_ <= static_cast<int>(columns_.size()))
    ++unbounded_runs_;
  if (source_width_ > 0 && blended_columns_.empty() &&
      columns_.size() % static_cast<size_t>(source_width_) == 0)
    whole_factor_ = static_cast<int>(columns_.size()) / source_width_;
  row_colours_.resize(static_cast<size_t>(source_width_));
  for (KeptRow& kept : kept_) {
    kept.colours.resize(static_cast<size_t>(source_width_));
    kept.pixels.resize(columns_.size());
  }
  blended_colours_.resize(static_cast<size_t>(source_width_));
  blended_.resize(columns_.size());
}

void PictureScaler::ExpandRow(const uint8_t* source_row, const PixelPalette& palette,
                              uint32_t* target_row) {
  LookUp(source_row, source_width_, palette, row_colours_.data());
  StretchColours(row_colours_.data(), target_row);
}

void PictureScaler::StretchColours(const uint32_t* colours, uint32_t* target_row) const {
  switch (whole_factor_) {
    case 1:
      std::memcpy(target_row, colours, columns_.size() * 4);
      return;
    case 2:
      return RepeatEach<2>(colours, source_width_, target_row);
    case 3:
      return RepeatEach<3>(colours, source_width_, target_row);
    case 4:
      return RepeatEach<4>(colours, source_width_, target_row);
    default:
      break;
  }
  const uint16_t* starts = run_starts_.data();
  switch (spill_blocks_) {
    case 1:
      FillRuns<1>(colours, starts, unbounded_runs_, 1, target_row);
      break;
    case 2:
      FillRuns<2>(colours, starts, unbounded_runs_, 2, target_row);
      break;
    default:
      FillRuns<0>(colours, starts, unbounded_runs_, spill_blocks_, target_row);
  }
  // The last runs, where spilling over would pass the row's end.
  for (int i = unbounded_runs_; i < source_width_; ++i) {
    for (int x = starts[i]; x < starts[i + 1]; ++x) target_row[x] = colours[i];
  }
  for (const BlendedColumn& column : blended_columns_) {
    target_row[column.x] =
        BlendPixels(colours[column.tap.first], colours[column.tap.second], column.tap.weight);
  }
}

PictureScaler::KeptRow& PictureScaler::Kept(const uint8_t* source, const PixelPalette& palette,
                                            int row) {
  for (KeptRow& kept : kept_) {
    if (kept.row == row) return kept;
  }
  // Rows are asked for in order, so the lower one is done with.
  KeptRow& kept = kept_[kept_[0].row < kept_[1].row ? 0 : 1];
  const uint8_t* indices = source + static_cast<ptrdiff_t>(row) * source_width_;
  LookUp(indices, source_width_, palette, kept.colours.data());
  // The next row's indices asked for now, while this one is drawn: the
  // frame has left the caches in the idle time since the last one.
  if (row + 1 < source_height_) {
    const uint8_t* next = indices + source_width_;
    for (int at = 0; at < source_width_; at += kCacheLineBytes) __builtin_prefetch(next + at);
  }
  kept.row = row;
  kept.expanded = false;
  return kept;
}

const uint32_t* PictureScaler::Expanded(KeptRow& kept) const {
  if (!kept.expanded) StretchColours(kept.colours.data(), kept.pixels.data());
  kept.expanded = true;
  return kept.pixels.data();
}

void PictureScaler::Draw(const uint8_t* source, const PixelPalette& palette, uint8_t* target,
                         int pitch) {
  kept_[0].row = kept_[1].row = -1;  // the palette may have changed
  const size_t row_bytes = columns_.size() * 4;
  for (size_t y = 0; y < rows_.size(); ++y) {
    const ScaleTap& tap = rows_[y];
    // Each page of the next row asked for now: the stores would otherwise
    // wait on its address translation, which after the idle time between
    // frames is rarely still at hand.
    if (y + 1 < rows_.size()) {
      uint8_t* const next_row = target + pitch;
      for (size_t at = 0; at < row_bytes; at += kPageBytes) __builtin_prefetch(next_row + at, 1);
      __builtin_prefetch(next_row + row_bytes - 1, 1);
    }
    KeptRow& upper = Kept(source, palette, tap.first);
    if (tap.weight == 0) {
      stream_row_(Expanded(upper), target, columns_.size());
    } else {
      KeptRow& lower = Kept(source, palette, tap.second);
      if (whole_factor_ != 0) {
        // Cheaper to blend the 320 colours than the pixels they repeat into.
        BlendBytes(upper.colours.data(), lower.colours.data(), tap.weight, blended_colours_.data(),
                   blended_colours_.size());
        StretchColours(blended_colours_.data(), blended_.data());
      } else {
        BlendBytes(Expanded(upper), Expanded(lower), tap.weight, blended_.data(), blended_.size());
      }
      stream_row_(blended_.data(), target, blended_.size());
    }
    target += pitch;
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed stores are done before the server reads them
#endif
}

}  // namespace morvik
