#include "programs/morvik-ad/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/morvik-ad/terminal_keys.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;
const TerminalInput::Clock::time_point kStart{1000s};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The display's probe phase: replies to the probe, keys kept to type later.
struct ProbeReader {
  TerminalInput input;
  TerminalColourProbe probe;
  std::vector<Keystroke> typed;

  int Feed(std::string_view bytes) {
    for (const TerminalToken& token : input.Feed(bytes, kStart)) {
      if (IsReply(token)) {
        probe.Take(token);
      } else {
        AppendKeystrokes(token, typed);
      }
    }
    return probe.rounds_answered();
  }
};

// What terminals answer to the probe's first two rounds.
TEST(TerminalColourProbe, ChoosesTheModeFromWhatTheTerminalAnswers) {
  const std::string kDa1 = "\x1b[?64;1;2;6;9;15;18;21;22c";
  // The test entry's own colour, then the test colour as the terminal has it.
  auto rounds = [&](const std::string& test_colour, const char* end) {
    return "\x1b]4;255;rgb:eeee/eeee/eeee" + std::string(end) + kDa1 + "\x1b]4;255;" + test_colour +
           end + kDa1;
  };
  struct Case {
    const char* name;
    TerminalTraits traits;
    std::string replies;
    TerminalColours expected;
  };
  const Case kCases[] = {
      {"xterm",
       {"xterm-256color", ""},
       rounds("rgb:1212/3434/5656", "\x1b\\"),
       TerminalColours::kPalette},
      {"xterm with TERM=xterm (8 colours)",
       {"xterm", "", 8},
       rounds("rgb:1212/3434/5656", "\x1b\\"),
       TerminalColours::kPalette},
      {"BEL-ended replies",
       {"xterm-256color", ""},
       rounds("rgb:12/34/56", "\a"),
       TerminalColours::kPalette},
      {"konsole keeps its colour",
       {"xterm-256color", ""},
       rounds("rgb:0000/0000/0000", "\x1b\\"),
       TerminalColours::kTruecolor},
      {"tells 256 entries, TERM of 8 colours",
       {"xterm", "", 8},
       rounds("rgb:0000/0000/0000", "\x1b\\"),
       TerminalColours::kTruecolor},
      {"no palette replies", {"xterm-256color", "", 256}, kDa1 + kDa1, TerminalColours::kTruecolor},
      {"the Linux console: 8 colours", {"linux", "", 8}, kDa1 + kDa1, TerminalColours::k16},
      {"16 colours", {"xterm-16color", "", 16}, kDa1 + kDa1, TerminalColours::k16},
      {"Emacs: 8 colours, no answer", {"eterm-color", "", 8}, "", TerminalColours::k16},
      {"Emacs started from tmux", {"eterm-color", "tmux", 8}, "", TerminalColours::k16},
      {"no colours told", {"vt100", "", 0}, kDa1 + kDa1, TerminalColours::kTruecolor},
      {"tmux by its version",
       {"tmux-256color", ""},
       kDa1 + "\x1bP>|tmux 3.3a\x1b\\" + kDa1,
       TerminalColours::kPalette},
      {"tmux by TERM_PROGRAM", {"tmux-256color", "tmux"}, kDa1 + kDa1, TerminalColours::kPalette},
      {"tmux with TERM=screen",
       {"screen", "tmux", 8},
       kDa1 + "\x1bP>|tmux 3.3a\x1b\\" + kDa1,
       TerminalColours::kPalette},
      {"GNU screen", {"screen", "", 8}, "\x1b[?1;2c\x1b[?1;2c", TerminalColours::k256},
      {"GNU screen started from tmux",
       {"screen.xterm-256color", "tmux"},
       "\x1b[?1;2c\x1b[?1;2c",
       TerminalColours::k256},
      {"terminology by its version",
       {"xterm-256color", ""},
       kDa1 + "\x1bP>|terminology(1.14.0)\x1b\\" + kDa1,
       TerminalColours::k256},
      {"urxvt",
       {"rxvt-unicode-256color", ""},
       rounds("rgb:1212/3434/5656", "\x1b\\"),
       TerminalColours::kTruecolor},
  };
  for (const Case& c : kCases) {
    ProbeReader reader;
    // Byte by byte: replies come in any pieces.
    int rounds_answered = 0;
    for (size_t i = 0; i < c.replies.size(); ++i)
      rounds_answered = reader.Feed(c.replies.substr(i, 1));
    EXPECT_EQ(rounds_answered, c.replies.empty() ? 0 : 2) << c.name;
    EXPECT_EQ(ChooseColours(c.traits, reader.probe), c.expected) << c.name;
    EXPECT_TRUE(reader.typed.empty()) << c.name;
  }
}

