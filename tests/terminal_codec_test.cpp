/*
 * Tests the terminal side of the program with byte strings alone, in both directions. Input bytes
 * go through TerminalKeyDecoder, which keeps unfinished escape sequences until they complete or
 * their time is over; the times are passed in, so nothing sleeps. Output goes from a frame and a
 * DAC through TerminalFrameEncoder, which remembers what it sent, so the order of Encode calls
 * matters. TerminalColourProbe reads the terminal's replies, and ChooseColours picks from them and
 * the terminal's traits the colour mode to draw in.
 */
#include "programs/morvik-ad/terminal_codec.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/advertisement_picture.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;
const TerminalKeyDecoder::Clock::time_point kStart{1000s};

TEST(TerminalKeyDecoder, DecodesBytesAndSequencesIntoBiosKeystrokes) {
  // The high byte of a keystroke is the scan code and the low byte the character, so a is 0x1E61
  // and the cursor key Up, which has no character, 0x4800. Alt-a is written as two literals
  // because \x1ba would be read as one hexadecimal escape.
  const std::pair<std::string, std::vector<Keystroke>> kCases[] = {
      {"a", {0x1E61}},
      {"A!", {0x1E41, 0x0221}},
      {"\r", {0x1C0D}},
      {"\t", {0x0F09}},
      {"\x7f", {0x0E08}},
      {"\x03", {0x2E03}},  // Ctrl-C is an ordinary keystroke
      {"\x1c", {0x0000}},  // Ctrl-\ is Ctrl-Break
      {"\x01\x1a", {0x1E01, 0x2C1A}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"\x1bOA", {0x4800}},  // application cursor keys
      {"\x1b[H\x1b[F", {0x4700, 0x4F00}},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {0x4700, 0x4F00, 0x4700, 0x4F00}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~", {0x3B00, 0x3F00, 0x4000, 0x4400}},
      {"\x1b[23~\x1b[24~", {0x8500, 0x8600}},
      {"\x1b[1;5A", {0x8D00}},   // Ctrl-Up
      {"\x1b[1;5D", {0x7300}},   // Ctrl-Left
      {"\x1b[1;2P", {0x5400}},   // Shift-F1
      {"\x1b[15;5~", {0x6200}},  // Ctrl-F5
      {"\x1b[Z", {0x0F00}},      // Shift-Tab
      {"\x1b"
       "a",
       {0x1E00}},               // Alt-a
      {"\x1b[99~x", {0x2D78}},  // an unknown sequence is dropped whole
      {"\xc3\xa9z", {0x2C7A}},  // UTF-8 has no PC key
  };
  for (const auto& [bytes, keystrokes] : kCases) {
    TerminalKeyDecoder decoder;
    EXPECT_EQ(decoder.Feed(bytes, kStart), keystrokes) << ::testing::PrintToString(bytes);
    EXPECT_FALSE(decoder.pending()) << ::testing::PrintToString(bytes);
  }
}

