// The VGA's dot clock as the program sees it through the retrace bit of
// Input Status #1 (3DAh), in virtual time or in the host's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace morvik {

// The VGA's 640x400-line timing at 70 Hz: 800 dots by 449 lines of a 25.175 MHz
// dot clock; the vertical sync (bit 3 of 3DAh) spans lines 412 and 413.
struct RetraceTiming {
  static constexpr int64_t kDotClockHz = 25'175'000;
  static constexpr int64_t kDotsPerLine = 800;
  static constexpr int64_t kLinesPerFrame = 449;
  static constexpr int64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
  static constexpr int64_t kSyncStartDot = 412 * kDotsPerLine;
  static constexpr int64_t kSyncEndDot = 414 * kDotsPerLine;
  static constexpr std::chrono::nanoseconds kFramePeriod{1'000'000'000 * kDotsPerFrame /
                                                         kDotClockHz};
};

enum class Timing {
  kVirtual,  // time stands still but for jumps to the next retrace change
  kReal,     // time is the host's; waits sleep
};

class RetraceClock {
 public:
  using HostTime = std::chrono::steady_clock::time_point;
  // sleep_until: how a wait in real time passes until a host time.
  // retrace_starting: told N just before the program sees the Nth retrace start.
  RetraceClock(Timing timing, std::function<void(HostTime)> sleep_until,
               std::function<void(uint32_t)> retrace_starting);

  // Bit 3 of 3DAh. A program that polls for a change is taken straight to it.
  bool ReadRetraceStatus();
  // Dots of the dot clock since power-on.
  int64_t Now();

  Timing timing() const { return timing_; }
  uint32_t retraces() const { return retraces_; }
  double elapsed_seconds() const;

 private:
  static bool InRetrace(int64_t dot);
  static int64_t NextRetraceChange(int64_t dot);
  void WaitUntil(int64_t dot);
  void NoteRetraceStart();

  Timing timing_;
  std::function<void(HostTime)> sleep_until_;
  std::function<void(uint32_t)> retrace_starting_;
  HostTime started_;
  int64_t now_dot_ = 0;
  std::optional<bool> last_status_retrace_;
  uint32_t retraces_ = 0;
};

}  // namespace morvik
