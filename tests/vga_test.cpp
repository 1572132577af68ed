#include <gtest/gtest.h>

#include <algorithm>

#include "machine/machine.h"
#include "platforms/virtual/bios_font.h"
#include "test_support.h"

namespace morvik {
namespace {

using test_support::GraphicsMachine;

TEST(Dac, WriteProtocolAdvancesAfterEachTripleAndWraps) {
  GraphicsMachine machine;
  OutPort(kDacWriteIndexPort, 254);
  for (uint8_t value : {1, 2, 3, 4, 5, 6, 7, 8, 9}) OutPort(kDacDataPort, value);
  const DacTable& dac = machine.pc->dac();
  EXPECT_EQ(dac[254], (Rgb6{1, 2, 3}));
  EXPECT_EQ(dac[255], (Rgb6{4, 5, 6}));
  EXPECT_EQ(dac[0], (Rgb6{7, 8, 9}));
  EXPECT_EQ(InPort(kDacWriteIndexPort), 1);
}

TEST(Dac, ComponentsKeepSixBits) {
  GraphicsMachine machine;
  OutPort(kDacWriteIndexPort, 10);
  for (uint8_t value : {0x40, 0xFF, 0x3F}) OutPort(kDacDataPort, value);
  EXPECT_EQ(machine.pc->dac()[10], (Rgb6{0, 63, 63}));
}

TEST(Dac, ReadProtocolGivesBackWhatWasWritten) {
  GraphicsMachine machine;
  OutPort(kDacWriteIndexPort, 0);
  for (int i = 0; i < 768; ++i) OutPort(kDacDataPort, static_cast<uint8_t>(i * 7 % 64));
  OutPort(kDacReadIndexPort, 0);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(InPort(kDacDataPort), i * 7 % 64) << i;
  // Past entry 255 the read index wraps to 0.
  EXPECT_EQ(InPort(kDacDataPort), 0);
}

TEST(Dac, NewIndexStartsANewTriple) {
  GraphicsMachine machine;
  OutPort(kDacWriteIndexPort, 5);
  OutPort(kDacDataPort, 11);
  OutPort(kDacWriteIndexPort, 6);
  for (uint8_t value : {21, 22, 23}) OutPort(kDacDataPort, value);
  EXPECT_EQ(machine.pc->dac()[6], (Rgb6{21, 22, 23}));
  EXPECT_EQ(machine.pc->dac()[5].red, 11);

  OutPort(kDacReadIndexPort, 6);
  EXPECT_EQ(InPort(kDacDataPort), 21);
  OutPort(kDacReadIndexPort, 6);
  EXPECT_EQ(InPort(kDacDataPort), 21);
}

TEST(VideoMode, TextModeIsBlankWithDefaultColoursAndCursorHome) {
  GraphicsMachine machine;
  WriteFrameBuffer(0, 5);
  machine.pc->BiosTeletype('x', 7);
  SetVideoMode(kTextMode);
  const VirtualPc& pc = *machine.pc;
  EXPECT_EQ(pc.video_mode(), kTextMode);
  EXPECT_EQ(pc.cursor_row(), 0);
  EXPECT_EQ(pc.cursor_col(), 0);
  for (const TextCell& cell : pc.text()) ASSERT_TRUE(cell.character == ' ' && cell.attribute == 7);
  // Colour 7 is light grey, 8 dark grey, 15 white.
  EXPECT_EQ(pc.dac()[kTextColourToDac[7]], (Rgb6{42, 42, 42}));
  EXPECT_EQ(pc.dac()[kTextColourToDac[8]], (Rgb6{21, 21, 21}));
  EXPECT_EQ(pc.dac()[kTextColourToDac[6]], (Rgb6{42, 21, 0}));
  EXPECT_EQ(pc.dac()[kTextColourToDac[15]], (Rgb6{63, 63, 63}));
}

TEST(VideoMode, GraphicsModeClearsTheFrameBuffer) {
  GraphicsMachine machine;
  WriteFrameBuffer(123, 9);
  SetVideoMode(kGraphicsMode);
  EXPECT_EQ(ReadFrameBuffer(123), 0);
  EXPECT_EQ(machine.pc->dac()[15], (Rgb6{63, 63, 63}));
  EXPECT_EQ(machine.pc->dac()[31], (Rgb6{63, 63, 63}));
  EXPECT_EQ(machine.pc->dac()[32], (Rgb6{0, 0, 63}));
}

TEST(Teletype, InGraphicsModeDrawsGlyphsIntoCharacterCells) {
  GraphicsMachine machine;
  machine.FillFrame(200);
  machine.pc->BiosTeletype('^', 7);
  machine.pc->BiosTeletype('C', 7);
  test_support::ExpectCaretCInTopLeftCells(*machine.pc);
  EXPECT_EQ(machine.Pixel(16, 0), 200);
  machine.pc->BiosTeletype('\r', 7);
  machine.pc->BiosTeletype('\n', 7);
  EXPECT_EQ(machine.pc->cursor_row(), 1);
  EXPECT_EQ(machine.pc->cursor_col(), 0);
}

TEST(Teletype, InTextModeWrapsAndScrolls) {
  VirtualPc::Options options;
  VirtualPc pc(options);
  for (int i = 0; i < 25 * 80 + 3; ++i) pc.BiosTeletype(static_cast<uint8_t>('a' + i % 26), 7);
  EXPECT_EQ(pc.cursor_row(), 24);
  EXPECT_EQ(pc.cursor_col(), 3);
  // The first line scrolled away: row 0 now starts with the second line's text.
  EXPECT_EQ(pc.text()[0].character, 'a' + 80 % 26);
}

// The PC BIOS's glyphs, as DOSBox's ROM holds them, not another console font's.
TEST(BiosFont, HoldsThePcBiosGlyphs) {
  const struct {
    uint8_t code;
    std::array<uint8_t, 8> rows;
  } kGlyphs[] = {
      {0x00, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
      {'0', {0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0x7C, 0x00}},
      {'A', {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}},
      {0x7F, {0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0x00}},
  };
  const FontTable& font = BiosFont();
  for (const auto& glyph : kGlyphs) {
    EXPECT_TRUE(std::equal(glyph.rows.begin(), glyph.rows.end(), font.begin() + glyph.code * 8))
        << "code " << int{glyph.code};
  }
}

// A copy of the screen kept from retrace to retrace (as the live displays
// and the web page keep theirs) follows every change of the picture, also
// when the copy outlives one virtual PC and is refreshed from the next.
TEST(ScreenCopy, FollowsThePictureAcrossChangesAndVirtualPcs) {
  ScreenState kept;
  {
    GraphicsMachine machine;
    machine.FillFrame(7);
    machine.pc->CopyScreen(kept);
    EXPECT_EQ(kept.frame[123], 7);
    WriteFrameBuffer(123, 9);
    machine.pc->CopyScreen(kept);
    EXPECT_EQ(kept.frame[123], 9);
  }
  GraphicsMachine next;  // as many writes as the first, but other pixels
  next.FillFrame(7);
  WriteFrameBuffer(123, 5);
  next.pc->CopyScreen(kept);
  EXPECT_EQ(kept.frame[123], 5);
}

}  // namespace
}  // namespace morvik
