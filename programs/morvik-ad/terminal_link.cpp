#include "programs/morvik-ad/terminal_link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace morvik {
namespace {

using std::chrono::duration_cast;
using Seconds = std::chrono::duration<double>;

// In flight before the first answer tells the rate: a round trip of a far
// link fills in a few doublings from here, and a slow line has it out in
// about a second (1.1 s at 9,600 bit/s).
constexpr size_t kStartBudget = 1024;
// Below this the pieces would be all requests; a piece of one break still
// goes whenever nothing is in flight.
constexpr size_t kLeastBudget = 128;
constexpr double kLeastBudgetTime = 0.25;
constexpr size_t kFrameBudget = 4096;
// A local pty's round trip is jitter: in flight, at least what the link
// carries in this, so that a frame goes whole and a lost answer holds up
// no other.
constexpr milliseconds kShortRoundTrip{10};
// In flight, as multiples of the rate times the least round trip: while the
// round trip stays at its least, 2/ln 2, which doubles what is delivered
// each round trip; then a margin.
constexpr double kGrowingGain = 2.89, kSteadyGain = 1.25;
// A round trip this much above its least has a queue behind it.
constexpr double kRisenShare = 1.25;
constexpr milliseconds kRisenJitter{4};
// An answer sooner than this share of the least round trip answers an
// earlier request than the oldest in flight.
constexpr double kSoonestShare = 0.75;
// Below this, round trips are mostly jitter: none is too soon.
constexpr milliseconds kJitterBelow{20};
// A request's deadline: bounded below for a local pty's jitter and above
// for a far link's seconds; before any answer, a second.
constexpr milliseconds kShortestDeadline{250}, kLongestDeadline{8000}, kFirstDeadline{1000};
constexpr milliseconds kClockGranularity{10};
// Bytes a second of the slowest line thought of (2,400 bit/s).
constexpr double kSlowestLine = 240;
// How long the least round trip holds, unless a sample as low comes, before
// it is measured again with the way drained (as BBR's PROBE_RTT): 10 s, or
// where a probe's two round trips at the least budget cost more than a
// fortieth of the time, forty least round trips.
constexpr std::chrono::seconds kLeastHolds{10};
constexpr int kLeastHoldsRoundTrips = 40;
// The rate is the greatest over this many round trips, at least a second.
constexpr int kRateRoundTrips = 10;
constexpr std::chrono::seconds kShortestRateWindow{1};
// How often to look whether a terminal that answers nothing has read all.
constexpr milliseconds kDrainCheck{10};

constexpr std::string_view kBeginUpdate = "\x1b[?2026h", kEndUpdate = "\x1b[?2026l";

Clock::duration Absolute(Clock::duration d) {
  return d < Clock::duration::zero() ? -d : d;
}

}  // namespace

void RoundTripEstimate::Sample(Clock::duration round_trip, Clock::time_point now) {
  if (!measured_) {
    measured_ = true;
    smoothed_ = round_trip;
    variance_ = round_trip / 2;
  } else {
    variance_ = (3 * variance_ + Absolute(smoothed_ - round_trip)) / 4;
    smoothed_ = (7 * smoothed_ + round_trip) / 8;
  }
  // Only a probe raises it: a queue of our own making would else become
  // the link's delay, and the budget grow with it for ever.
  if (least_ == Clock::duration::zero() || round_trip <= least_) RenewLeast(round_trip, now);
}

bool RoundTripEstimate::LeastStale(Clock::time_point now) const {
  return measured_ &&
         now - least_at_ > std::max<Clock::duration>(kLeastHolds, kLeastHoldsRoundTrips * least_);
}

void RoundTripEstimate::RenewLeast(Clock::duration round_trip, Clock::time_point now) {
  least_ = round_trip;
  least_at_ = now;
}

Clock::duration RoundTripEstimate::Deadline() const {
  if (!measured_) return kFirstDeadline;
  const Clock::duration deadline =
      smoothed_ + std::max<Clock::duration>(kClockGranularity, 4 * variance_);
  return std::clamp<Clock::duration>(deadline, kShortestDeadline, kLongestDeadline);
}

