// Frames to the terminal over whatever link lies between (a pty, SSH, a
// modem), in pieces each ended by a status request, whose answers are the
// link's acknowledgements. From them come the round trip (smoothed, with
// its variance) and the delivery rate; in flight is kept about the rate
// times the least round trip, with a margin, doubling each round trip until
// the round trip rises above its least, which is measured again with the
// way drained once stale. Each request has a deadline from
// the round trip and the rate: an answer that has not come by then is lost
// (line noise damages answers too), and the link goes on. A terminal that answers no
// DA1 is paced by its cursor reports; one that answers nothing, by its own
// reading: a frame is taken once the output has drained.
#pragma once

#include <array>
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

// The round trip as the answers tell it: smoothed, its variance, its least,
// and the deadline of a request from them. The least only falls: an answer
// that waited behind others in a queue tells nothing of the link's own
// delay, so after a while the least is stale, and a round trip measured
// with the way drained (a probe) renews it.
class RoundTripEstimate {
 public:
  void Sample(Clock::duration round_trip, Clock::time_point now);
  bool measured() const { return measured_; }
  Clock::duration smoothed() const { return smoothed_; }
  Clock::duration least() const { return least_; }
  // No sample has come as low as the least for a while.
  bool LeastStale(Clock::time_point now) const;
  // A probe's round trip, from a request with nothing ahead of it: the
  // least from now, higher or not.
  void RenewLeast(Clock::duration round_trip, Clock::time_point now);
  // How long an answer may take before it counts as lost: the smoothed
  // round trip and four times its variance, bounded.
  Clock::duration Deadline() const;

 private:
  bool measured_ = false;
  Clock::duration smoothed_{}, variance_{};
  Clock::duration least_{};
  Clock::time_point least_at_;
};

// The most the link delivered a second over the last several round trips:
// the greatest rate in a few slots of time.
class DeliveryRateEstimate {
 public:
  void Sample(double bytes_a_second, Clock::time_point now, Clock::duration window);
  // Bytes a second; 0 before any answer.
  double rate() const;
  // After a loss: what the link carries is less than was thought.
  void Shrink();
  void Forget() { slots_ = {}; }

 private:
  struct Slot {
    Clock::time_point start;
    double rate = 0;
  };
  static constexpr size_t kSlots = 8;
  std::array<Slot, kSlots> slots_{};  // the newest last
};

class TerminalLink {
 public:
  // round_trip: the start-up questions' own, where they were answered.
  TerminalLink(int fd, LinkAnswers answers, std::optional<Clock::duration> round_trip);

  // Queues a frame in place of what was queued and not sent yet: its bytes
  // and where they may be cut (FrameBreak; none: it goes whole).
  void Queue(std::string_view bytes, const std::vector<FrameBreak>& breaks);
  // Writes pieces as far as the link and the terminal take them; false once
  // the terminal is gone. Requests past their deadline count as lost first.
  bool Write();
  // The terminal answered the oldest status request of ours.
  void TakeAnswer();
  // The request ending each piece, and the final byte of its answer.
  std::string_view request() const {
    return reports_cursor_ ? kCursorReportRequest : kStatusRequest;
  }
  char answer_end() const { return reports_cursor_ ? 'R' : 'c'; }

  // All queued is out, and over a far link there is room in flight, over a
  // near one nothing is: the next frame may go (the newest screen, never a
  // queue of old ones).
  bool Ready() const;
  bool queued() const { return !piece_.empty() || queued_from_ < queued_.size(); }
  // A piece waits for room in the terminal's input.
  bool waits_for_room() const { return !piece_.empty(); }
  // When to look again: whether the output has drained, or the oldest
  // request's deadline.
  std::optional<Clock::time_point> wake() const;
  // Answers that may still come: to requests in flight, and to those lost
  // whose answers may yet come late.
  bool AnswersExpected() const;
  // When the last answer that may still come counts as gone.
  Clock::time_point AnswersGoneAt() const;
  // Requests written and not answered, lost or not.
  int unanswered() const { return unanswered_; }
  // Pieces whose answers are still to come.
  bool in_flight() const { return !in_flight_.empty(); }
  // A request went past its deadline unanswered while nothing else was
  // answered: the terminal has stopped reading, or the line lost it.
  bool stalled() const { return stalled_; }
  // How long `bytes` take to reach the terminal and be answered, at the
  // measured rate and round trip; nullopt where nothing was measured.
  std::optional<Clock::duration> TimeFor(size_t bytes) const;
  // What may be in flight now.
  size_t Budget() const;
  const RoundTripEstimate& round_trip() const { return round_trip_; }
  // After a stop: the shell has had the terminal, and may have read an
  // answer; nothing is queued or in flight any more.
  void Forget();
  // Gives up what is queued and not written yet (a piece cut part way,
  // which kCancelFrame then closes); what is in flight stays counted.
  void DropQueued();

 private:
  struct Piece {
    size_t size;
    size_t queued;  // in flight when it went, itself included: ahead of its answer
    bool probe;     // sent, while probing, with nothing in flight
    Clock::time_point sent_at;
    // The delivery count and its time when it went, for its rate sample.
    uint64_t delivered;
    Clock::time_point delivered_at;
  };
  void CutPiece();
  // Probing, with pieces still in flight ahead of the probe: none goes.
  bool Draining() const;
  // The least ever in flight: what the link carries in a quarter second,
  // bounded.
  size_t LeastBudget() const;
  void ExpireOverdue(Clock::time_point now);
  // Counts the oldest request as lost.
  void LoseFront(Clock::time_point now);
  // The oldest is far past its round trip while the next may be answered.
  bool FrontOverdue(Clock::time_point now) const;
  // The oldest request's: the round trip's deadline from when it went, and
  // the time the measured rate takes for what was in flight then (what
  // waits behind others in a slow line's queue is not late). Answers that
  // still come do not hold it off: after a lost one, each would answer the
  // request before its own, for good.
  Clock::time_point FrontDeadline() const;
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
  std::deque<Piece> in_flight_;  // written, their answers to come
  size_t in_flight_bytes_ = 0;
  // Lost requests whose answers may still come late, by when they count as
  // gone; while any may, an answer's round trip is not sampled (whose it is
  // is not known).
  std::deque<Clock::time_point> lost_;
  int unanswered_ = 0;  // requests written and not answered, lost or not
  RoundTripEstimate round_trip_;
  DeliveryRateEstimate rate_;
  uint64_t delivered_ = 0;
  Clock::time_point delivered_at_;
  Clock::time_point last_answer_at_;
  bool growing_ = true;  // doubling each round trip, until it rises
  // The least round trip is stale: in flight the least budget until a
  // piece sent with nothing ahead of it is answered.
  bool probing_ = false;
  bool stalled_ = false;
};

}  // namespace morvik
