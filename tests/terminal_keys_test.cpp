#include "programs/morvik-ad/terminal_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik {
namespace {

using namespace std::chrono_literals;
const TerminalInput::Clock::time_point kStart{1000s};

// The terminal's input read as keys.
class KeyDecoder {
 public:
  std::vector<Keystroke> Feed(std::string_view bytes, TerminalInput::Clock::time_point now) {
    return KeystrokesFor(input_.Feed(bytes, now));
  }
  std::vector<Keystroke> Expire(TerminalInput::Clock::time_point now) {
    return KeystrokesFor(input_.Expire(now));
  }
  std::optional<TerminalInput::Clock::time_point> deadline() const { return input_.deadline(); }
  bool pending() const { return input_.pending(); }

 private:
  TerminalInput input_;
};

TEST(TerminalKeys, DecodesBytesAndSequencesIntoBiosKeystrokes) {
  const std::pair<std::string, std::vector<Keystroke>> kCases[] = {
      {"a", {0x1E61}},
      {"A!", {0x1E41, 0x0221}},
      {"\r", {0x1C0D}},
      {"\t", {0x0F09}},
      {"\x7f", {0x0E08}},
      {"\x03", {0x2E03}},              // Ctrl-C is an ordinary keystroke
      {"\x1c", {0x0000}},              // Ctrl-\ is Ctrl-Break
      {"\x1b\x1c", {0x011B, 0x2B1C}},  // but Esc and Ctrl-\ are keys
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
    KeyDecoder decoder;
    EXPECT_EQ(decoder.Feed(bytes, kStart), keystrokes) << ::testing::PrintToString(bytes);
    EXPECT_FALSE(decoder.pending()) << ::testing::PrintToString(bytes);
  }
}

TEST(TerminalKeys, SequencesMaySplitWithinTheWait) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b[", kStart).empty());
  EXPECT_TRUE(decoder.Feed("1;", kStart + 20ms).empty());
  EXPECT_TRUE(decoder.Expire(kStart + 40ms).empty());
  EXPECT_EQ(decoder.Feed("5C", kStart + 45ms), (std::vector<Keystroke>{0x7400}));
  EXPECT_FALSE(decoder.deadline());
}

// What an unfinished sequence gives when its time is over, and that the key
// typed after it is read as itself.
TEST(TerminalKeys, GivesUpUnfinishedSequencesAtTheirDeadline) {
  const std::pair<std::string, std::vector<Keystroke>> kCases[] = {
      {"\x1b", {0x011B}},                             // a lone Esc is Esc
      {"\x1b[", {0x011B, 0x1A5B}},                    // then the bytes as they stand
      {"\x1bO", {0x011B, 0x1800 | 'O'}},              //
      {"\x1b[1;", {0x011B, 0x1A5B, 0x0231, 0x273B}},  //
  };
  for (const auto& [bytes, keystrokes] : kCases) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.Feed(bytes, kStart).empty()) << ::testing::PrintToString(bytes);
    ASSERT_EQ(decoder.deadline(), kStart + TerminalInput::kSequenceWait);
    EXPECT_TRUE(decoder.Expire(kStart + 49ms).empty()) << ::testing::PrintToString(bytes);
    EXPECT_EQ(decoder.Expire(kStart + 50ms), keystrokes) << ::testing::PrintToString(bytes);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.Feed("a", kStart + 60ms), (std::vector<Keystroke>{0x1E61}))
        << ::testing::PrintToString(bytes);
  }
}

TEST(TerminalKeys, TheDeadlineCountsFromTheSequencesFirstByte) {
  // Frames waking the display between bytes do not move the deadline, and
  // neither do more bytes of the same sequence.
  KeyDecoder decoder;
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

TEST(TerminalKeys, DropsASequenceLongerThanAnyKeys) {
  const std::string overlong = "\x1b[" + std::string(70, '1');
  // However the bytes arrive, the key after the sequence counts, and only it.
  for (size_t split :
       {size_t{0}, size_t{10}, size_t{63}, size_t{64}, size_t{65}, overlong.size()}) {
    KeyDecoder decoder;
    std::vector<Keystroke> keystrokes = decoder.Feed(overlong.substr(0, split), kStart);
    const std::vector<Keystroke> rest = decoder.Feed(overlong.substr(split) + "a", kStart + 1ms);
    keystrokes.insert(keystrokes.end(), rest.begin(), rest.end());
    EXPECT_EQ(keystrokes, (std::vector<Keystroke>{0x1E61})) << "split at " << split;
    EXPECT_FALSE(decoder.pending());
  }
  // The drop ends when the parameters stop coming for the wait.
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed(overlong, kStart).empty());
  EXPECT_TRUE(decoder.Feed("1", kStart + 40ms).empty());
  EXPECT_TRUE(decoder.Expire(kStart + 89ms).empty());
  EXPECT_TRUE(decoder.Expire(kStart + 90ms).empty());
  EXPECT_FALSE(decoder.deadline());
  EXPECT_EQ(decoder.Feed("1", kStart + 91ms), (std::vector<Keystroke>{0x0231}));
  // 64 bytes with their final one are still a sequence, if no key's.
  EXPECT_TRUE(decoder.Feed("\x1b[" + std::string(61, '1') + "a", kStart + 100ms).empty());
  EXPECT_FALSE(decoder.deadline());
}

}  // namespace
}  // namespace morvik