TEST(TerminalKeyDecoder, SequencesMaySplitWithinTheWait) {
  TerminalKeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b[", kStart).empty());
  EXPECT_TRUE(decoder.Feed("1;", kStart + 20ms).empty());
  // At 40 ms the 50 ms wait isn't over, so Expire must leave the partial sequence alone for 5C to
  // complete.
  EXPECT_TRUE(decoder.Expire(kStart + 40ms).empty());
  EXPECT_EQ(decoder.Feed("5C", kStart + 45ms), (std::vector<Keystroke>{0x7400}));
  EXPECT_FALSE(decoder.deadline());
}

// What an unfinished sequence gives when its time is over, and that the key
// typed after it is read as itself.
TEST(TerminalKeyDecoder, GivesUpUnfinishedSequencesAtTheirDeadline) {
  // Given up, the bytes are decoded one by one: ESC [ 1 ; becomes Esc, [, 1 and ;, four
  // keystrokes.
  const std::pair<std::string, std::vector<Keystroke>> kCases[] = {
      {"\x1b", {0x011B}},                             // a lone Esc is Esc
      {"\x1b[", {0x011B, 0x1A5B}},                    // then the bytes as they stand
      {"\x1bO", {0x011B, 0x1800 | 'O'}},              //
      {"\x1b[1;", {0x011B, 0x1A5B, 0x0231, 0x273B}},  //
  };
  for (const auto& [bytes, keystrokes] : kCases) {
    TerminalKeyDecoder decoder;
    EXPECT_TRUE(decoder.Feed(bytes, kStart).empty()) << ::testing::PrintToString(bytes);
    ASSERT_EQ(decoder.deadline(), kStart + TerminalKeyDecoder::kSequenceWait);
    EXPECT_TRUE(decoder.Expire(kStart + 49ms).empty()) << ::testing::PrintToString(bytes);
    EXPECT_EQ(decoder.Expire(kStart + 50ms), keystrokes) << ::testing::PrintToString(bytes);
    EXPECT_FALSE(decoder.pending());
    // Were the Esc still held, this a would come out as Alt-a, 0x1E00.
    EXPECT_EQ(decoder.Feed("a", kStart + 60ms), (std::vector<Keystroke>{0x1E61}))
        << ::testing::PrintToString(bytes);
  }
}

TEST(TerminalKeyDecoder, TheDeadlineCountsFromTheSequencesFirstByte) {
  // Frames waking the display between bytes do not move the deadline, and
  // neither do more bytes of the same sequence.
  TerminalKeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b", kStart).empty());
  for (auto at = kStart; at < kStart + 50ms; at += 14ms) EXPECT_TRUE(decoder.Expire(at).empty());
  EXPECT_TRUE(decoder.Feed("[", kStart + 30ms).empty());
  // The [ came at 30 ms; counted from there the deadline would be 80.
  EXPECT_EQ(decoder.deadline(), kStart + 50ms);
  EXPECT_EQ(decoder.Expire(kStart + 50ms), (std::vector<Keystroke>{0x011B, 0x1A5B}));

  // What is left after a whole key waits from its own arrival.
  EXPECT_EQ(decoder.Feed("x", kStart + 100ms), (std::vector<Keystroke>{0x2D78}));
  // The a is complete at once; the Esc after it opens a new sequence at 200 ms, hence 250.
  EXPECT_EQ(decoder.Feed("a\x1b", kStart + 200ms), (std::vector<Keystroke>{0x1E61}));
  EXPECT_EQ(decoder.deadline(), kStart + 250ms);
}

TEST(TerminalKeyDecoder, DropsASequenceLongerThanAnyKeys) {
  // 72 bytes in all, past the 64 that a sequence may have. The splits fall before, on and after
  // that limit.
  const std::string overlong = "\x1b[" + std::string(70, '1');
  // However the bytes arrive, the key after the sequence counts, and only it.
  for (size_t split :
       {size_t{0}, size_t{10}, size_t{63}, size_t{64}, size_t{65}, overlong.size()}) {
    TerminalKeyDecoder decoder;
    std::vector<Keystroke> keystrokes = decoder.Feed(overlong.substr(0, split), kStart);
    const std::vector<Keystroke> rest = decoder.Feed(overlong.substr(split) + "a", kStart + 1ms);
    keystrokes.insert(keystrokes.end(), rest.begin(), rest.end());
    EXPECT_EQ(keystrokes, (std::vector<Keystroke>{0x1E61})) << "split at " << split;
    EXPECT_FALSE(decoder.pending());
  }
  // The drop ends when the parameters stop coming for the wait.
  TerminalKeyDecoder decoder;
  // Dropping has a wait that a further parameter byte renews: the 1 at 40 ms moves its end to 90.
  // An ordinary sequence's deadline stays put.
  EXPECT_TRUE(decoder.Feed(overlong, kStart).empty());
  EXPECT_TRUE(decoder.Feed("1", kStart + 40ms).empty());
  EXPECT_TRUE(decoder.Expire(kStart + 89ms).empty());
  EXPECT_TRUE(decoder.Expire(kStart + 90ms).empty());
  EXPECT_FALSE(decoder.deadline());
  EXPECT_EQ(decoder.Feed("1", kStart + 91ms), (std::vector<Keystroke>{0x0231}));
  // 64 bytes with their final one are still a sequence, if no key's.
  EXPECT_TRUE(decoder.Feed("\x1b[" + std::string(61, '1') + "a", kStart + 100ms).empty());
  // 2 + 61 + 1 = 64 bytes: here the a is the sequence's final byte and is swallowed, where after
  // the overlong one it was a key.
  EXPECT_FALSE(decoder.deadline());
}

TEST(TerminalLayout, FitsThePictureAt4To3AndCentresIt) {
  struct Case {
    int columns, rows, width, pixel_height, left, top;
  };
  // A cell is two picture pixels high. 80x24 has 48 half-rows, and 48 * 4/3 = 64 columns, leaving
  // (80 - 64) / 2 = 8 at the left. 80x60 is limited by width: 80 * 3/4 = 60 half-rows, or 30 rows,
  // so top is 15. 81 columns give 60.75, rounded to 61 half-rows in 31 rows.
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

struct Picture {
  std::array<uint8_t, kFrameBufferSize> frame{};
  DacTable dac{};
};

// Entries not set stay black. At 64 cells across, 32 columns are red and 32 blue.
Picture TwoColourPicture() {
  Picture picture;
  picture.dac[1] = {63, 0, 0};
  picture.dac[2] = {0, 0, 63};
  for (int i = 0; i < kFrameBufferSize; ++i) picture.frame[i] = (i % kScreenWidth) < 160 ? 1 : 2;
  return picture;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(TerminalFrameEncoder, SendsOnlyChangesInOneSynchronizedUpdate) {
  TerminalFrameEncoder encoder;
  encoder.Resize(80, 24);
  Picture picture = TwoColourPicture();
  const std::string first = encoder.Encode(picture.frame, picture.dac);
  // Private mode 2026 brackets the frame, so that a terminal that knows it shows the update in one
  // piece.
  EXPECT_TRUE(first.starts_with("\x1b[?2026h"));
  EXPECT_TRUE(first.ends_with("\x1b[?2026l"));
  // U+2580 is the upper half block: its foreground is the upper pixel and its background the
  // lower, so the 64 x 48 picture takes 64 * 24 cells.
  EXPECT_EQ(Count(first, "\u2580"), 64u * 24u);
  // Two colours: one colour code each at the start of every row at most.
  EXPECT_LE(Count(first, "\x1b[38;2;"), 2u * 24u);
  EXPECT_NE(first.find("\x1b[38;2;255;0;0m"), std::string::npos);
  EXPECT_NE(first.find("\x1b[48;2;0;0;255m"), std::string::npos);

  EXPECT_EQ(encoder.Encode(picture.frame, picture.dac), "") << "nothing changed";

  picture.dac[2] = {0, 63, 0};  // the right half turns green
  const std::string second = encoder.Encode(picture.frame, picture.dac);
  // The encoder compares with what it sent before: the red half stays, and 32 * 24 cells are sent
  // again.
  EXPECT_EQ(Count(second, "\u2580"), 32u * 24u);
  EXPECT_EQ(Count(second, "\x1b[38;2;0;255;0m"), 1u) << "a colour code is not repeated";

  encoder.Invalidate();
  EXPECT_EQ(Count(encoder.Encode(picture.frame, picture.dac), "\u2580"), 64u * 24u);
}

// A terminal's palette as the OSC 4 sequences of the frames set it.
struct PaletteModel {
  std::array<Rgb8, 256> entries{};
  // Tells an entry set to black from one that was never sent.
  std::array<bool, 256> set{};
  int sequences = 0, most_entries_in_one = 0;

  // Each OSC 4 holds "N;rgb:rr/gg/bb" entries, separated by ';'.
  void Apply(const std::string& bytes) {
    for (size_t at = bytes.find("\x1b]4;"); at != std::string::npos;
         at = bytes.find("\x1b]4;", at + 1)) {
      const size_t end = bytes.find("\x1b\\", at);
      ASSERT_NE(end, std::string::npos);
      // The 4 skips ESC ] 4 ; and the length leaves out the terminator, so body holds the entries
      // alone.
      std::istringstream body(bytes.substr(at + 4, end - at - 4));
      ++sequences;
      int entries_here = 0;
      std::string index, spec;
      // A colour has : and / inside but no ;, so two reads split off one entry; the loop ends with
      // the body.
      while (std::getline(body, index, ';') && std::getline(body, spec, ';')) {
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
    const std::string first = encoder.Encode(picture.frame, picture.palettes[0]);
    terminal.Apply(first);
    EXPECT_EQ(std::count(terminal.set.begin(), terminal.set.end(), true), 256);
    EXPECT_EQ(terminal.entries, MonitorColours(picture.palettes[0]));
    const TerminalLayout& layout = encoder.layout();
    EXPECT_EQ(Count(first, "\u2580"), static_cast<size_t>(layout.width * layout.cell_rows()));
    EXPECT_NE(first.find("\x1b[38;5;"), std::string::npos);
    EXPECT_NE(first.find("\x1b[48;5;"), std::string::npos);
    EXPECT_EQ(first.find("\x1b[38;2;"), std::string::npos) << "no truecolor cell";
    // In the other order the cells would appear in the terminal's old colours first.
    EXPECT_LT(first.find("\x1b]4;"), first.find("\u2580")) << "the palette before the cells";

    size_t largest = 0;
    for (size_t step = 1; step < picture.palettes.size(); ++step) {
      const std::string& frame = encoder.Encode(picture.frame, picture.palettes[step]);
      largest = std::max(largest, frame.size());
      EXPECT_EQ(Count(frame, "\u2580"), 0u) << "cells stay as drawn";
      // xterm repaints after OSC 4 only once something follows it.
      EXPECT_TRUE(frame.ends_with("\x1b\\\x1b[0m")) << "step " << step;
      terminal.Apply(frame);
      // The model keeps its state from frame to frame, as a terminal does, so an entry left out at
      // one step shows up as a wrong colour here.
      ASSERT_EQ(terminal.entries, MonitorColours(picture.palettes[step])) << "step " << step;
    }
    // An entry takes at most 17 bytes, as in 255;rgb:ff/ff/ff;, so even all 256 changing come to
    // 4352 and fit.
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
  for (const DacTable& dac : picture.palettes) {
    terminal.Apply(encoder.Encode(picture.frame, dac));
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
  // 320 is a multiple of 5, so the pattern lines up in every row and each cell has the same share.
  for (int i = 0; i < kFrameBufferSize; ++i) picture.frame[i] = (i % 5) < 2 ? 9 : 7;
  TerminalFrameEncoder palette(TerminalColours::kPalette);
  palette.Resize(80, 24);
  const std::string cells = palette.Encode(picture.frame, picture.dac);
  // 7 has three columns of five in both half-cells, so it is the foreground and the background.
  EXPECT_NE(cells.find("\x1b[38;5;7m\x1b[48;5;7m"), std::string::npos);
  EXPECT_EQ(cells.find("\x1b[38;5;9m"), std::string::npos);
  // Truecolor blends them: 3/5 red, 2/5 blue.
  TerminalFrameEncoder truecolor;
  truecolor.Resize(80, 24);
  EXPECT_NE(truecolor.Encode(picture.frame, picture.dac).find("\x1b[38;2;153;0;102m"),
            std::string::npos);

  // A new picture redraws the cells whose index changed, and only those.
  picture.frame[0] = picture.frame[1] = picture.frame[2] = 9;
  // Three rows of the first half-cell turn wholly to 9. It covers a little over four rows, so 9
  // now has the majority, and the upper half, the foreground, changes in that one cell.
  picture.frame[320] = picture.frame[321] = picture.frame[322] = 9;
  picture.frame[640] = picture.frame[641] = picture.frame[642] = 9;
  const std::string changed = palette.Encode(picture.frame, picture.dac);
  EXPECT_EQ(Count(changed, "\u2580"), 1u);
  EXPECT_NE(changed.find("\x1b[38;5;9m"), std::string::npos);
}

// What terminals answer to the probe.
TEST(TerminalColourProbe, ChoosesPaletteModeOnlyWhereTheTerminalRepaints) {
  // A terminal answers for its 256 entries and then once more for entry 255, after the probe has
  // set a test colour there. The second answer tells whether the colour took.
  auto entries = [](const std::string& test_colour, const char* end) {
    std::string replies;
    for (int i = 0; i < 256; ++i)
      replies +=
          "\x1b]4;" + std::to_string(i) + ";rgb:" + (i == 1 ? "cdcd" : "0000") + "/0000/0000" + end;
    return replies + "\x1b]4;255;" + test_colour + end;
  };
  const std::string kDa1 = "\x1b[?64;1;2;6;9;15;18;21;22c";
  struct Case {
    const char* name;
    TerminalTraits traits;
    std::string replies;
    TerminalColours expected;
  };
  // konsole answers with the old colour, so palette mode is refused. tmux is recognised by name or
  // version without palette replies, and urxvt is refused by its name although its replies look
  // right.
  const Case kCases[] = {
      {"xterm",
       {"xterm-256color", ""},
       entries("rgb:1212/3434/5656", "\x1b\\") + kDa1,
       TerminalColours::kPalette},
      {"BEL-ended replies",
       {"xterm-256color", ""},
       entries("rgb:12/34/56", "\a") + kDa1,
       TerminalColours::kPalette},
      {"konsole keeps its colour",
       {"xterm-256color", ""},
       entries("rgb:0000/0000/0000", "\x1b\\") + kDa1,
       TerminalColours::kTruecolor},
      {"no palette replies", {"linux", ""}, kDa1, TerminalColours::kTruecolor},
      {"tmux by its version",
       {"tmux-256color", ""},
       "\x1bP>|tmux 3.3a\x1b\\" + kDa1,
       TerminalColours::kPalette},
      {"tmux by TERM_PROGRAM", {"screen", "tmux"}, kDa1, TerminalColours::kPalette},
      {"urxvt",
       {"rxvt-unicode-256color", ""},
       entries("rgb:1212/3434/5656", "\x1b\\") + kDa1,
       TerminalColours::kTruecolor},
  };
  for (const Case& c : kCases) {
    TerminalColourProbe probe;
    // Byte by byte: replies come in any pieces.
    for (size_t i = 0; i < c.replies.size(); ++i) {
      // Feed must return true with the final byte, the c of the device attributes reply, and no
      // earlier: stopping sooner would leave the rest of the reply to be read as keys.
      EXPECT_EQ(probe.Feed(c.replies.substr(i, 1)), i + 1 == c.replies.size()) << c.name;
    }
    EXPECT_EQ(ChooseColours(c.traits, probe), c.expected) << c.name;
    EXPECT_EQ(probe.TakeTypedBytes(), "") << c.name;
  }
}

TEST(TerminalColourProbe, KeepsTheColoursToPutBackAndTheKeysTypedMeanwhile) {
  TerminalColourProbe probe;
  probe.Feed("a\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b[A\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\");
  // The first answer for 255 is the colour to keep; this second one is the test colour. The lone
  // Esc after the device attributes reply was typed.
  probe.Feed("\x1b]4;255;rgb:1212/3434/5656\x1b\\\x1b[?62c\x1b");
  EXPECT_TRUE(probe.ended());
  EXPECT_TRUE(probe.PaletteAnswered());
  EXPECT_EQ(probe.TakeTypedBytes(), "a\x1b[A\x1b");
  // A reset for what the terminal did not tell, then its own colours over it.
  EXPECT_EQ(probe.PaletteRestore(PaletteBatching::kBatched),
            "\x1b]104\x1b\\\x1b]4;1;rgb:cdcd/0000/0000;255;rgb:eeee/eeee/eeee\x1b\\");
  EXPECT_EQ(probe.PaletteRestore(PaletteBatching::kOneEntryEach),
            "\x1b]104\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\");
  // The test touched entry 255 alone. With its colour known that is written back; with no answer,
  // OSC 104;255 resets it to the terminal's default.
  EXPECT_EQ(probe.UndoTest(), "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\");
  EXPECT_EQ(TerminalColourProbe().UndoTest(), "\x1b]104;255\x1b\\");

  const std::string request = TerminalColourProbe::Request();
  // 256 queries and a second one for entry 255 make 257. The device attributes query stands last
  // because its reply marks the end.
  EXPECT_EQ(Count(request, ";?\x1b\\"), 257u);
  EXPECT_TRUE(request.ends_with("\x1b[>q\x1b[c"));
}

TEST(TerminalColours, TheSettingForcesAModeAndStGetsOneEntryASequence) {
  EXPECT_EQ(ForcedColours("palette"), TerminalColours::kPalette);
  EXPECT_EQ(ForcedColours("truecolor"), TerminalColours::kTruecolor);
  // An unknown setting forces nothing and leaves the choice open.
  EXPECT_EQ(ForcedColours("256"), std::nullopt);
  EXPECT_EQ(BatchingFor({"st-256color", ""}), PaletteBatching::kOneEntryEach);
  EXPECT_EQ(BatchingFor({"xterm-256color", ""}), PaletteBatching::kBatched);
}

TEST(TextScreenForTerminal, WritesTheRowsAboveTheCursor) {
  ScreenState screen;
  for (TextCell& cell : screen.text) cell = {' ', 7};
  const std::string credit = "Made by KVD for Da:ruv";
  for (size_t i = 0; i < credit.size(); ++i) screen.text[i].character = credit[i];
  screen.cursor_row = 1;
  screen.cursor_col = 0;
  // Rows above cursor_row are written without their trailing blanks, each ended by CR LF; the
  // cursor's own row is left out.
  EXPECT_EQ(TextScreenForTerminal(screen), credit + "\r\n");
  screen.text[80] = {'^', 7};
  screen.text[81] = {'C', 7};
  screen.cursor_row = 2;
  EXPECT_EQ(TextScreenForTerminal(screen), credit + "\r\n^C\r\n");
}

}  // namespace
}  // namespace morvik
