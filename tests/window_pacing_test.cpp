#include "programs/morvik-ad/window_pacing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platforms/virtual/retrace_clock.h"

namespace morvik {
namespace {

using std::chrono::nanoseconds;
using Clock = ScreenPacer::Clock;

TEST(WindowRate, TheSettingsAndWhatTheyPace) {
  struct Case {
    const char* setting;
    int monitor_hz;
    std::optional<int64_t> interval;  // none: the setting is refused
  };
  const Case kCases[] = {
      {"", 60, 16'666'666},
      {"display", 60, 16'666'666},
      {"display", 50, 20'000'000},
      {"", 70, 14'285'714},  // slower than the VGA's 70.086 by a little
      {"", 75, 0},
      {"", 144, 0},
      {"", 0, 0},  // unknown
      {"vga", 60, 0},
      {"60", 0, 16'666'666},
      {"59.94", 144, 16'683'350},
      {"20", 60, 50'000'000},
      {"19", 60, std::nullopt},
      {"fast", 60, std::nullopt},
      {"60Hz", 60, std::nullopt},
      {"-60", 60, std::nullopt},
      {"VGA", 60, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.setting) + " on " + std::to_string(c.monitor_hz) + " Hz");
    const std::optional<WindowRate> rate = ParseWindowRate(c.setting);
    ASSERT_EQ(rate.has_value(), c.interval.has_value());
    if (rate) {
      EXPECT_EQ(ScreenInterval(*rate, c.monitor_hz).count(), *c.interval);
    }
  }
}

// The program as the live run has it: it shows a screen as it is about to see
// a retrace start, waits in the pacer, then for that retrace start, and
// shows the next a little after. Counts the screens that come in each of the
// monitor's refreshes, the first from `phase` on.
std::map<int64_t, int> ScreensPerRefresh(nanoseconds interval, nanoseconds refresh,
                                         nanoseconds phase, int screens, int late_screen = -1) {
  Clock::time_point now{};
  ScreenPacer pacer([&] { return now; }, [&](Clock::time_point until) { now = until; });
  pacer.SetInterval(interval);
  const nanoseconds retrace = RetraceTiming::kFramePeriod;
  const nanoseconds work(20'000);
  std::map<int64_t, int> counts;
  for (int screen = 0; screen < screens; ++screen) {
    if (screen == late_screen) now += nanoseconds(50'000'000);  // the machine was busy
    const nanoseconds shown = now.time_since_epoch();
    ++counts[(shown - phase + refresh * 1000) / refresh];
    pacer.Hold();
    const Clock::time_point retrace_start((shown / retrace + 1) * retrace);
    now = std::max(now, retrace_start) + work;
  }
  return counts;
}

TEST(ScreenPacer, OnA60HzMonitorEveryRefreshShowsOneStep) {
  const nanoseconds refresh = ScreenInterval(WindowRate{}, 60);
  for (const int64_t phase_ms : {0, 4, 8, 12, 16}) {
    for (const int late_screen : {-1, 150}) {
      SCOPED_TRACE("phase " + std::to_string(phase_ms) + " ms, late screen " +
                   std::to_string(late_screen));
      const auto counts =
          ScreensPerRefresh(refresh, refresh, nanoseconds(phase_ms * 1'000'000), 300, late_screen);
      // From the first refresh to the last, one screen each, but the
      // refreshes the late screen missed.
      const int64_t first = counts.begin()->first, last = counts.rbegin()->first;
      int missed = 0;
      for (int64_t index = first; index <= last; ++index) {
        const auto found = counts.find(index);
        const int count = found == counts.end() ? 0 : found->second;
        ASSERT_LE(count, 1) << "refresh " << index - first;
        missed += count == 0 ? 1 : 0;
      }
      EXPECT_LE(missed, late_screen < 0 ? 0 : 3);
    }
  }
}

TEST(ScreenPacer, UnpacedTheVgaShowsTwoStepsInSomeRefreshes) {
  const nanoseconds refresh = ScreenInterval(WindowRate{}, 60);
  const auto counts = ScreensPerRefresh(nanoseconds::zero(), refresh, nanoseconds::zero(), 300);
  int doubled = 0;
  for (const auto& [index, count] : counts) doubled += count == 2 ? 1 : 0;
  // 70.086 screens a second over 60 refreshes: every sixth or so has two.
  EXPECT_GT(doubled, 35);
  EXPECT_LT(doubled, 50);
}

TEST(ScreenPacer, OnAFastMonitorTheVgaPacesAlone) {
  const nanoseconds refresh(1'000'000'000 / 144);
  ASSERT_EQ(ScreenInterval(WindowRate{}, 144), nanoseconds::zero());
  for (const auto& [index, count] :
       ScreensPerRefresh(nanoseconds::zero(), refresh, nanoseconds(3'000'000), 300))
    EXPECT_LE(count, 1) << "refresh " << index;
}

}  // namespace
}  // namespace morvik
