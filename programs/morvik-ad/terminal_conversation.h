// The conversation at the start, before the first frame: what the terminal
// can do with its palette (the colour probe's rounds), whether it draws the
// half-block one cell wide, and whether it answers at all. Keys typed
// meanwhile are read, and end it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platforms/virtual/keyboard.h"
#include "programs/morvik-ad/terminal_frame.h"
#include "programs/morvik-ad/terminal_link.h"
#include "programs/morvik-ad/terminal_probe.h"
#include "programs/morvik-ad/terminal_reader.h"
#include "programs/morvik-ad/terminal_tty.h"

namespace morvik {

struct TerminalSetup {
  TerminalColours colours = TerminalColours::kTruecolor;
  PaletteBatching batching = PaletteBatching::kBatched;
  std::string half_block;  // empty: spaces on their colours
  LinkAnswers answers = LinkAnswers::kNone;
  bool palette_black = false;   // for the encoder: truecolor's black shows
  bool emacs_terminal = false;  // for the final screen
  // The first round's, where it was answered: the link's first estimate.
  std::optional<Clock::duration> round_trip;
};

// The upper half-block as the user's locale writes it (UTF-8, or a code
// page's own such as KOI8-R's), or nothing where it has none.
std::string LocaleHalfBlock();

class TerminalConversation {
 public:
  TerminalConversation(TerminalTty& tty, TerminalReader& reader) : tty_(tty), reader_(reader) {}

  // Asks, and waits for each round's end marker as long as answers keep
  // coming; a break on interrupt_fd or a keystroke (kept in typed) ends it.
  // Call once, the terminal taken.
  TerminalSetup Hold(std::optional<TerminalColours> forced, int interrupt_fd,
                     std::vector<Keystroke>* typed);
  // A round was sent whose end marker has not come back yet: terminals
  // answer in order, so the next status answer is the conversation's.
  bool AnswersDue() const { return probe_.rounds_answered() < rounds_sent_; }
  // An answer after the conversation: the colours it tells still count for
  // the way back.
  void TakeReply(const TerminalToken& reply);
  // The longest a round took to be answered.
  Clock::duration slowest_answer() const;

 private:
  // Sends a round and reads until its end marker; false when it did not
  // come (no answer for as long as the link's round trip allows, a key, a
  // break).
  bool Round(const std::string& request, int interrupt_fd, std::vector<Keystroke>* typed);
  void Take(const TerminalToken& reply);
  void UpdatePaletteRestore();

  TerminalTty& tty_;
  TerminalReader& reader_;
  TerminalColourProbe probe_;
  TerminalSetup setup_;
  int rounds_sent_ = 0;
  bool test_sent_ = false;
  bool ended_ = false;               // by a key or a break
  Clock::time_point round_sent_at_;  // the last round's
  Clock::duration slowest_answer_{};
  std::optional<int> half_block_column_;  // where the cursor was after one half-block
  int cursor_reports_ = 0;                // one a round, where the terminal reports it
};

}  // namespace morvik