void DeliveryRateEstimate::Sample(double bytes_a_second, Clock::time_point now,
                                  Clock::duration window) {
  for (Slot& slot : slots_) {
    if (now - slot.start > window) slot.rate = 0;
  }
  Slot& newest = slots_.back();
  if (newest.rate > 0 && now - newest.start < window / kSlots) {
    newest.rate = std::max(newest.rate, bytes_a_second);
    return;
  }
  std::rotate(slots_.begin(), slots_.begin() + 1, slots_.end());
  slots_.back() = {now, bytes_a_second};
}

double DeliveryRateEstimate::rate() const {
  double most = 0;
  for (const Slot& slot : slots_) most = std::max(most, slot.rate);
  return most;
}

void DeliveryRateEstimate::Shrink() {
  for (Slot& slot : slots_) slot.rate *= 0.9;
}

TerminalLink::TerminalLink(int fd, LinkAnswers answers, std::optional<Clock::duration> round_trip)
    : fd_(fd),
      answering_(answers != LinkAnswers::kNone),
      reports_cursor_(answers == LinkAnswers::kCursorReports) {
  if (round_trip) round_trip_.Sample(*round_trip, Clock::now());
}

void TerminalLink::Queue(std::string_view bytes, const std::vector<FrameBreak>& breaks) {
  queued_.assign(bytes);
  breaks_ = breaks;
  queued_from_ = 0;
  resume_update_ = false;
}

size_t TerminalLink::Budget() const {
  const double rate = rate_.rate();
  if (rate <= 0) return kStartBudget;
  if (probing_) return LeastBudget();
  const double gain = growing_ ? kGrowingGain : kSteadyGain;
  const Clock::duration round_trip =
      std::max<Clock::duration>(round_trip_.least(), kShortRoundTrip);
  const double budget = gain * rate * duration_cast<Seconds>(round_trip).count();
  return std::max(static_cast<size_t>(std::min(budget, 1e9)), LeastBudget());
}

size_t TerminalLink::LeastBudget() const {
  // A terminal that repaints for every piece (xterm, 400×140) answers each
  // late however small: what the link carries in a quarter second, up to a
  // frame, keeps its pieces from shrinking to nothing.
  return static_cast<size_t>(std::clamp(rate_.rate() * kLeastBudgetTime,
                                        static_cast<double>(kLeastBudget),
                                        static_cast<double>(kFrameBudget)));
}

void TerminalLink::CutPiece() {
  size_t end = queued_.size();
  bool in_update = false;
  if (answering_) {
    if (Draining()) return;
    // The furthest break that keeps within the budget; past it, the first
    // break, where nothing is in flight.
    const size_t budget = Budget();
    const size_t room = budget > in_flight_bytes_ ? budget - in_flight_bytes_ : 0;
    // No sliver of a piece while others are in flight: room for half the
    // budget first, or for the rest (a terminal may repaint for each piece).
    if (!in_flight_.empty() && room < std::min(queued_.size() - queued_from_, budget / 2)) return;
    const auto after = std::upper_bound(
        breaks_.begin(), breaks_.end(), queued_from_,
        [](size_t at, const FrameBreak& frame_break) { return at < frame_break.at; });
    auto within = after;
    while (within != breaks_.end() && within->at - queued_from_ <= room) ++within;
    if (queued_.size() - queued_from_ > room) {
      if (within != after) {
        end = std::prev(within)->at;
        in_update = std::prev(within)->in_update;
      } else if (in_flight_.empty() && after != breaks_.end()) {
        end = after->at;
        in_update = after->in_update;
      } else if (!in_flight_.empty()) {
        return;  // the next piece waits for room in flight
      }
    }
  }
  piece_.clear();
  if (resume_update_) piece_ += kBeginUpdate;
  piece_.append(queued_, queued_from_, end - queued_from_);
  if (in_update) piece_ += kEndUpdate;
  piece_ += request();
  resume_update_ = in_update;
  queued_from_ = end;
  piece_from_ = 0;
  PublishAnswersDue();
}

