#include "effects/text_overlay.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/advertisement.h"
#include "effects/background.h"
#include "platforms/virtual/bios_font.h"
#include "test_support.h"

namespace morvik {
namespace {

using test_support::GraphicsMachine;

// A length-prefixed copy of text that outlives the call.
struct OwnedText {
  explicit OwnedText(const std::string& text) : bytes(1, static_cast<uint8_t>(text.size())) {
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  DisplayText get() const { return {bytes.data()}; }
  std::vector<uint8_t> bytes;
};

struct Box {
  int left, right, top, bottom;  // inclusive
  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Every pixel inside the box read and written exactly once, nothing outside.
void ExpectVisitsExactly(const VirtualPc& pc, const Box& box) {
  for (uint32_t offset = 0; offset < 65536; ++offset) {
    const int x = offset % kScreenWidth, y = offset / kScreenWidth;
    const int expected = offset < kFrameBufferSize && box.Contains(x, y) ? 1 : 0;
    ASSERT_EQ(pc.frame_buffer_reads(offset), expected) << x << "," << y;
    ASSERT_EQ(pc.frame_buffer_writes(offset), expected) << x << "," << y;
  }
}

void ExpectUntouched(const VirtualPc& pc) {
  for (uint32_t offset = 0; offset < 65536; ++offset) {
    ASSERT_EQ(pc.frame_buffer_reads(offset) + pc.frame_buffer_writes(offset), 0) << offset;
  }
}

bool GlyphBit(uint8_t code, int glyph_row, int glyph_column) {
  return (BiosFont()[code * 8 + glyph_row] >> (7 - glyph_column)) & 1;
}

TEST(DrawScaledText, EmptyTextTouchesNothing) {
  GraphicsMachine machine;
  machine.FillFrame(9);
  DrawScaledText(10, 10, 2, 2, OwnedText("").get());
  ExpectUntouched(*machine.pc);
}

struct Spot {
  int x, y, value;
};

struct DrawCase {
  std::string what;
  uint8_t fill;
  uint16_t x;
  uint8_t y, horizontal_scale, vertical_scale;
  std::string text;
  Box area;                      // worked out by hand
  std::vector<Spot> spots = {};  // pixels worked out by hand
};

std::vector<DrawCase> DrawCases() {
  // The underscore: rows 0 to 6 blank, row 7 full. Third in "M#_%" at scales
  // 3 and 4, its box columns 0-2 show bit 7 and 21-23 bit 0, its box rows
  // 28-31 glyph row 7.
  const std::vector<Spot> kUnderscoreCorners = {{56, 71, 128}, {58, 71, 128}, {77, 71, 128},
                                                {79, 71, 128}, {56, 68, 128}, {56, 67, 0}};
  std::vector<DrawCase> cases = {
      {"underscore over 5", 5, 16, 20, 1, 1, "_", {16, 23, 20, 27}, {{16, 27, 133}, {16, 26, 5}}},
      {"underscore over 200", 200, 16, 20, 1, 1, "_", {16, 23, 20, 27}, {{23, 27, 72}}},
      {"a blank glyph", 42, 100, 50, 3, 2, " ", {100, 123, 50, 65}, {{100, 50, 42}}},
      {"scales 3 and 4", 0, 8, 40, 3, 4, "M#_%", {8, 103, 40, 71}, kUnderscoreCorners},
      {"horizontal scale 32: all 256 box columns", 0, 0, 0, 32, 1, "#", {0, 255, 0, 7}},
      {"ending on the last column and row", 3, 312, 192, 1, 1, "#", {312, 319, 192, 199}},
  };
  const Box kAdvertisementAreas[kAdvertisementTextCount] = {
      {131, 194, 8, 15}, {0, 319, 24, 55}, {24, 287, 136, 167}, {24, 287, 168, 199}};
  for (int i = 0; i < kAdvertisementTextCount; ++i) {
    const TextPlacement& placement = AdvertisementTexts[i];
    const uint8_t* bytes = placement.text.bytes;
    const std::string text(bytes + 1, bytes + 1 + bytes[0]);
    cases.push_back({text, 1, placement.x, placement.y, placement.horizontal_scale,
                     placement.vertical_scale, text, kAdvertisementAreas[i]});
  }
  return cases;
}

TEST(DrawScaledText, FlipsBitSevenUnderEachScaledGlyphBitOfItsAreaOnly) {
  ASSERT_EQ(BiosFont()['_' * 8 + 7], 0xFF);
  ASSERT_EQ(BiosFont()['_' * 8 + 6], 0x00);
  for (const DrawCase& c : DrawCases()) {
    SCOPED_TRACE(c.what);
    GraphicsMachine machine;
    machine.FillFrame(c.fill);
    DrawScaledText(c.x, c.y, c.horizontal_scale, c.vertical_scale, OwnedText(c.text).get());
    ExpectVisitsExactly(*machine.pc, c.area);
    // Glyph pixel (h, g) of a character covers the block of box columns
    // h * scale to h * scale + scale - 1 and likewise for rows.
    const int box_width = 8 * c.horizontal_scale;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        int expected = c.fill;
        if (c.area.Contains(x, y)) {
          const int character = (x - c.area.left) / box_width;
          const int box_column = (x - c.area.left) % box_width, box_row = y - c.area.top;
          if (GlyphBit(c.text[character], box_row / c.vertical_scale,
                       box_column / c.horizontal_scale)) {
            expected ^= 128;
          }
        }
        ASSERT_EQ(machine.Pixel(x, y), expected) << x << "," << y;
      }
    }
    for (const Spot& spot : c.spots) {
      EXPECT_EQ(machine.Pixel(spot.x, spot.y), spot.value) << spot.x << "," << spot.y;
    }
  }
}

TEST(DrawScaledText, DrawingTwiceRestoresThePicture) {
  GraphicsMachine machine({0, 0, 3, 0, 0, 2});
  DrawInterferenceBackground();
  const auto before = machine.pc->video_memory();
  for (int pass = 0; pass < 2; ++pass)
    DrawScaledText(24, 136, 3, 4, OwnedText("046-5550173").get());
  EXPECT_EQ(machine.pc->video_memory(), before);
}

TEST(DrawScaledText, CallsOutsideTheLimitsDrawNothing) {
  struct Case {
    const char* what;
    uint16_t x;
    uint8_t y, sx, sy;
    std::string text;
  };
  const Case kCases[] = {
      {"horizontal scale 0", 0, 0, 0, 1, "A"},
      {"vertical scale 0", 0, 0, 1, 0, "A"},
      {"horizontal scale 33", 0, 0, 33, 1, "A"},
      {"vertical scale 33", 0, 0, 1, 33, "A"},
      {"one column past the right edge", 1, 0, 4, 4, "MORVIK BBS"},
      {"far past the right edge", 65535, 0, 1, 1, "A"},
      {"one row past the bottom", 24, 169, 3, 4, "046-5550174"},
      {"code 128", 0, 0, 1, 1, "A\x80"},
      {"code 255", 0, 0, 1, 1, "\xff"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    GraphicsMachine machine;
    machine.FillFrame(3);
    DrawScaledText(c.x, c.y, c.sx, c.sy, OwnedText(c.text).get());
    ExpectUntouched(*machine.pc);
  }
}

}  // namespace
}  // namespace morvik
