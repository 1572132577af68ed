#include "programs/morvik-ad/terminal_codec.h"

#include <gtest/gtest.h>

#include <regex>

namespace morvik {
namespace {

using namespace std::chrono_literals;
const TerminalKeyDecoder::Clock::time_point kStart{1000s};

TEST(TerminalKeyDecoder, DecodesBytesAndSequencesIntoBiosKeystrokes) {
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
  EXPECT_TRUE(decoder.Expire(kStart + 40ms).empty());
  EXPECT_EQ(decoder.Feed("5C", kStart + 45ms), (std::vector<Keystroke>{0x7400}));
  EXPECT_FALSE(decoder.deadline());
}

// What an unfinished sequence gives when its time is over, and that the key
// typed after it is read as itself.
TEST(TerminalKeyDecoder, GivesUpUnfinishedSequencesAtTheirDeadline) {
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
  EXPECT_EQ(decoder.deadline(), kStart + 50ms);
  EXPECT_EQ(decoder.Expire(kStart + 50ms), (std::vector<Keystroke>{0x011B, 0x1A5B}));

  // What is left after a whole key waits from its own arrival.
  EXPECT_EQ(decoder.Feed("x", kStart + 100ms), (std::vector<Keystroke>{0x2D78}));
  EXPECT_EQ(decoder.Feed("a\x1b", kStart + 200ms), (std::vector<Keystroke>{0x1E61}));
  EXPECT_EQ(decoder.deadline(), kStart + 250ms);
}

TEST(TerminalKeyDecoder, DropsASequenceLongerThanAnyKeys) {
  TerminalKeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b[" + std::string(14, '1'), kStart).empty());
  EXPECT_FALSE(decoder.pending()) << "the sequence is dropped at its limit";
  EXPECT_EQ(decoder.Feed("1a", kStart + 1ms), (std::vector<Keystroke>{0x0231, 0x1E61}));
}

TEST(TerminalLayout, FitsThePictureAt4To3AndCentresIt) {
  struct Case {
    int columns, rows, width, pixel_height, left, top;
  };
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
  EXPECT_TRUE(first.starts_with("\x1b[?2026h"));
  EXPECT_TRUE(first.ends_with("\x1b[?2026l"));
  EXPECT_EQ(Count(first, "\u2580"), 64u * 24u);
  // Two colours: one colour code each at the start of every row at most.
  EXPECT_LE(Count(first, "\x1b[38;2;"), 2u * 24u);
  EXPECT_NE(first.find("\x1b[38;2;255;0;0m"), std::string::npos);
  EXPECT_NE(first.find("\x1b[48;2;0;0;255m"), std::string::npos);

  EXPECT_EQ(encoder.Encode(picture.frame, picture.dac), "") << "nothing changed";

  picture.dac[2] = {0, 63, 0};  // the right half turns green
  const std::string second = encoder.Encode(picture.frame, picture.dac);
  EXPECT_EQ(Count(second, "\u2580"), 32u * 24u);
  EXPECT_EQ(Count(second, "\x1b[38;2;0;255;0m"), 1u) << "a colour code is not repeated";

  encoder.Invalidate();
  EXPECT_EQ(Count(encoder.Encode(picture.frame, picture.dac), "\u2580"), 64u * 24u);
}

TEST(TextScreenForTerminal, WritesTheRowsAboveTheCursor) {
  ScreenState screen;
  for (TextCell& cell : screen.text) cell = {' ', 7};
  const std::string credit = "Made by KVD for Da:ruv";
  for (size_t i = 0; i < credit.size(); ++i) screen.text[i].character = credit[i];
  screen.cursor_row = 1;
  screen.cursor_col = 0;
  EXPECT_EQ(TextScreenForTerminal(screen), credit + "\r\n");
  screen.text[80] = {'^', 7};
  screen.text[81] = {'C', 7};
  screen.cursor_row = 2;
  EXPECT_EQ(TextScreenForTerminal(screen), credit + "\r\n^C\r\n");
}

}  // namespace
}  // namespace morvik
