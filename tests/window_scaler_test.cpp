/*
 * Checks the scaling of a paletted picture into a window from the geometry up to the finished
 * pixels. WindowPictureRect places the picture, SharpScaleTaps names the two source pixels and the
 * weight behind each target pixel, and BlendPixels mixes two colours by such a weight. The last
 * test rebuilds each picture from taps and blends and demands that PictureScaler match it exactly,
 * so it relies on the earlier tests for those parts.
 */
#include "programs/morvik-ad/window_scaler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morvik {
namespace {

TEST(WindowPictureRect, IsTheLargestCentred4To3Rectangle) {
  struct Case {
    int width, height;
    PictureRect rect;
  };
  // Sizes and margins round down: 800 high allows 1066 of width (1066.67), leaving (1280 - 1066) /
  // 2 = 107 at the left. For 333x250 the height is 249, and the one spare row leaves y at 0.
  const Case kCases[] = {
      {960, 720, {0, 0, 960, 720}},     {640, 480, {0, 0, 640, 480}},
      {1280, 800, {107, 0, 1066, 800}}, {800, 800, {0, 100, 800, 600}},
      {333, 250, {0, 0, 333, 249}},     {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    const PictureRect rect = WindowPictureRect(c.width, c.height);
    EXPECT_EQ(rect.x, c.rect.x) << c.width << "x" << c.height;
    EXPECT_EQ(rect.y, c.rect.y) << c.width << "x" << c.height;
    EXPECT_EQ(rect.width, c.rect.width) << c.width << "x" << c.height;
    EXPECT_EQ(rect.height, c.rect.height) << c.width << "x" << c.height;
  }
}

TEST(SharpScaleTaps, AWholeMultipleRepeatsEachPixelWithoutBlending) {
  for (const int factor : {1, 2, 3, 4}) {
    const std::vector<ScaleTap> taps = SharpScaleTaps(200, 200 * factor);
    ASSERT_EQ(taps.size(), 200u * factor);
    for (size_t x = 0; x < taps.size(); ++x) {
      EXPECT_EQ(taps[x].first, x / factor) << "factor " << factor << ", pixel " << x;
      EXPECT_EQ(taps[x].weight, 0) << "factor " << factor << ", pixel " << x;
    }
  }
}

// Sizes between whole multiples: what sharp scaling promises there.
TEST(SharpScaleTaps, BlendsOnlyNeighboursAtBoundariesAndKeepsEachPixelsShare) {
  // Ratios from just above 1 (320 to 333) to 4, with 200 to 800 as a whole multiple among them.
  const std::pair<int, int> kSizes[] = {{320, 933}, {200, 700}, {200, 720}, {320, 1066},
                                        {200, 800}, {320, 333}, {200, 249}, {200, 240}};
  for (const auto& [source, target] : kSizes) {
    SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(target));
    const std::vector<ScaleTap> taps = SharpScaleTaps(source, target);
    ASSERT_EQ(taps.size(), static_cast<size_t>(target));
    // Sums the target pixels each source pixel fills; a tap of weight 64 gives 0.75 to first and
    // 0.25 to second.
    std::vector<double> share(source, 0.0);
    int blended = 0;
    for (size_t x = 0; x < taps.size(); ++x) {
      const ScaleTap& tap = taps[x];
      if (x > 0) {
        EXPECT_GE(tap.first, taps[x - 1].first);  // in order
      }
      if (tap.weight == 0) {
        // An unblended tap names the same pixel twice, so the last one needs no neighbour beyond
        // the source.
        EXPECT_EQ(tap.second, tap.first);
      } else {
        ++blended;
        EXPECT_EQ(tap.second, tap.first + 1) << "pixel " << x;
        EXPECT_LT(tap.weight, 256);
      }
      share[tap.first] += (256.0 - tap.weight) / 256;
      share[tap.second] += tap.weight / 256.0;
      // Mirrored, the picture scales the same.
      const ScaleTap& mirror = taps[taps.size() - 1 - x];
      // Mirroring swaps the two pixels of a blended tap. With 200 source pixels, a mirror tap on
      // 10 and 11 answers to 188 and 189, hence the + 1, and its weight of 64 becomes 192.
      // Rounding may shift the weight by one.
      EXPECT_EQ(tap.first, source - 1 - (tap.weight ? mirror.first + 1 : mirror.first));
      EXPECT_NEAR(tap.weight, mirror.weight ? 256 - mirror.weight : 0, 1);
    }
    // At most one blended pixel at each boundary: sharp, not blurred.
    EXPECT_LE(blended, source - 1);
    // Each source pixel covers its part of the target, give or take one.
    for (int i = 0; i < source; ++i)
      EXPECT_NEAR(share[i], static_cast<double>(target) / source, 1.0) << "source pixel " << i;
  }
}

TEST(BlendPixels, BlendsEachByteOnItsOwn) {
  struct Case {
    uint32_t a, b, weight, blend;
  };
  // The weight is the share of b in 256ths, and the result rounds down: 255 * 128 / 256 gives
  // 0x7F. Rounding comes after adding the two products; white with white at 77 would otherwise
  // give 178 + 76 = 254 instead of 255.
  const Case kCases[] = {
      {0x11223344, 0xAABBCCDD, 0, 0x11223344},   {0x11223344, 0xAABBCCDD, 256, 0xAABBCCDD},
      {0xFF00FF00, 0x00FF00FF, 128, 0x7F7F7F7F}, {0x00000000, 0xFFFFFFFF, 64, 0x3F3F3F3F},
      {0xFFFFFFFF, 0xFFFFFFFF, 77, 0xFFFFFFFF},  {0x000000FF, 0x0000FF00, 192, 0x0000BF3F},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(BlendPixels(c.a, c.b, c.weight), c.blend) << std::hex << c.a << " " << c.b;
}

// The scaler's kept rows and copies draw what the taps say, pixel by pixel:
// blended across, then down; with each way of storing rows the processor has.
TEST(PictureScaler, DrawsEachPixelAsItsTapsSay) {
  constexpr int kWidth = 32, kHeight = 20;
  std::vector<uint8_t> source(kWidth * kHeight);
  // 37 is odd, so any 256 pixels in a row use every palette index once, and neighbours always
  // differ.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 % 256);
  PixelPalette palette;
  // Each colour byte follows the index differently, so mixed-up channels show.
  for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i << 16 | (255 - i) << 8 | i / 2;
  const std::pair<int, int> kSizes[] = {{32, 20}, {64, 48}, {96, 60}, {128, 96},
                                        {93, 70}, {45, 23}, {33, 25}, {160, 120}};
  for (const auto& [width, height] : kSizes) {
    for (PictureScaler::RowStreamer streamer : PictureScaler::RowStreamers()) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      PictureScaler scaler(kWidth, kHeight, width, height, streamer);
      const int pitch = (width + 3) * 4;  // rows further apart than the picture is wide
      // The filler reveals writes into the 12 spare bytes after each row.
      std::vector<uint8_t> target(static_cast<size_t>(pitch) * height, 0xEE);
      scaler.Draw(source.data(), palette, target.data(), pitch);
      const std::vector<ScaleTap> columns = SharpScaleTaps(kWidth, width);
      const std::vector<ScaleTap> rows = SharpScaleTaps(kHeight, height);
      for (int y = 0; y < height; ++y) {
        auto across = [&](int row) {
          std::vector<uint32_t> pixels;
          for (const ScaleTap& tap : columns) {
            pixels.push_back(BlendPixels(palette[source[row * kWidth + tap.first]],
                                         palette[source[row * kWidth + tap.second]], tap.weight));
          }
          return pixels;
        };
        // The order matters for an exact match: each blend rounds down, so down first and then
        // across could differ in the last bit.
        const std::vector<uint32_t> upper = across(rows[y].first), lower = across(rows[y].second);
        for (int x = 0; x < width; ++x) {
          uint32_t drawn;
          std::memcpy(&drawn, &target[static_cast<size_t>(y) * pitch + x * 4], 4);
          ASSERT_EQ(drawn, BlendPixels(upper[x], lower[x], rows[y].weight)) << x << "," << y;
        }
        for (int x = width * 4; x < pitch; ++x)
          ASSERT_EQ(target[static_cast<size_t>(y) * pitch + x], 0xEE) << "past row " << y;
      }
    }
  }
}

}  // namespace
}  // namespace morvik
