#include "programs/morvik-ad/terminal_link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace morvik {
namespace {

// In flight before any answer: half a second at 9,600 bit/s.
constexpr size_t kSmallestBudget = 512;
constexpr std::chrono::seconds kMeasured{1};
// How often to look whether a terminal that answers nothing has read all.
constexpr milliseconds kDrainCheck{10};

constexpr std::string_view kBeginUpdate = "\x1b[?2026h", kEndUpdate = "\x1b[?2026l";

}  // namespace

void TerminalLink::Queue(std::string_view bytes, const std::vector<FrameBreak>& breaks) {
  queued_.assign(bytes);
  breaks_ = breaks;
  queued_from_ = 0;
  resume_update_ = false;
}

size_t TerminalLink::Budget() const {
  return std::max(kSmallestBudget, answered_bytes_);
}

void TerminalLink::CutPiece() {
  size_t end = queued_.size();
  bool in_update = false;
  if (answering_) {
    // The furthest break that keeps within the budget; past it, the first
    // break, where nothing is in flight.
    const size_t room = Budget() > in_flight_bytes_ ? Budget() - in_flight_bytes_ : 0;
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
  piece_started_ = Clock::now();
  PublishAnswersDue();
}

void TerminalLink::PublishAnswersDue() const {
  // A piece begun has its request on the way, however much of it is out.
  SetAnswersDue(unanswered_ + (piece_.empty() ? 0 : 1), answer_end());
}

bool TerminalLink::Write() {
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
      in_flight_.push_back({piece_.size(), piece_started_});
      in_flight_bytes_ += piece_.size();
    }
    piece_.clear();
    PublishAnswersDue();
  }
}

void TerminalLink::TakeAnswer() {
  if (unanswered_ > 0) --unanswered_;
  PublishAnswersDue();
  answering_ = true;  // late, perhaps, but it does answer
  if (in_flight_.empty()) return;
  const Piece piece = in_flight_.front();
  in_flight_.pop_front();
  in_flight_bytes_ -= piece.size;
  const Clock::time_point now = Clock::now();
  slowest_answer_ = std::max(slowest_answer_, now - piece.sent_at);
  answered_.push_back({piece.size, now});
  answered_bytes_ += piece.size;
  while (!answered_.empty() && now - answered_.front().at > kMeasured) {
    answered_bytes_ -= answered_.front().size;
    answered_.pop_front();
  }
}

Clock::duration TerminalLink::InFlightTime() const {
  const size_t per_second = std::max(kSmallestBudget, answered_bytes_);
  return slowest_answer_ + std::chrono::duration_cast<Clock::duration>(
                               kMeasured * static_cast<double>(in_flight_bytes_) / per_second);
}

bool TerminalLink::Ready() const {
  if (queued()) return false;
  return answering_ ? in_flight_.empty() : OutputDrained(fd_);
}

std::optional<Clock::time_point> TerminalLink::wake() const {
  if (answering_ || queued() || OutputDrained(fd_)) return std::nullopt;
  return Clock::now() + kDrainCheck;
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
  unanswered_ = 0;
  PublishAnswersDue();
}

}  // namespace morvik
