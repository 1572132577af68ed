#include "programs/morvik-ad/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/morvik-ad/terminal_keys.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;
using Kind = TerminalToken::Kind;
const TerminalInput::Clock::time_point kStart{1000s};

TEST(TerminalInput, CutsBytesIntoTokens) {
  const std::pair<std::string, std::vector<TerminalToken>> kCases[] = {
      {"a\r", {{Kind::kByte, 'a', ""}, {Kind::kByte, '\r', ""}}},
      {"\xc3\xa9", {{Kind::kCharacter, 0, "\xc3\xa9"}}},
      {"\x1b"
       "a",
       {{Kind::kEscaped, 'a', ""}}},
      {"\x1b[1;5A", {{Kind::kCsi, 'A', "1;5"}}},
      {"\x1bOP", {{Kind::kSs3, 'P', ""}}},
      {"\x1b]4;1;rgb:cd/00/00\x1b\\", {{Kind::kOsc, 0, "4;1;rgb:cd/00/00"}}},
      {"\x1b]11;rgb:0/0/0\a", {{Kind::kOsc, 0, "11;rgb:0/0/0"}}},  // BEL-ended
      {"\x1bP>|XTerm(390)\x1b\\", {{Kind::kDcs, 0, ">|XTerm(390)"}}},
      {"\x1b[?64;1c\x1b[0n", {{Kind::kCsi, 'c', "?64;1"}, {Kind::kCsi, 'n', "0"}}},
  };
  for (const auto& [bytes, tokens] : kCases) {
    TerminalInput input;
    EXPECT_EQ(input.Feed(bytes, kStart), tokens) << ::testing::PrintToString(bytes);
    EXPECT_FALSE(input.pending()) << ::testing::PrintToString(bytes);
    // As they came, to give back to the terminal (strings ended by ST).
    std::string given_back;
    for (const TerminalToken& token : tokens) given_back += TokenBytes(token);
    if (!bytes.ends_with('\a')) {
      EXPECT_EQ(given_back, bytes) << ::testing::PrintToString(bytes);
    }
  }
}

TEST(TerminalInput, TellsRepliesFromKeys) {
  const std::pair<std::string, bool> kCases[] = {
      {"\x1b[?64;1;2;6;22c", true},  // DA1
      {"\x1b[>41;390;0c", true},     // DA2
      {"\x1b[0n", true},             // DSR
      {"\x1b[24;80R", true},         // a cursor position report
      {"\x1b[1;1R", true},           //
      {"\x1b[?24;80;1R", true},      // DECXCPR
      {"\x1b]4;255;rgb:1212/3434/5656\x1b\\", true},
      {"\x1b]10;rgb:ffff/ffff/ffff\a", true},  // OSC 10 and 11 answers
      {"\x1b]11;rgb:0000/0000/0000\x1b\\", true},
      {"\x1bP>|tmux 3.3a\x1b\\", true},  // XTVERSION
      {"\x1bP1$r0m\x1b\\", true},        // DECRQSS
      {"\x1b[1;5R", false},              // Ctrl-F3, not row 1 column 5
      {"\x1b[R", false},                 // F3
      {"\x1b[A", false},
      {"\x1b[15~", false},
      {"\x1bOR", false},
      {"a", false},
      {"\x1b"
       "c",
       false},  // Alt-c
  };
  for (const auto& [bytes, reply] : kCases) {
    TerminalInput input;
    const std::vector<TerminalToken> tokens = input.Feed(bytes, kStart);
    ASSERT_EQ(tokens.size(), 1u) << ::testing::PrintToString(bytes);
    EXPECT_EQ(IsReply(tokens[0]), reply) << ::testing::PrintToString(bytes);
  }
}

// A reply that arrives once the probe is over, in any pieces, types nothing,
// and the keys around it count.
TEST(TerminalInput, LateRepliesTypeNoKeys) {
  const std::string bytes =
      "a\x1b]4;7;rgb:c0c0/c0c0/c0c0\x1b\\\x1bP>|XTerm(390)\x1b\\\x1b[?64;1c\x1b[5;9Rb";
  for (size_t piece : {size_t{1}, size_t{3}, bytes.size()}) {
    TerminalInput input;
    std::vector<Keystroke> keystrokes;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      for (const TerminalToken& token : input.Feed(bytes.substr(at, piece), kStart))
        AppendKeystrokes(token, keystrokes);
    }
    EXPECT_EQ(keystrokes, (std::vector<Keystroke>{0x1E61, 0x3062})) << "pieces of " << piece;
    EXPECT_FALSE(input.pending());
  }
}

