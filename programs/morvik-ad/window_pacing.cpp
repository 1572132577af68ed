/*
 * Derives a minimum spacing between screens from the rate setting and the monitor, then makes the
 * thread that calls Hold sleep to a steady grid of turns. The interval is the one value two
 * threads share; it stands alone, so a relaxed atomic is enough.
 */
#include "programs/morvik-ad/window_pacing.h"

#include <charconv>
#include <thread>

#include "platforms/virtual/retrace_clock.h"

namespace morvik {

std::optional<WindowRate> ParseWindowRate(std::string_view setting) {
  if (setting.empty() || setting == "display") return WindowRate{};
  if (setting == "vga") return WindowRate{WindowRate::Kind::kVga, 0};
  double hz = 0;
  const auto [end, error] = std::from_chars(setting.data(), setting.data() + setting.size(), hz);
  // Trailing text such as "60Hz" is refused, and the negated test also refuses NaN, which
  // from_chars accepts.
  if (error != std::errc() || end != setting.data() + setting.size() || !(hz >= 20))
    return std::nullopt;
  return WindowRate{WindowRate::Kind::kGiven, hz};
}

std::chrono::nanoseconds ScreenInterval(const WindowRate& rate, int monitor_hz) {
  const double hz = rate.kind == WindowRate::Kind::kVga     ? 0
                    : rate.kind == WindowRate::Kind::kGiven ? rate.hz
                                                            : monitor_hz;
  if (hz <= 0) return std::chrono::nanoseconds::zero();
  const std::chrono::nanoseconds refresh(static_cast<int64_t>(1e9 / hz));
  // 60 Hz gives 16.67 ms, longer than the 14.27 ms retrace, and is paced; 75 Hz gives 13.33 ms and
  // is not.
  return refresh > RetraceTiming::kFramePeriod ? refresh : std::chrono::nanoseconds::zero();
}

ScreenPacer::ScreenPacer(std::function<Clock::time_point()> now,
                         std::function<void(Clock::time_point)> sleep_until)
    : now_(std::move(now)), sleep_until_(std::move(sleep_until)) {}

ScreenPacer::ScreenPacer()
    : ScreenPacer(Clock::now, [](Clock::time_point time) { std::this_thread::sleep_until(time); }) {
}

void ScreenPacer::Hold() {
  const std::chrono::nanoseconds interval(interval_nanoseconds_.load(std::memory_order_relaxed));
  if (interval <= std::chrono::nanoseconds::zero()) {
    turn_.reset();
    return;
  }
  const Clock::time_point now = now_();
  // With turns 16 ms apart and the last at 100, a screen at 105 waits until 116, keeping the grid;
  // one at 120 waits until 136.
  if (!turn_ || now >= *turn_ + interval) turn_ = now;
  *turn_ += interval;
  if (*turn_ > now) sleep_until_(*turn_);
}

}  // namespace morvik