void TerminalLink::PublishAnswersDue() const {
  // A piece begun has its request on the way, however much of it is out.
  SetAnswersDue(unanswered_ + (piece_.empty() ? 0 : 1), answer_end());
}

void TerminalLink::ExpireOverdue(Clock::time_point now) {
  while (!lost_.empty() && lost_.front() <= now) lost_.pop_front();
  while (!in_flight_.empty() && FrontDeadline() <= now) LoseFront(now);
}

void TerminalLink::LoseFront(Clock::time_point now) {
  const Piece piece = in_flight_.front();
  in_flight_.pop_front();
  in_flight_bytes_ -= piece.size;
  // Its answer may yet come, late; past twice its deadline it never will.
  lost_.push_back(now + round_trip_.Deadline());
  // Delivered, or not, as the estimate says: the answer may be what the
  // line damaged.
  if (const std::optional<Clock::duration> takes = TimeFor(piece.size);
      takes && now - piece.sent_at >= *takes) {
    delivered_ += piece.size;
    delivered_at_ = now;
  }
  if (last_answer_at_ < piece.sent_at) stalled_ = true;
  // Noise loses answers too: a little less each time, not half.
  rate_.Shrink();
}

bool TerminalLink::FrontOverdue(Clock::time_point now) const {
  if (in_flight_.size() < 2 || !round_trip_.measured()) return false;
  const Piece& front = in_flight_[0];
  const Piece& next = in_flight_[1];
  const double rate = rate_.rate() > 0 ? rate_.rate() : kSlowestLine;
  const Clock::duration queue =
      duration_cast<Clock::duration>(Seconds(static_cast<double>(front.queued) / rate));
  return now - front.sent_at > 2 * round_trip_.smoothed() + queue + kRisenJitter &&
         now - next.sent_at >= round_trip_.least() * kSoonestShare;
}

bool TerminalLink::Write() {
  ExpireOverdue(Clock::now());
  if (round_trip_.LeastStale(Clock::now())) probing_ = true;
  for (;;) {
    if (piece_.empty()) {
      if (queued_from_ >= queued_.size()) return true;
      CutPiece();
      if (piece_.empty()) return true;
    }
    while (piece_from_ < piece_.size()) {
      const ssize_t n = write(fd_, piece_.data() + piece_from_, piece_.size() - piece_from_);
      if (n > 0) {
        piece_from_ += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return true;
      } else {
        queued_.clear();  // the terminal is gone
        queued_from_ = 0;
        piece_.clear();
        PublishAnswersDue();
        return false;
      }
    }
    ++unanswered_;
    if (answering_) {
      const Clock::time_point now = Clock::now();
      // Sent after a pause: its rate counts from now, not from the last answer.
      if (in_flight_.empty()) delivered_at_ = now;
      const bool probe = probing_ && in_flight_.empty();
      in_flight_bytes_ += piece_.size();
      in_flight_.push_back(
          {piece_.size(), in_flight_bytes_, probe, now, delivered_, delivered_at_});
    }
    piece_.clear();
    PublishAnswersDue();
  }
}

