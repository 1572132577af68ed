// What a terminal can do with its palette: asked at the start (the colour
// probe), and the rules for terminals whose answers mislead (urxvt, tmux, st).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "programs/morvik-ad/terminal_frame.h"
#include "programs/morvik-ad/terminal_input.h"
#include "programs/morvik-ad/terminal_palette.h"

namespace morvik {

// Ends a round of questions, a frame or a piece of one: DA1, which every
// terminal answers (st answers no status report), and answers in order.
constexpr std::string_view kStatusRequest = "\x1b[c";
// Where DA1 goes unanswered but the cursor is reported (Emacs' term): the
// report asked on the second row, where it cannot read as a modified F3,
// and the cursor put back.
constexpr std::string_view kCursorReportRequest =
    "\x1b"
    "7\x1b[2;1H\x1b[6n\x1b"
    "8";

// Palette mode from one terminal's answers, in rounds each ended by a DA1
// request (which every terminal answers) as its end marker. First the test
// entry's own colour; then the entry set to a test colour and asked for
// again, and the terminal's name and version (XTVERSION); then, only for
// palette mode in a terminal that tells its palette, every other entry, to
// put them back at the end. Apart, for alacritty answers a query with the
// colour the entry has after the whole batch it came in; and as few as the
// mode needs, for over a slow link every answer waits for the one before.
class TerminalColourProbe {
 public:
  static std::string TestEntryRequest();
  static std::string TestRequest();
  static std::string EntriesRequest();
  // Takes one reply (a token IsReply accepts).
  void Take(const TerminalToken& reply);
  // The end markers come: of the first round, the test, all entries.
  int rounds_answered() const { return markers_; }
  // The terminal repaints from its palette: it gave the test colour back.
  bool PaletteAnswered() const;
  // It answered the test's query at all: it has 256 entries and tells them.
  bool TellsPalette() const { return !saved_[kTestEntry].empty() || !test_reply_.empty(); }
  const std::string& version() const { return version_; }
  // Sets the test entry back, for when palette mode is not used.
  std::string UndoTest() const;
  // Puts every entry back: a reset (OSC 104) for those the terminal did not
  // tell, then the saved colours over it.
  std::string PaletteRestore(PaletteBatching batching) const;

  static constexpr int kTestEntry = 255;

 private:
  void TakeEntryReply(std::string_view body);

  std::array<std::string, 256> saved_;  // each colour as the terminal wrote it in its reply
  std::string test_reply_;
  std::string version_;
  int markers_ = 0;  // end markers come
};

// The colour mode for a terminal: forced by MORVIK_TERMINAL_COLOURS
// ("palette", "truecolor" or "256"), else palette mode where the probe shows it
// works or the terminal is tmux (which repaints but answers no palette query),
// never in urxvt (whose X server cannot keep up); 256 colours in GNU screen,
// which shows neither, and in terminology (told by its version); the 16 basic colours where the
// terminfo entry tells 8 or 16 and the terminal did not tell a 256th entry; truecolor elsewhere.
struct TerminalTraits {
  std::string term, term_program;
  int terminfo_colours = 0;  // 0: not told
};
std::optional<TerminalColours> ForcedColours(std::string_view setting);
bool UrxvtTerminal(const TerminalTraits& traits);
TerminalColours ChooseColours(const TerminalTraits& traits, const TerminalColourProbe& probe);
PaletteBatching BatchingFor(const TerminalTraits& traits);
// Whether truecolor's black shows as black in palette mode: not in tmux and
// GNU screen, which may map it to the nearest palette entry, set by the
// picture.
bool ShowsTruecolorBlack(const TerminalTraits& traits, const TerminalColourProbe& probe);

}  // namespace morvik
