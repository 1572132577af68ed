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

// Palette mode from one terminal's answers, in two rounds, each ended by a
// DA1 request, which every terminal answers, as its end marker. First all 256
// palette entries (to put them back at the end); once they are told, one
// entry set to a test colour and asked for again, and the terminal's name
// and version (XTVERSION). Two rounds, for alacritty answers a query with the
// colour the entry has after the whole batch it came in.
class TerminalColourProbe {
 public:
  static std::string EntriesRequest();
  static std::string TestRequest();
  // Takes one reply (a token IsReply accepts); true once the test's end
  // marker came.
  bool Take(const TerminalToken& reply);
  bool entries_told() const { return markers_ >= 1; }
  bool ended() const { return markers_ >= 2; }
  // The terminal repaints from its palette: it gave the test colour back.
  bool PaletteAnswered() const;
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
// which shows neither; truecolor elsewhere.
struct TerminalTraits {
  std::string term, term_program;
};
std::optional<TerminalColours> ForcedColours(std::string_view setting);
bool UrxvtTerminal(const TerminalTraits& traits);
TerminalColours ChooseColours(const TerminalTraits& traits, const TerminalColourProbe& probe);
PaletteBatching BatchingFor(const TerminalTraits& traits);

}  // namespace morvik
