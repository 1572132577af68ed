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

  bool Feed(std::string_view bytes) {
    for (const TerminalToken& token : input.Feed(bytes, kStart)) {
      if (IsReply(token)) {
        probe.Take(token);
      } else {
        AppendKeystrokes(token, typed);
      }
    }
    return probe.ended();
  }
};

// What terminals answer to the probe.
TEST(TerminalColourProbe, ChoosesPaletteModeOnlyWhereTheTerminalRepaints) {
  const std::string kDa1 = "\x1b[?64;1;2;6;9;15;18;21;22c";
  // Both rounds' answers: the entries, then the test entry again.
  auto entries = [&](const std::string& test_colour, const char* end) {
    std::string replies;
    for (int i = 0; i < 256; ++i)
      replies +=
          "\x1b]4;" + std::to_string(i) + ";rgb:" + (i == 1 ? "cdcd" : "0000") + "/0000/0000" + end;
    return replies + kDa1 + "\x1b]4;255;" + test_colour + end;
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
      {"no palette replies", {"linux", ""}, kDa1 + kDa1, TerminalColours::kTruecolor},
      {"tmux by its version",
       {"tmux-256color", ""},
       kDa1 + "\x1bP>|tmux 3.3a\x1b\\" + kDa1,
       TerminalColours::kPalette},
      {"tmux by TERM_PROGRAM", {"tmux-256color", "tmux"}, kDa1 + kDa1, TerminalColours::kPalette},
      {"tmux with TERM=screen",
       {"screen", "tmux"},
       kDa1 + "\x1bP>|tmux 3.3a\x1b\\" + kDa1,
       TerminalColours::kPalette},
      {"GNU screen", {"screen", ""}, "\x1b[?1;2c\x1b[?1;2c", TerminalColours::k256},
      {"GNU screen started from tmux",
       {"screen.xterm-256color", "tmux"},
       "\x1b[?1;2c\x1b[?1;2c",
       TerminalColours::k256},
      {"urxvt",
       {"rxvt-unicode-256color", ""},
       entries("rgb:1212/3434/5656", "\x1b\\") + kDa1,
       TerminalColours::kTruecolor},
  };
  for (const Case& c : kCases) {
    ProbeReader reader;
    // Byte by byte: replies come in any pieces.
    for (size_t i = 0; i < c.replies.size(); ++i) {
      EXPECT_EQ(reader.Feed(c.replies.substr(i, 1)), i + 1 == c.replies.size()) << c.name;
    }
    EXPECT_EQ(ChooseColours(c.traits, reader.probe), c.expected) << c.name;
    EXPECT_TRUE(reader.typed.empty()) << c.name;
  }
}

TEST(TerminalColourProbe, KeepsTheColoursToPutBackAndTheKeysTypedMeanwhile) {
  ProbeReader reader;
  reader.Feed("a\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b[A\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\");
  reader.Feed("\x1b[?62c");
  EXPECT_TRUE(reader.probe.entries_told());
  EXPECT_FALSE(reader.probe.ended());
  reader.Feed("\x1b]4;255;rgb:1212/3434/5656\x1b\\\x1b[?62c\x1b");
  const TerminalColourProbe& probe = reader.probe;
  EXPECT_TRUE(probe.ended());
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

  // The whole palette back, in sequences alacritty and VTE take.
  ProbeReader full;
  for (int i = 0; i < 256; ++i)
    full.Feed("\x1b]4;" + std::to_string(i) + ";rgb:ffff/ffff/ffff\x1b\\");
  const std::string restore = full.probe.PaletteRestore(PaletteBatching::kBatched);
  EXPECT_EQ(Count(restore, "\x1b]4;"), (256u + kMostEntriesInABatch - 1) / kMostEntriesInABatch);
  for (size_t at = restore.find("\x1b]"); at != std::string::npos;
       at = restore.find("\x1b]", at + 1)) {
    EXPECT_LE(restore.find("\x1b\\", at) - at, 4096u);
  }

  const std::string entries = TerminalColourProbe::EntriesRequest();
  EXPECT_EQ(Count(entries, ";?\x1b\\"), 256u);
  EXPECT_TRUE(entries.ends_with("\x1b[c"));
  EXPECT_EQ(TerminalColourProbe::TestRequest(),
            "\x1b]4;255;rgb:12/34/56\x1b\\\x1b]4;255;?\x1b\\\x1b[>q\x1b[c");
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
