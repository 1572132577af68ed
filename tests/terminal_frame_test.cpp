/*
 * Checks the escape sequences that turn an indexed picture and its palette into terminal output,
 * in each colour mode. A test sizes an encoder with Resize, feeds it a frame plus a palette passed
 * through MonitorColours, then searches the returned bytes. The encoder remembers what it last
 * sent, so the order of Encode calls matters: the first result is a whole frame, and later ones
 * hold only differences. Palette output is replayed into a model terminal whose entries build up
 * from frame to frame, and break offsets are checked by feeding the pieces to the input tokenizer.
 */
#include "programs/morvik-ad/terminal_frame.h"

#include <gtest/gtest.h>

#include <sstream>

#include "programs/morvik-ad/terminal_input.h"
#include "tests/advertisement_picture.h"

namespace morvik {
namespace {

// Heights are in half-cells, two to a text row, while left and top are in whole cells. At 80x24
// there are 48 half-rows, so the picture is 48 * 4 / 3 = 64 wide and starts at column (80 - 64) /
// 2 = 8.
TEST(TerminalLayout, FitsThePictureAt4To3AndCentresIt) {
  struct Case {
    int columns, rows, width, pixel_height, left, top;
  };
  // Width-bound, 80x60 gives 80 * 3 / 4 = 60 half-rows, which is 30 text rows, so top is (60 - 30)
  // / 2 = 15. At 81x61 the height 60.75 rounds to 61, which takes 31 text rows and again leaves 15
  // above.
  const Case kCases[] = {
      {80, 24, 64, 48, 8, 0},                             // height-bound
      {80, 60, 80, 60, 0, 15},                            // width-bound
      {100, 30, 80, 60, 10, 0}, {81, 61, 81, 61, 0, 15},  // an odd last half-row
      {1, 1, 1, 1, 0, 0},
  };
  for (const Case& c : kCases) {
    const TerminalLayout layout = FitPicture(c.columns, c.rows);
    EXPECT_EQ(layout.width, c.width) << c.columns << "x" << c.rows;
    EXPECT_EQ(layout.pixel_height, c.pixel_height) << c.columns << "x" << c.rows;
    EXPECT_EQ(layout.left, c.left) << c.columns << "x" << c.rows;
    EXPECT_EQ(layout.top, c.top) << c.columns << "x" << c.rows;
  }
}

// A palette index for each pixel, and the colour table they point into. Both start zeroed, so a
// test sets just the entries it uses and the others stay black.
struct Picture {
  std::array<uint8_t, kFrameBufferSize> frame{};
  DacTable dac{};
};

Picture TwoColourPicture() {
  Picture picture;
  picture.dac[1] = {63, 0, 0};
  picture.dac[2] = {0, 0, 63};
  // The remainder is the pixel's column, so columns 0 to 159 take index 1 and the right half takes
  // index 2 on every row.
  for (int i = 0; i < kFrameBufferSize; ++i) picture.frame[i] = (i % kScreenWidth) < 160 ? 1 : 2;
  return picture;
}

// Counts matches by resuming one byte past the start of each hit, so overlapping matches would
// count separately.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(TerminalFrameEncoder, SendsOnlyChangesInOneSynchronizedUpdate) {
  TerminalFrameEncoder encoder;
  // The size has to be known before the first Encode, since the layout and the number of cells
  // follow from it.
  encoder.Resize(80, 24);
  Picture picture = TwoColourPicture();
  const std::string first = encoder.Encode(picture.frame, MonitorColours(picture.dac));
  EXPECT_TRUE(first.starts_with("\x1b[?2026h"));
  EXPECT_TRUE(first.ends_with("\x1b[?2026l"));
  // One half-block for each picture cell. The 8 margin columns on either side are not drawn with
  // half-blocks, so they don't add to the count.
  EXPECT_EQ(Count(first, "\u2580"), 64u * 24u);
  // Two colours: one colour code each at the start of every row at most.
  EXPECT_LE(Count(first, "\x1b[38;2;"), 2u * 24u);
  // DAC levels run from 0 to 63 and are stretched to 8 bits, so 63 has to come out as 255.
  EXPECT_NE(first.find("\x1b[38;2;255;0;0m"), std::string::npos);
  EXPECT_NE(first.find("\x1b[48;2;0;0;255m"), std::string::npos);

