/*
 * Keeps a dot count that never runs backwards and works out the retrace bit from its place in the
 * frame. Two equal status reads in a row count as polling, and the clock then jumps, or in real
 * time sleeps, to the next change. Between two reads at most one retrace start is counted, however
 * many frames went by.
 */
#include "platforms/virtual/retrace_clock.h"

#include <algorithm>

namespace morvik {

RetraceClock::RetraceClock(Timing timing, std::function<void(HostTime)> sleep_until,
                           std::function<void(uint32_t)> retrace_starting)
    : timing_(timing),
      sleep_until_(std::move(sleep_until)),
      retrace_starting_(std::move(retrace_starting)),
      started_(std::chrono::steady_clock::now()) {}

bool RetraceClock::InRetrace(int64_t dot) {
  const int64_t in_frame = dot % RetraceTiming::kDotsPerFrame;
  return in_frame >= RetraceTiming::kSyncStartDot && in_frame < RetraceTiming::kSyncEndDot;
}

int64_t RetraceClock::NextRetraceChange(int64_t dot) {
  const int64_t frame_start = dot - dot % RetraceTiming::kDotsPerFrame;
  const int64_t in_frame = dot - frame_start;
  // Dot 100 gives 329,600, dot 330,000 gives 331,200, and dot 340,000 gives the next frame's
  // start, 688,800.
  if (in_frame < RetraceTiming::kSyncStartDot) return frame_start + RetraceTiming::kSyncStartDot;
  if (in_frame < RetraceTiming::kSyncEndDot) return frame_start + RetraceTiming::kSyncEndDot;
  return frame_start + RetraceTiming::kDotsPerFrame + RetraceTiming::kSyncStartDot;
}

void RetraceClock::NoteRetraceStart() {
  // During the callback retraces() still gives the old count.
  retrace_starting_(retraces_ + 1);
  ++retraces_;
}

bool RetraceClock::ReadRetraceStatus() {
  bool retrace = InRetrace(Now());
  // The first read has no earlier status to match, so it neither jumps nor counts a retrace.
  if (last_status_retrace_ == retrace) {
    // The program is polling for a change: go straight to it.
    if (!retrace) NoteRetraceStart();
    // Starts from now_dot_, the dot just tested, so host time passing meanwhile cannot skip a
    // change.
    WaitUntil(NextRetraceChange(now_dot_));
    retrace = !retrace;
  } else if (retrace && last_status_retrace_.has_value()) {
    NoteRetraceStart();  // it began while the program was busy
  }
  last_status_retrace_ = retrace;
  return retrace;
}

int64_t RetraceClock::Now() {
  if (timing_ == Timing::kReal) {
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    const int64_t nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // In 64 bits the product would overflow after about 366 seconds.
    const int64_t host_dot = static_cast<int64_t>(static_cast<__int128>(nanoseconds) *
                                                  RetraceTiming::kDotClockHz / 1'000'000'000);
    // A wait's deadline is rounded down, so the host's dot can fall just short of the one waited
    // for; the maximum keeps the clock from stepping back.
    now_dot_ = std::max(now_dot_, host_dot);
  }
  return now_dot_;
}

void RetraceClock::WaitUntil(int64_t dot) {
  if (timing_ == Timing::kReal) {
    sleep_until_(started_ +
                 std::chrono::nanoseconds(static_cast<int64_t>(
                     static_cast<__int128>(dot) * 1'000'000'000 / RetraceTiming::kDotClockHz)));
  }
  now_dot_ = std::max(now_dot_, dot);
}

double RetraceClock::elapsed_seconds() const {
  return static_cast<double>(now_dot_) / RetraceTiming::kDotClockHz;
}

}  // namespace morvik
