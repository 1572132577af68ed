// Frames to the terminal over whatever link lies between (a pty, SSH, a
// modem), in pieces each ended by a status request: no more is in flight
// than the link carried in the last second (its answers tell), so that a
// key is answered within about a second at any speed. A terminal that
// answers no DA1 is paced by its cursor reports; one that answers nothing,
// by its own reading: a frame is taken once the output has drained.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/morvik-ad/terminal_frame.h"
#include "programs/morvik-ad/terminal_probe.h"
#include "programs/morvik-ad/terminal_tty.h"

namespace morvik {

// What the terminal answers, that ends each piece.
enum class LinkAnswers : uint8_t { kAttributes, kCursorReports, kNone };

class TerminalLink {
 public:
  TerminalLink(int fd, LinkAnswers answers)
      : fd_(fd),
        answering_(answers != LinkAnswers::kNone),
        reports_cursor_(answers == LinkAnswers::kCursorReports) {}

  // Queues a frame in place of what was queued and not sent yet: its bytes
  // and where they may be cut (FrameBreak; none: it goes whole).
  void Queue(std::string_view bytes, const std::vector<FrameBreak>& breaks);
  // Writes pieces as far as the link and the terminal take them; false once
  // the terminal is gone.
  bool Write();
  // The terminal answered the oldest status request of ours.
  void TakeAnswer();
  // The request ending each piece, and the final byte of its answer.
  std::string_view request() const {
    return reports_cursor_ ? kCursorReportRequest : kStatusRequest;
  }
  char answer_end() const { return reports_cursor_ ? 'R' : 'c'; }

  // All queued is out and taken: the next frame may go.
  bool Ready() const;
  bool queued() const { return !piece_.empty() || queued_from_ < queued_.size(); }
  // Only the terminal's answer lets anything go on.
  bool awaits_answer() const { return answering_ && !in_flight_.empty() && piece_.empty(); }
  // A piece waits for room in the terminal's input.
  bool waits_for_room() const { return !piece_.empty(); }
  // When to look again whether the output has drained.
  std::optional<Clock::time_point> wake() const;
  // Status requests sent and not answered yet.
  int unanswered() const { return unanswered_; }
  // Pieces whose answers are still to come.
  bool in_flight() const { return !in_flight_.empty(); }
  // How long what is in flight should still take at the link's measured
  // rate, with the slowest answer's delay.
  Clock::duration InFlightTime() const;
  Clock::duration slowest_answer() const { return slowest_answer_; }
  // After a stop: the shell has had the terminal, and may have read an
  // answer; nothing is queued or in flight any more.
  void Forget();
  // Gives up what is queued and not written yet (a piece cut part way,
  // which kCancelFrame then closes); what is in flight stays counted.
  void DropQueued();

 private:
  struct Piece {
    size_t size;
    Clock::time_point sent_at;
  };
  // What may be in flight: the bytes answered in the last second, at least
  // enough to start with at any speed.
  size_t Budget() const;
  void CutPiece();
  // For the fatal signals' way out (SetAnswersDue).
  void PublishAnswersDue() const;

  int fd_;
  bool answering_;
  bool reports_cursor_;
  std::string queued_;  // the frame
  std::vector<FrameBreak> breaks_;
  size_t queued_from_ = 0;      // where its next piece begins
  bool resume_update_ = false;  // the next piece reopens the synchronized update
  std::string piece_;           // the piece being written
  size_t piece_from_ = 0;
  Clock::time_point piece_started_;
  std::deque<Piece> in_flight_;  // written, their answers to come
  size_t in_flight_bytes_ = 0;
  int unanswered_ = 0;
  struct Answered {
    size_t size;
    Clock::time_point at;
  };
  std::deque<Answered> answered_;  // within the last second
  size_t answered_bytes_ = 0;
  Clock::duration slowest_answer_{};
};

}  // namespace morvik