TEST(TerminalColourProbe, KeepsTheColoursToPutBackAndTheKeysTypedMeanwhile) {
  ProbeReader reader;
  reader.Feed("a\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\\x1b[A");
  EXPECT_EQ(reader.Feed("\x1b[?62c"), 1);
  reader.Feed("\x1b]4;255;rgb:1212/3434/5656\x1b\\\x1b[?62c");
  // Only the entries round's answers are kept for the other entries.
  reader.Feed("\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b[?62c\x1b");
  const TerminalColourProbe& probe = reader.probe;
  EXPECT_EQ(probe.rounds_answered(), 3);
  EXPECT_TRUE(probe.PaletteAnswered());
  EXPECT_EQ(reader.typed, (std::vector<Keystroke>{0x1E61, 0x4800}));
  EXPECT_TRUE(reader.input.pending()) << "a lone Esc waits for the rest";
  EXPECT_EQ(KeystrokesFor(reader.input.Expire(kStart + TerminalInput::kSequenceWait)),
            (std::vector<Keystroke>{0x011B}));
  // A reset for what the terminal did not tell, then its own colours over it.
  EXPECT_EQ(probe.PaletteRestore(PaletteBatching::kBatched),
            "\x1b]104\x1b\\\x1b]4;1;rgb:cdcd/0000/0000;255;rgb:eeee/eeee/eeee\x1b\\");
  EXPECT_EQ(probe.PaletteRestore(PaletteBatching::kOneEntryEach),
            "\x1b]104\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\");
  EXPECT_EQ(probe.UndoTest(), "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\");
  EXPECT_EQ(TerminalColourProbe().UndoTest(), "\x1b]104;255\x1b\\");

  // An entry told in the first two rounds (a stray answer) is not the
  // terminal's own colour for it.
  ProbeReader early;
  early.Feed("\x1b]4;1;rgb:0101/0101/0101\x1b\\\x1b[?62c\x1b[?62c");
  EXPECT_EQ(early.probe.PaletteRestore(PaletteBatching::kBatched), "\x1b]104\x1b\\");

  // The whole palette back, in sequences alacritty and VTE take.
  ProbeReader full;
  full.Feed("\x1b]4;255;rgb:ffff/ffff/ffff\x1b\\\x1b[?62c\x1b[?62c");
  for (int i = 0; i < 255; ++i)
    full.Feed("\x1b]4;" + std::to_string(i) + ";rgb:ffff/ffff/ffff\x1b\\");
  const std::string restore = full.probe.PaletteRestore(PaletteBatching::kBatched);
  EXPECT_EQ(Count(restore, "\x1b]4;"), (256u + kMostEntriesInABatch - 1) / kMostEntriesInABatch);
  for (size_t at = restore.find("\x1b]"); at != std::string::npos;
       at = restore.find("\x1b]", at + 1)) {
    EXPECT_LE(restore.find("\x1b\\", at) - at, 4096u);
  }

  EXPECT_EQ(TerminalColourProbe::TestEntryRequest(), "\x1b]4;255;?\x1b\\\x1b[c");
  EXPECT_EQ(TerminalColourProbe::TestRequest(),
            "\x1b]4;255;rgb:12/34/56\x1b\\\x1b]4;255;?\x1b\\\x1b[>q\x1b[c");
  const std::string entries = TerminalColourProbe::EntriesRequest();
  EXPECT_EQ(Count(entries, ";?\x1b\\"), 255u);
  EXPECT_EQ(entries.find("4;255;"), std::string::npos);
  EXPECT_TRUE(entries.ends_with("\x1b[c"));
}

TEST(TerminalColours, TheSettingForcesAModeAndStGetsOneEntryASequence) {
  EXPECT_EQ(ForcedColours("palette"), TerminalColours::kPalette);
  EXPECT_EQ(ForcedColours("truecolor"), TerminalColours::kTruecolor);
  EXPECT_EQ(ForcedColours("256"), TerminalColours::k256);
  EXPECT_EQ(ForcedColours("16"), std::nullopt);
  EXPECT_EQ(BatchingFor({"st-256color", ""}), PaletteBatching::kOneEntryEach);
  EXPECT_EQ(BatchingFor({"xterm-256color", ""}), PaletteBatching::kBatched);
}

}  // namespace
}  // namespace morvik
