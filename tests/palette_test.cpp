#include "effects/palette.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace morvik {
namespace {

using test_support::GraphicsMachine;

struct TellingEntry {
  int entry;
  Rgb6 colour;
};

TEST(GradientPalette, HoldsTheTellingEntries) {
  GraphicsMachine machine;
  BuildGradientPalette();
  const DacTable& dac = machine.pc->dac();
  const TellingEntry kCases[] = {
      {0, {6, 0, 1}},    {1, {6, 0, 2}},    {111, {31, 0, 62}}, {127, {31, 0, 63}},
      {239, {0, 0, 12}}, {240, {0, 0, 11}}, {254, {5, 0, 0}},   {255, {6, 0, 0}},
  };
  for (const TellingEntry& expected : kCases) {
    EXPECT_EQ(dac[expected.entry], expected.colour) << "entry " << expected.entry;
  }
}

TEST(GradientPalette, ChannelRunsAndWraps) {
  GraphicsMachine machine;
  BuildGradientPalette();
  const DacTable& dac = machine.pc->dac();
  for (int entry = 0; entry < 256; ++entry) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(dac[entry].green, 0);
    EXPECT_LE(dac[entry].red, 31);
    EXPECT_EQ(dac[entry].red == 31, entry >= 94 && entry <= 129);
    EXPECT_EQ(dac[entry].red == 0, entry >= 238 && entry <= 241);
    EXPECT_EQ(dac[entry].blue == 63, entry >= 117 && entry <= 136);
    EXPECT_EQ(dac[entry].blue == 0, entry >= 254);
  }
}

TEST(RotatePalette, OnePassShiftsEntriesAndDuplicatesEntryZero) {
  GraphicsMachine machine;
  BuildGradientPalette();
  const DacTable built = machine.pc->dac();
  machine.FillFrame(77);
  RotatePalette();
  const DacTable& dac = machine.pc->dac();
  EXPECT_EQ(dac[0], (Rgb6{6, 0, 0}));
  EXPECT_EQ(dac[1], (Rgb6{6, 0, 1}));
  EXPECT_EQ(dac[2], (Rgb6{6, 0, 1}));
  EXPECT_EQ(dac[3], (Rgb6{7, 0, 2}));
  EXPECT_EQ(dac[255], (Rgb6{5, 0, 0}));
  EXPECT_EQ(dac[0], built[255]);
  for (int entry = 3; entry < 256; ++entry) EXPECT_EQ(dac[entry], built[entry - 1]) << entry;
  for (uint32_t offset = 0; offset < kFrameBufferSize; ++offset) {
    ASSERT_EQ(machine.pc->frame_buffer_reads(offset) + machine.pc->frame_buffer_writes(offset), 0);
  }
}

TEST(RotatePalette, IsARingOf255Positions) {
  GraphicsMachine machine;
  BuildGradientPalette();
  RotatePalette();
  const DacTable after_first_pass = machine.pc->dac();
  for (int pass = 1; pass <= 254; ++pass) {
    RotatePalette();
    ASSERT_NE(machine.pc->dac(), after_first_pass) << "after " << pass << " further passes";
    ASSERT_EQ(machine.pc->dac()[1], machine.pc->dac()[2]);
  }
  RotatePalette();
  EXPECT_EQ(machine.pc->dac(), after_first_pass) << "255 further passes";
  // 256 passes from the fresh gradient end where the first pass did.
  BuildGradientPalette();
  for (int pass = 0; pass < 256; ++pass) RotatePalette();
  EXPECT_EQ(machine.pc->dac(), after_first_pass);
}

}  // namespace
}  // namespace morvik
