// The terminal the display was started on, through a file of its own (so
// nothing depends on standard input staying open, and non-blocking writes
// change nothing for the shell). Taken, it is raw, on the alternate screen,
// with the cursor hidden, maybe with its palette set; the way back is kept
// where a fatal signal's handler can reach it. The only file that talks
// termios.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

namespace morvik {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the way out may wait for a terminal that does not read.
constexpr milliseconds kLeaveWait{300};

// Writes bytes to a non-blocking fd, waiting for room at most `wait` in all.
// False when not all went.
bool WriteWithin(int fd, std::string_view bytes, milliseconds wait);

// Whether what was written has left the output queue (what tcdrain waits
// for; a pty's queue empties at once, whoever reads it).
bool OutputDrained(int fd);
// Types bytes into the terminal's input again, for the shell, where the
// system allows it (TIOCSTI); stops at the first refused.
void TypeIntoInput(int fd, std::string_view bytes);

// poll()'s timeout until `wake`, rounded up; 0 once it has passed.
int MillisecondsUntil(Clock::time_point wake);

// Closes whatever an abandoned frame left open: CAN cancels a sequence (a
// string, a CSI) the terminal would otherwise apply to the bytes that
// follow; then the synchronized update such a frame began, and the colours.
constexpr std::string_view kCancelFrame = "\x18\x1b[?2026l\x1b[0m";

class TerminalTty {
 public:
  TerminalTty() = default;
  TerminalTty(const TerminalTty&) = delete;
  TerminalTty& operator=(const TerminalTty&) = delete;
  ~TerminalTty();

  bool Open(std::string* why_not);
  int fd() const { return fd_; }
  void Size(int* columns, int* rows) const;

  // Raw mode, alternate screen, hidden cursor; again after any stop, for the
  // shell may have set its own modes meanwhile.
  void Take();
  // What puts the terminal's own palette back, sent after the screen is
  // left (and by a fatal signal's handler).
  void SetPaletteRestore(const std::string& restore);
  std::string_view palette_restore() const;

  // The palette, the screen, the cursor and the modes, as far as the
  // terminal takes them. False when it did not read.
  bool GiveBack();
  // Cancels any frame, leaves the alternate screen and shows the cursor;
  // raw mode stays, so that answers still on their way are not echoed.
  // False when the terminal did not read (what it had not read is dropped).
  bool LeaveScreen();
  void RestoreSettings();
  // Drops what was written and the terminal has not read yet: for one that
  // stopped reading, whose requests must not reach it once it reads again.
  void DropUnread();
  // Writes bytes after the screen is left; where the terminal does not take
  // them within kLeaveWait (it stopped reading), drops what it has not read
  // yet, the way back with it, and sends the way back and them once more.
  // False when something had to be dropped.
  bool WriteAfterLeaving(std::string_view bytes);

 private:
  int fd_ = -1;
  termios saved_{};
  bool left_screen_ = false;
};

// What the terminfo entry of TERM says of its colours; 0 where it has no
// entry or tells none. (terminal_terminfo.cpp: terminfo's header defines
// macros that no other code should see.)
int TerminfoColours();

// For the fatal signals' handlers: the terminal back, with async-signal-safe
// calls only, and the answers due read (SetAnswersDue keeps their count and
// the final byte that ends each).
void RestoreTerminalFromSignal();
void SetAnswersDue(int count, char answer_end);

}  // namespace morvik