  // Without a difference even the synchronized-update brackets are left out, so an idle picture
  // costs no output.
  EXPECT_EQ(encoder.Encode(picture.frame, MonitorColours(picture.dac)), "") << "nothing changed";

  picture.dac[2] = {0, 63, 0};  // the right half turns green
  const std::string second = encoder.Encode(picture.frame, MonitorColours(picture.dac));
  // The right half is 160 pixels at 5 pixels a cell, which is 32 of the 64 columns. The red cells
  // must not be sent again.
  EXPECT_EQ(Count(second, "\u2580"), 32u * 24u);
  // A colour stays in force across cursor moves, so one foreground code serves all 24 rows of
  // green cells.
  EXPECT_EQ(Count(second, "\x1b[38;2;0;255;0m"), 1u) << "a colour code is not repeated";

  // Makes the encoder forget what the terminal shows. The same picture then yields all its cells,
  // where it would otherwise yield nothing.
  encoder.Invalidate();
  EXPECT_EQ(Count(encoder.Encode(picture.frame, MonitorColours(picture.dac)), "\u2580"), 64u * 24u);
}

// A terminal's palette as the OSC 4 sequences of the frames set it.
struct PaletteModel {
  // Kept between calls to Apply, so a frame that sends few entries is judged together with all
  // those sent before it.
  std::array<Rgb8, 256> entries{};
  std::array<bool, 256> set{};
  int sequences = 0, most_entries_in_one = 0;

