// The terminal's input as events: its answers and the keystrokes typed.
// Nothing beyond the keystroke that ends the wait leaves the terminal, so
// what is typed after it stays there for the shell; yet no byte costs a
// system call of its own where the bytes can only be an answer, and answers
// due come in one read.
#pragma once

#include <poll.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platforms/virtual/keyboard.h"
#include "programs/morvik-ad/terminal_input.h"
#include "programs/morvik-ad/terminal_tty.h"

namespace morvik {

struct TerminalEvents {
  std::vector<TerminalToken> replies;
  std::vector<Keystroke> keystrokes;
  bool hung_up = false;
  bool any_byte = false;  // something came, a reply's first bytes perhaps
};

// poll() until `wake` (or without limit), retried after a signal; false
// when nothing is ready by then.
bool PollUntil(pollfd* fds, nfds_t count, std::optional<Clock::time_point> wake);

class TerminalReader {
 public:
  explicit TerminalReader(int fd) : fd_(fd) {}

  // Reads what has come, up to a keystroke that ends the wait. With
  // answers_due status answers awaited, as long as the last, what they take
  // is read at once: a key typed meanwhile still comes first.
  TerminalEvents ReadAvailable(int answers_due);
  // After the wait: reads what has come, the answers for the caller, keys
  // for the terminal's input again (given back by DrainReplies).
  TerminalEvents ReadAnswers(int answers_due);
  // Gives up an unfinished sequence whose time is over.
  TerminalEvents Expire();
  std::optional<Clock::time_point> deadline() const { return input_.deadline(); }
  // A keystroke the program reads has come (or Ctrl-Break): read no further.
  bool wait_ended() const { return wait_ended_; }

  // At the end: reads until expecting() tells no more answers are due, or
  // the deadline; answers go to on_reply. Keys typed before them are read
  // too, and given back to the terminal's input (TIOCSTI, where the system
  // allows it).
  void DrainReplies(const std::function<bool()>& expecting,
                    const std::function<void(const TerminalToken&)>& on_reply,
                    Clock::time_point deadline);

 private:
  // How many bytes the next read may take: one, unless what has come so far
  // can only be an answer whose rest may be read at once, or answers are due.
  size_t NextReadSize(int answers_due) const;
  // One read; false once the terminal has hung up or nothing came.
  bool ReadSome(size_t size, TerminalEvents* events, bool draining);
  void Take(const std::vector<TerminalToken>& tokens, TerminalEvents* events, bool draining);

  int fd_;
  TerminalInput input_;
  bool wait_ended_ = false;
  size_t status_reply_size_ = 0;  // the last answer with a private marker's
  bool hung_up_ = false;
  std::string typed_back_;  // read past the wait's end, for the terminal's input again
};

}  // namespace morvik
