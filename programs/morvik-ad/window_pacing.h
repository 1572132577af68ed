// How often the window lets the program show a new screen. The program steps
// its colours at each retrace, 70.086 times a second; a monitor that
// refreshes more slowly would show two steps in some of its frames (on a
// 60 Hz one, every sixth). So by default the program goes on after each
// screen only a refresh after the one before, in step with the refreshes,
// and the colours move one step a frame. MORVIK_WINDOW_RATE=vga keeps the
// VGA's own rate; a number of Hz names the monitor's rate where SDL cannot
// tell it (as under Xvfb, where nothing is paced).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace morvik {

struct WindowRate {
  enum class Kind { kMonitor, kVga, kGiven };
  Kind kind = Kind::kMonitor;
  double hz = 0;  // kGiven's
};

// MORVIK_WINDOW_RATE's value (empty when unset): display, vga or a number of
// Hz from 20 on; none for anything else.
std::optional<WindowRate> ParseWindowRate(std::string_view setting);

// The least time from one screen to the next for that choice on a monitor of
// monitor_hz (0 when unknown): zero where the VGA's own rate shows no frame
// two steps.
std::chrono::nanoseconds ScreenInterval(const WindowRate& rate, int monitor_hz);

class ScreenPacer {
 public:
  using Clock = std::chrono::steady_clock;
  // now and sleep_until: the program's thread's clock and its wait.
  ScreenPacer(std::function<Clock::time_point()> now,
              std::function<void(Clock::time_point)> sleep_until);
  ScreenPacer();

  // From the display's thread, once it knows the monitor; zero paces nothing.
  void SetInterval(std::chrono::nanoseconds interval) {
    interval_nanoseconds_.store(interval.count(), std::memory_order_relaxed);
  }

  // On the program's thread after each new screen: returns at the next
  // screen's turn, an interval after this one's (at once if that has passed).
  // A screen later than an interval begins the turns anew.
  void Hold();

 private:
  std::function<Clock::time_point()> now_;
  std::function<void(Clock::time_point)> sleep_until_;
  std::atomic<int64_t> interval_nanoseconds_{0};
  std::optional<Clock::time_point> turn_;  // the program's thread's alone
};

}  // namespace morvik