  // Each OSC 4 holds "N;rgb:rr/gg/bb" entries, separated by ';'.
  void Apply(const std::string& bytes) {
    for (size_t at = bytes.find("\x1b]4;"); at != std::string::npos;
         at = bytes.find("\x1b]4;", at + 1)) {
      const size_t end = bytes.find("\x1b\\", at);
      // A failed ASSERT returns from Apply alone; the calling test carries on to its own checks.
      ASSERT_NE(end, std::string::npos);
      // Skips the four introducer bytes (ESC, ], 4 and ;) and stops before the ESC of the
      // terminator, leaving just the entries.
      std::istringstream body(bytes.substr(at + 4, end - at - 4));
      ++sequences;
      int entries_here = 0;
      std::string index, spec;
      // Fields are read in pairs, index then colour, so a batch of n entries goes round n times.
      while (std::getline(body, index, ';') && std::getline(body, spec, ';')) {
        // Exactly 12 characters means two hex digits a channel, which is what makes the fixed
        // offsets 4, 7 and 10 below valid.
        ASSERT_EQ(spec.size(), 12u) << spec;
        ASSERT_EQ(spec.substr(0, 4), "rgb:") << spec;
        const int entry = std::stoi(index);
        entries[entry] = {static_cast<uint8_t>(std::stoi(spec.substr(4, 2), nullptr, 16)),
                          static_cast<uint8_t>(std::stoi(spec.substr(7, 2), nullptr, 16)),
                          static_cast<uint8_t>(std::stoi(spec.substr(10, 2), nullptr, 16))};
        set[entry] = true;
        ++entries_here;
      }
      most_entries_in_one = std::max(most_entries_in_one, entries_here);
    }
  }
};

TEST(TerminalFrameEncoder, PaletteModeDrawsOnceThenSendsOnlyChangedEntries) {
  const AdvertisementPicture picture = DrawAdvertisementPicture(140);
  for (const auto& [columns, rows] : {std::pair{200, 60}, std::pair{120, 40}}) {
    TerminalFrameEncoder encoder(TerminalColours::kPalette);
    encoder.Resize(columns, rows);
    PaletteModel terminal;
    const std::string first = encoder.Encode(picture.frame, MonitorColours(picture.palettes[0]));
    terminal.Apply(first);
    // The first frame has to set all 256 entries, used by the picture or not, because nothing is
    // known of the terminal's own palette.
    EXPECT_EQ(std::count(terminal.set.begin(), terminal.set.end(), true), 256);
    EXPECT_EQ(terminal.entries, MonitorColours(picture.palettes[0]));
    EXPECT_LE(terminal.most_entries_in_one, kMostEntriesInABatch) << "alacritty's limit";
    const TerminalLayout& layout = encoder.layout();
    EXPECT_EQ(Count(first, "\u2580"), static_cast<size_t>(layout.width * layout.cell_rows()));
    EXPECT_NE(first.find("\x1b[38;5;"), std::string::npos);
    EXPECT_NE(first.find("\x1b[48;5;"), std::string::npos);
    EXPECT_EQ(first.find("\x1b[38;2;"), std::string::npos) << "no truecolor cell";
    // Were the cells sent first, they could show for a moment in whatever colours the terminal had
    // before.
    EXPECT_LT(first.find("\x1b]4;"), first.find("\u2580")) << "the palette before the cells";

    size_t largest = 0;
    // Starts at 1 because palette 0 went out with the first frame.
    for (size_t step = 1; step < picture.palettes.size(); ++step) {
      const std::string& frame =
          encoder.Encode(picture.frame, MonitorColours(picture.palettes[step]));
      largest = std::max(largest, frame.size());
      EXPECT_EQ(Count(frame, "\u2580"), 0u) << "cells stay as drawn";
      // xterm repaints after OSC 4 only once something follows it.
      EXPECT_TRUE(frame.ends_with("\x1b\\\x1b[0m")) << "step " << step;
      terminal.Apply(frame);
      // The model still holds the entries of earlier steps, so equality shows that no changed
      // entry was left out. It stops at the first wrong step, since a missed entry could upset the
      // later ones too.
      ASSERT_EQ(terminal.entries, MonitorColours(picture.palettes[step])) << "step " << step;
    }
    // Room for a whole palette: 256 entries take 12 bytes of colour, 1 to 3 of index and about 2
    // separators each, some 4240 bytes, plus the sequence ends. Window size doesn't matter, as no
    // cells are sent.
    EXPECT_LE(largest, 5000u) << columns << "x" << rows;
    RecordProperty("bytes_" + std::to_string(columns) + "x" + std::to_string(rows),
                   std::to_string(largest));
  }
}

TEST(TerminalFrameEncoder, PaletteModeSendsOneEntryASequenceWhereAsked) {
  const AdvertisementPicture picture = DrawAdvertisementPicture(2);
  TerminalFrameEncoder encoder(TerminalColours::kPalette, PaletteBatching::kOneEntryEach);
  encoder.Resize(80, 24);
  PaletteModel terminal;
  // Covers the full first palette as well as the later steps, all into one model, so the maximum
  // checked at the end spans every frame.
  for (const DacTable& dac : picture.palettes) {
    terminal.Apply(encoder.Encode(picture.frame, MonitorColours(dac)));
    EXPECT_EQ(terminal.entries, MonitorColours(dac));
  }
  EXPECT_EQ(terminal.most_entries_in_one, 1);
}

TEST(TerminalFrameEncoder, PaletteCellsTakeTheIndexMostPixelsUnderThemHave) {
  // At 80x24 the picture is 64 cells across: 5 pixels a cell, 200/48 rows a
  // half-cell. In each cell's pixels, index 9 holds 2 columns of 5 and index
  // 7 the other 3.
  Picture picture;
  picture.dac[7] = {63, 0, 0};
  picture.dac[9] = {0, 0, 63};
  // A row is 320 pixels, a multiple of 5, so the pattern starts afresh on each row and lines up
  // with the cells.
  for (int i = 0; i < kFrameBufferSize; ++i) picture.frame[i] = (i % 5) < 2 ? 9 : 7;
  TerminalFrameEncoder palette(TerminalColours::kPalette);
  palette.Resize(80, 24);
  const std::string cells = palette.Encode(picture.frame, MonitorColours(picture.dac));
  // Index 7 wins by 3 columns to 2 in both halves of a cell. Indices can't be blended as colours
  // can, so 9 must not appear at all.
  EXPECT_NE(cells.find("\x1b[38;5;7m\x1b[48;5;7m"), std::string::npos);
  EXPECT_EQ(cells.find("\x1b[38;5;9m"), std::string::npos);
  // Truecolor blends them: 3/5 red, 2/5 blue.
  TerminalFrameEncoder truecolor;
  truecolor.Resize(80, 24);
  // 255 * 3 / 5 = 153 red and 255 * 2 / 5 = 102 blue.
  EXPECT_NE(
      truecolor.Encode(picture.frame, MonitorColours(picture.dac)).find("\x1b[38;2;153;0;102m"),
      std::string::npos);

  // A new picture redraws the cells whose index changed, and only those.
  picture.frame[0] = picture.frame[1] = picture.frame[2] = 9;
  // Only the third column really changes, as the first two already hold 9. Over a half-cell 4 rows
  // high, index 9 goes from 8 pixels of 20 to 11 and overtakes 7. Two changed rows would give just
  // a 10 to 10 tie.
  picture.frame[320] = picture.frame[321] = picture.frame[322] = 9;
  picture.frame[640] = picture.frame[641] = picture.frame[642] = 9;
  const std::string changed = palette.Encode(picture.frame, MonitorColours(picture.dac));
  // Only the upper half of the top left cell changes its index, but a cell is drawn as a unit, so
  // one half-block is sent.
  EXPECT_EQ(Count(changed, "\u2580"), 1u);
  EXPECT_NE(changed.find("\x1b[38;5;9m"), std::string::npos);
}

TEST(TerminalFrameEncoder, The256ColourModeSendsTheNearestStandardColours) {
  // Indices from 16 form a 6x6x6 cube with levels 0, 95, 135, 175, 215 and 255: 0x5F87AF is 16 +
  // 36 * 1 + 6 * 2 + 3 = 67. From 232 on come greys 8, 18, 28 and so forth. 0x0D is 5 away from
  // both 8 and 18, and the tie goes up to 233.
  const std::pair<uint32_t, int> kNearest[] = {
      {0x000000, 16},
      {0xFFFFFF, 231},
      {0xFF0000, 196},
      {0x5F87AF, 67},
      {0x808080, 244},
      {0x0A0A0A, 232},
      {0xEEEEEE, 255},
      {0x10FF10, 46},
      {0x0E0E0E, 233},  // nearer grey 18 than
                        // grey 8: rounded, not
                        // cut
      {0x0D0D0D, 233},
      {0x0C0C0C, 232},
  };
  for (const auto& [rgb, index] : kNearest) EXPECT_EQ(Nearest256Colour(rgb), index) << rgb;

  Picture picture = TwoColourPicture();  // red and blue halves
  TerminalFrameEncoder encoder(TerminalColours::k256);
  encoder.Resize(80, 24);
  const std::string first = encoder.Encode(picture.frame, MonitorColours(picture.dac));
  EXPECT_EQ(first.find("\x1b]4;"), std::string::npos) << "the palette stays the terminal's";
  EXPECT_EQ(first.find("\x1b[38;2;"), std::string::npos);
  EXPECT_NE(first.find("\x1b[38;5;196m\x1b[48;5;196m"), std::string::npos);
  // Pure blue is 16 + 5 = 21, and pure red above is 16 + 36 * 5 = 196.
  EXPECT_NE(first.find("\x1b[38;5;21m\x1b[48;5;21m"), std::string::npos);
  // A palette step changes the cells of that colour only.
  picture.dac[2] = {0, 63, 0};
  const std::string step = encoder.Encode(picture.frame, MonitorColours(picture.dac));
  // Cells here name fixed colours, so a palette change has to redraw them, unlike in palette mode,
  // where the entry alone is sent.
  EXPECT_EQ(Count(step, "\u2580"), 32u * 24u);
  EXPECT_NE(step.find("\x1b[38;5;46m"), std::string::npos);
}

TEST(TerminalFrameEncoder, WithoutAHalfBlockDrawsSpacesOnePictureRowAText) {
  const Picture picture = TwoColourPicture();
  TerminalFrameEncoder spaces(TerminalColours::kTruecolor, PaletteBatching::kBatched, "");
  spaces.Resize(100, 30);
  EXPECT_EQ(spaces.layout().cell_rows(), 30);
  EXPECT_EQ(spaces.layout().width, 80);
  const std::string frame = spaces.Encode(picture.frame, MonitorColours(picture.dac));
  EXPECT_EQ(frame.find("\u2580"), std::string::npos);
  EXPECT_EQ(frame.find("\x1b[38;"), std::string::npos) << "no foreground to set";
  // Each row is one run of 40 red spaces under a single colour code. The code comes back on all 30
  // rows because the row before ended in blue.
  EXPECT_EQ(Count(frame, "\x1b[48;2;255;0;0m" + std::string(40, ' ')), 30u);
  // Plain char may be signed, and a byte of 0x80 or more would then be negative and pass the
  // comparison; the cast prevents that.
  for (char c : frame) EXPECT_LT(static_cast<uint8_t>(c), 0x80) << "nothing but ASCII";

  // A code page's own half-block (KOI8-R's), two pixels a cell again.
  TerminalFrameEncoder koi8(TerminalColours::kTruecolor, PaletteBatching::kBatched, "\x8b");
  koi8.Resize(100, 30);
  EXPECT_EQ(Count(koi8.Encode(picture.frame, MonitorColours(picture.dac)), "\x8b"), 80u * 30u);
}

TEST(TerminalFrameEncoder, The16ColourModeSendsTheNearestBasicColours) {
  // The basic colours aren't at full strength: pure 0xFF0000 goes to 1, and it takes the lighter
  // 0xFF4040 to reach the bright red 9.
  const std::pair<uint32_t, int> kNearest[] = {
      {0x000000, 0},  {0xFF0000, 1}, {0xFF4040, 9}, {0x0000FF, 4}, {0x00A0A0, 6},
      {0xFFFFFF, 15}, {0x707070, 8}, {0xA0A0A0, 7}, {0xA05000, 3}, {0x60FF60, 10},
  };
  for (const auto& [rgb, index] : kNearest) EXPECT_EQ(NearestBasicColour(rgb), index) << rgb;

  const Picture picture = TwoColourPicture();  // red and blue halves
  TerminalFrameEncoder encoder(TerminalColours::k16);
  encoder.Resize(80, 24);
  const std::string first = encoder.Encode(picture.frame, MonitorColours(picture.dac));
  EXPECT_EQ(first.find("\x1b[38;"), std::string::npos);
  EXPECT_EQ(first.find("\x1b[48;"), std::string::npos);
  EXPECT_EQ(first.find("\x1b]4;"), std::string::npos);
  // Red and blue, as the foreground and the background; white for a bright one.
  EXPECT_NE(first.find("\x1b[31m\x1b[41m\u2580"), std::string::npos);
  // Colours 0 to 7 are sent as 30 to 37 in front and 40 to 47 behind, so blue, 4, gives 34 and 44.
  EXPECT_NE(first.find("\x1b[34m\x1b[44m\u2580"), std::string::npos);
  Picture white = picture;
  white.dac[2] = {63, 63, 63};
  // Colours 8 to 15 use the ranges from 90 and from 100 instead, so white, 15, gives 97 and 107.
  EXPECT_NE(encoder.Encode(white.frame, MonitorColours(white.dac)).find("\x1b[97m\x1b[107m"),
            std::string::npos);
}

// The margins of a whole frame in black of the mode's own (never the
// terminal's default background, which may be an entry the picture sets);
// in palette mode only where truecolor's black is not made a palette entry.
TEST(TerminalFrameEncoder, PaintsTheMarginsBlack) {
  const Picture picture = TwoColourPicture();
  const std::pair<TerminalColours, std::string> kBlacks[] = {
      {TerminalColours::kTruecolor, "\x1b[48;2;0;0;0m"},
      {TerminalColours::k256, "\x1b[48;5;16m"},
      {TerminalColours::k16, "\x1b[40m"},
  };
  for (const auto& [colours, black] : kBlacks) {
    TerminalFrameEncoder encoder(colours);
    encoder.Resize(100, 30);  // 80 cells wide at columns 10 to 89
    const std::string first = encoder.Encode(picture.frame, MonitorColours(picture.dac));
    // The searches below start here, so a margin counts only if it is painted after black has been
    // selected.
    const size_t margins = first.find(black);
    ASSERT_NE(margins, std::string::npos);
    for (int row = 1; row <= 30; ++row) {
      EXPECT_NE(first.find("\x1b[" + std::to_string(row) + ";1H" + std::string(10, ' '), margins),
                std::string::npos)
          << row;
      // Positions count from 1: 10 margin columns and 80 of picture put the right margin's first
      // column at 91.
      EXPECT_NE(first.find("\x1b[" + std::to_string(row) + ";91H" + std::string(10, ' '), margins),
                std::string::npos)
          << row;
    }
    TerminalFrameEncoder taller(colours);
    taller.Resize(80, 31);  // 30 rows, and one below
    // The width bounds this one: 80 columns give 60 half-rows, or 30 text rows, and the spare row
    // falls below because (31 - 30) / 2 is 0.
    EXPECT_NE(taller.Encode(picture.frame, MonitorColours(picture.dac))
                  .find(black + "\x1b[31;1H" + std::string(80, ' ')),
              std::string::npos);
    // A step draws cells only.
    Picture step = picture;
    step.dac[2] = {0, 63, 0};
    // Ten spaces in a row would be a margin. Margins don't change with the palette, so repainting
    // them would waste output.
    EXPECT_EQ(encoder.Encode(step.frame, MonitorColours(step.dac)).find(std::string(10, ' ')),
              std::string::npos);
  }
  TerminalFrameEncoder palette(TerminalColours::kPalette);
  palette.Resize(100, 30);
  // By default palette mode leaves the margins alone, so not one space is sent.
  EXPECT_EQ(palette.Encode(picture.frame, MonitorColours(picture.dac)).find(' '),
            std::string::npos);
  TerminalFrameEncoder palette_black(TerminalColours::kPalette, PaletteBatching::kBatched,
                                     kUtf8HalfBlock, true);
  palette_black.Resize(100, 30);
  // With the last argument set, the margins use a direct colour, which no palette step can alter.
  EXPECT_NE(palette_black.Encode(picture.frame, MonitorColours(picture.dac))
                .find("\x1b[48;2;0;0;0m\x1b[1;1H" + std::string(10, ' ')),
            std::string::npos);
}

// Cut at any of its breaks, a frame leaves no sequence and no character open,
// and outside its synchronized update where the break says so.
TEST(TerminalFrameEncoder, BreaksFallBetweenSequences) {
  const AdvertisementPicture picture = DrawAdvertisementPicture(0);
  for (TerminalColours colours : {TerminalColours::kTruecolor, TerminalColours::kPalette,
                                  TerminalColours::k256, TerminalColours::k16}) {
    TerminalFrameEncoder encoder(colours, PaletteBatching::kBatched);
    encoder.Resize(100, 31);
    const std::string frame =
        encoder.Encode(picture.frame, MonitorColours(picture.palettes.front()));
    const std::vector<FrameBreak>& breaks = encoder.breaks();
    // More breaks than the picture has cells, so a writer can stop about anywhere in the frame and
    // not just between rows.
    ASSERT_GT(breaks.size(), 80u * 30u);
    // Fed piece by piece to a tokenizer: nothing left open at a break.
    TerminalInput input;
    size_t previous = 0;
    bool in_update = false;
    for (const FrameBreak& frame_break : breaks) {
      // Strictly rising and short of the end, so no piece is empty, the last one included.
      ASSERT_GT(frame_break.at, previous);
      ASSERT_LT(frame_break.at, frame.size());
      const std::string_view piece =
          std::string_view(frame).substr(previous, frame_break.at - previous);
      previous = frame_break.at;
      input.Feed(piece, TerminalInput::Clock::time_point{});
      // Nothing pending means that the cut split neither an escape sequence nor the UTF-8 bytes of
      // a half-block.
      ASSERT_FALSE(input.pending()) << "cut at " << frame_break.at;
      // One piece may close an update and open another, so the last marker in it decides. A piece
      // without markers keeps the state reached before it.
      const size_t begun = piece.rfind("\x1b[?2026h"), ended = piece.rfind("\x1b[?2026l");
      if (begun != std::string_view::npos || ended != std::string_view::npos)
        in_update =
            ended == std::string_view::npos || (begun != std::string_view::npos && begun > ended);
      ASSERT_EQ(frame_break.in_update, in_update) << "cut at " << frame_break.at;
    }
  }
}

TEST(TextScreenForTerminal, WritesTheRowsAboveTheCursor) {
  ScreenState screen;
  for (TextCell& cell : screen.text) cell = {' ', 7};
  const std::string credit = "Made by KVD for Da:ruv";
  for (size_t i = 0; i < credit.size(); ++i) screen.text[i].character = credit[i];
  screen.cursor_row = 1;
  screen.cursor_col = 0;
  // The row's trailing spaces are dropped, and the cursor's own row is not written: with the
  // cursor on row 1, only row 0 comes out.
  EXPECT_EQ(TextScreenForTerminal(screen), credit + "\r\n");
  // Cell 80 is the first of the second row, as rows are 80 cells long. Moving the cursor to row 2
  // below is what brings this row into the output.
  screen.text[80] = {'^', 7};
  screen.text[81] = {'C', 7};
  screen.cursor_row = 2;
  EXPECT_EQ(TextScreenForTerminal(screen), credit + "\r\n^C\r\n");
}

}  // namespace
}  // namespace morvik