// A string's introducer typed as a key (Alt-], Alt-P) and never ended is that
// key once the wait is over, and what follows is read as it stands.
TEST(TerminalInput, AnUnendedStringIsEscBeforeItsIntroducer) {
  TerminalInput input;
  EXPECT_TRUE(input.Feed("\x1b]x", kStart).empty());
  EXPECT_TRUE(input.Expire(kStart + 49ms).empty());
  EXPECT_EQ(input.Expire(kStart + 50ms),
            (std::vector<TerminalToken>{{Kind::kEscaped, ']', ""}, {Kind::kByte, 'x', ""}}));
  EXPECT_FALSE(input.pending());
  EXPECT_TRUE(input.Feed("\x1bP", kStart + 100ms).empty());
  EXPECT_EQ(KeystrokesFor(input.Expire(kStart + 150ms)), (std::vector<Keystroke>{0x1900}));
}

// A string is bounded as terminals bound theirs: longer, it is dropped up to
// its terminator, however long it goes on, and what follows counts; it waits
// only as long as its bytes keep coming.
TEST(TerminalInput, DropsAStringLongerThanTerminalsTake) {
  const std::string longest(TerminalInput::kLongestString, 'x');
  const std::pair<std::string, std::vector<TerminalToken>> kCases[] = {
      {"\x1b]" + longest + "\a" + "a", {{Kind::kOsc, 0, longest}, {Kind::kByte, 'a', ""}}},
      {"\x1b]" + longest + "y\a" + "a", {{Kind::kByte, 'a', ""}}},
      {"\x1bP" + longest + "y\x1b\\" + "a", {{Kind::kByte, 'a', ""}}},
      // Esc before anything but \\ ends it too, and starts a token.
      {"\x1b]" + longest + "y\x1b[A", {{Kind::kCsi, 'A', ""}}},
  };
  for (const auto& [bytes, tokens] : kCases) {
    for (size_t piece : {size_t{1}, size_t{7}, bytes.size()}) {
      TerminalInput input;
      std::vector<TerminalToken> got;
      for (size_t at = 0; at < bytes.size(); at += piece) {
        for (const TerminalToken& token : input.Feed(bytes.substr(at, piece), kStart))
          got.push_back(token);
      }
      EXPECT_EQ(got, tokens) << bytes.size() << " bytes in pieces of " << piece;
      EXPECT_FALSE(input.pending());
    }
  }

  // A megabyte with no end: never more than a string's worth waits, and the
  // terminator and a key end it.
  TerminalInput input;
  EXPECT_TRUE(input.Feed("\x1b]52;c;", kStart).empty());
  const std::string chunk(4093, 'A');
  for (int i = 0; i < 256; ++i) {
    EXPECT_TRUE(input.Feed(chunk, kStart + i * 1ms).empty());
    ASSERT_LE(input.pending_bytes().size(), TerminalInput::kLongestString + 2);
    ASSERT_TRUE(input.in_string());
  }
  EXPECT_EQ(input.deadline(), kStart + 255ms + TerminalInput::kDroppedStringWait);
  // A pause in it longer than a key sequence's wait: its rest is still no key.
  EXPECT_TRUE(input.Expire(kStart + 255ms + 2 * TerminalInput::kSequenceWait).empty());
  EXPECT_TRUE(input.Feed(chunk, kStart + 300ms).empty());
  EXPECT_EQ(KeystrokesFor(input.Feed("\aa", kStart + 300ms)), (std::vector<Keystroke>{0x1E61}));
  EXPECT_FALSE(input.in_string());
  EXPECT_EQ(input.deadline(), std::nullopt);

  // Cut off by the wait instead: nothing of it types a key.
  EXPECT_TRUE(input.Feed("\x1b]" + longest + "yyy\x1b", kStart).empty());
  EXPECT_TRUE(input.Expire(kStart + TerminalInput::kDroppedStringWait).empty());
  EXPECT_FALSE(input.pending());
  EXPECT_EQ(KeystrokesFor(input.Feed("b", kStart + 2s)), (std::vector<Keystroke>{0x3062}));
}

}  // namespace
}  // namespace morvik
