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

TEST(DrawScaledText, FlipsBitSevenUnderSetBitsOnly) {
  const uint8_t kUnderscore = '_';  // blank rows 0 to 6, full row 7
  ASSERT_EQ(BiosFont()[kUnderscore * 8 + 7], 0xFF);
  for (auto [before, after] : {std::pair{5, 133}, {200, 72}}) {
    GraphicsMachine machine;
    machine.FillFrame(static_cast<uint8_t>(before));
    DrawScaledText(16, 20, 1, 1, OwnedText("_").get());
    for (int y = 20; y < 28; ++y) {
      for (int x = 16; x < 24; ++x) EXPECT_EQ(machine.Pixel(x, y), y == 27 ? after : before);
    }
  }
}

TEST(DrawScaledText, BlankGlyphVisitsItsWholeBoxAndChangesNothing) {
  GraphicsMachine machine;
  machine.FillFrame(42);
  DrawScaledText(100, 50, 3, 2, OwnedText(" ").get());
  ExpectVisitsExactly(*machine.pc, {100, 123, 50, 65});
  for (int y = 50; y < 66; ++y) {
    for (int x = 100; x < 124; ++x) ASSERT_EQ(machine.Pixel(x, y), 42);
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

TEST(DrawScaledText, EachGlyphPixelBecomesAScaledBlock) {
  // sx = 3, sy = 4: box columns 3h to 3h + 2 show glyph bit 7 - h, box rows
  // 4g to 4g + 3 show glyph row g.
  const std::string text = "M#_%";
  GraphicsMachine machine;
  machine.FillFrame(0);
  DrawScaledText(8, 40, 3, 4, OwnedText(text).get());
  for (size_t c = 0; c < text.size(); ++c) {
    for (int r = 0; r < 32; ++r) {
      for (int q = 0; q < 24; ++q) {
        const int x = 8 + 24 * static_cast<int>(c) + q, y = 40 + r;
        ASSERT_EQ(machine.Pixel(x, y), GlyphBit(text[c], r / 4, q / 3) ? 128 : 0)
            << "char " << c << " box row " << r << " column " << q;
      }
    }
  }
  // The underscore's last row has bit 7 and bit 0 set: box columns 0-2 and
  // 21-23 of rows 28-31 of the third box.
  for (int q : {0, 2, 21, 23}) EXPECT_EQ(machine.Pixel(8 + 48 + q, 40 + 31), 128);
  EXPECT_EQ(machine.Pixel(8 + 48, 40 + 27), 0);
}

TEST(DrawScaledText, AdvertisementBoxesCoverTheirAreasExactly) {
  const Box kBoxes[kAdvertisementTextCount] = {
      {131, 194, 8, 15}, {0, 319, 24, 55}, {24, 287, 136, 167}, {24, 287, 168, 199}};
  for (int i = 0; i < kAdvertisementTextCount; ++i) {
    SCOPED_TRACE(i);
    const TextPlacement& placement = AdvertisementTexts[i];
    GraphicsMachine machine;
    machine.FillFrame(1);
    DrawScaledText(placement.x, placement.y, placement.horizontal_scale, placement.vertical_scale,
                   placement.text);
    ExpectVisitsExactly(*machine.pc, kBoxes[i]);
  }
}

TEST(DrawScaledText, LargestScaleVisitsAll256Columns) {
  GraphicsMachine machine;
  machine.FillFrame(0);
  DrawScaledText(0, 0, 32, 1, OwnedText("#").get());
  ExpectVisitsExactly(*machine.pc, {0, 255, 0, 7});
  for (int h = 0; h < 8; ++h) {
    for (int q = 32 * h; q < 32 * h + 32; ++q) {
      ASSERT_EQ(machine.Pixel(q, 2), GlyphBit('#', 2, h) ? 128 : 0) << q;
    }
  }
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

TEST(DrawScaledText, AreaEndingOnTheLastColumnAndRowIsDrawn) {
  GraphicsMachine machine;
  machine.FillFrame(3);
  DrawScaledText(312, 192, 1, 1, OwnedText("#").get());
  ExpectVisitsExactly(*machine.pc, {312, 319, 192, 199});
}

}  // namespace
}  // namespace morvik