void TerminalLink::TakeAnswer() {
  if (unanswered_ > 0) --unanswered_;
  PublishAnswersDue();
  answering_ = true;  // late, perhaps, but it does answer
  const Clock::time_point now = Clock::now();
  last_answer_at_ = now;
  stalled_ = false;
  while (!lost_.empty() && lost_.front() <= now) lost_.pop_front();
  // Sooner than the least round trip after the oldest piece went, it is a
  // lost request's answer, late.
  const bool too_soon = !in_flight_.empty() && round_trip_.measured() &&
                        round_trip_.least() >= kJitterBelow &&
                        now - in_flight_.front().sent_at < round_trip_.least() * kSoonestShare;
  if (in_flight_.empty() || (too_soon && !lost_.empty())) {
    if (!lost_.empty()) lost_.pop_front();
    return;
  }
  // An answer when the oldest is long overdue and the next could be
  // answered: the oldest's was lost (answers come in order), this is a
  // later one's, and whose is not sure.
  bool unsure = false;
  while (FrontOverdue(now)) {
    LoseFront(now);
    unsure = true;
  }
  const Piece piece = in_flight_.front();
  const Clock::time_point deadline = FrontDeadline();
  in_flight_.pop_front();
  in_flight_bytes_ -= piece.size;
  delivered_ += piece.size;
  // Past its deadline, it may be the answer to another: no sample (Karn).
  if (unsure || now > deadline) {
    delivered_at_ = now;
    return;
  }
  const Clock::duration round_trip = now - piece.sent_at;
  if (round_trip_.measured() && round_trip > round_trip_.least() * kRisenShare + kRisenJitter)
    growing_ = false;
  round_trip_.Sample(round_trip, now);
  if (piece.probe) {
    round_trip_.RenewLeast(round_trip, now);
    probing_ = false;
  }
  const double interval = std::max(1e-6, duration_cast<Seconds>(now - piece.delivered_at).count());
  const Clock::duration window =
      std::max<Clock::duration>(kShortestRateWindow, kRateRoundTrips * round_trip_.smoothed());
  rate_.Sample(static_cast<double>(delivered_ - piece.delivered) / interval, now, window);
  delivered_at_ = now;
}

std::optional<Clock::duration> TerminalLink::TimeFor(size_t bytes) const {
  const double rate = rate_.rate();
  if (rate <= 0) return std::nullopt;
  return round_trip_.least() +
         duration_cast<Clock::duration>(Seconds(static_cast<double>(bytes) / rate));
}

bool TerminalLink::Draining() const {
  // Once sent, the probe is the oldest in flight until answered or lost.
  return probing_ && !in_flight_.empty() && !in_flight_.front().probe;
}

bool TerminalLink::Ready() const {
  if (queued()) return false;
  if (!answering_) return OutputDrained(fd_);
  if (Draining()) return false;
  // Near, a frame a round trip is all frames; and a terminal's answer tells
  // nothing of what its X server has still to draw, so frames are not
  // stacked behind each other there. Far, they go while there is room.
  if (!round_trip_.measured() || round_trip_.least() < kShortRoundTrip) return in_flight_.empty();
  return in_flight_bytes_ < Budget();
}

Clock::time_point TerminalLink::FrontDeadline() const {
  // A long piece takes its own time on a slow line: at the measured rate,
  // or before there is one, at the slowest line's.
  const Piece& front = in_flight_.front();
  const double rate = rate_.rate() > 0 ? rate_.rate() : kSlowestLine;
  return front.sent_at + round_trip_.Deadline() +
         duration_cast<Clock::duration>(Seconds(static_cast<double>(front.queued) / rate));
}

std::optional<Clock::time_point> TerminalLink::wake() const {
  if (!in_flight_.empty()) return FrontDeadline();
  if (answering_ || queued() || OutputDrained(fd_)) return std::nullopt;
  return Clock::now() + kDrainCheck;
}

bool TerminalLink::AnswersExpected() const {
  const Clock::time_point now = Clock::now();
  return !in_flight_.empty() || (!lost_.empty() && lost_.back() > now);
}

Clock::time_point TerminalLink::AnswersGoneAt() const {
  Clock::time_point gone = Clock::now();
  if (!in_flight_.empty()) {
    // The oldest's deadline, then the others' bytes at the measured rate.
    const Clock::duration rest =
        TimeFor(in_flight_bytes_).value_or(round_trip_.least()) - round_trip_.least();
    gone = std::max(gone, FrontDeadline() + rest);
  }
  if (!lost_.empty()) gone = std::max(gone, lost_.back());
  return gone;
}

void TerminalLink::DropQueued() {
  queued_.clear();
  queued_from_ = 0;
  piece_.clear();
  PublishAnswersDue();
}

void TerminalLink::Forget() {
  DropQueued();
  in_flight_.clear();
  in_flight_bytes_ = 0;
  lost_.clear();
  unanswered_ = 0;
  stalled_ = false;
  PublishAnswersDue();
}

}  // namespace morvik
