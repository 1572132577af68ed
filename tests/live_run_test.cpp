#include "programs/morvik-ad/live_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace morvik {
namespace {

using namespace std::chrono_literals;

// Waits (the test's timeout bounds it) until the condition holds.
template <typename Condition>
void AwaitTrue(Condition condition) {
  while (!condition()) std::this_thread::sleep_for(1ms);
}

void AwaitPicture(LiveRun& run) {
  AwaitTrue([&] { return run.TakeNewScreen() && run.screen().state.video_mode == kGraphicsMode; });
}

LiveRun::Display Quiet() {
  LiveRun::Display display;
  display.on_change = [] {};
  return display;
}

TEST(LiveRun, HandsOverScreensWithTheirColoursAndEndsWithOneResult) {
  std::atomic<int> changes{0};
  LiveRun::Display display;
  display.on_change = [&] { ++changes; };
  LiveRun run(std::move(display));
  run.Start();
  AwaitPicture(run);
  EXPECT_GT(changes, 0);
  // Screens come and go; the colours always those of the screen's own DAC.
  for (int shown = 0; shown < 3; ++shown) {
    AwaitTrue([&] { return run.TakeNewScreen(); });
    EXPECT_EQ(run.screen().colours, MonitorColours(run.screen().state.dac));
  }
  run.PostKeystroke(*KeystrokeForName("a"));
  AwaitTrue([&] { return run.ended(); });
  const LiveRunResult& result = run.Finish("not needed");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stop_reason, "");
  EXPECT_EQ(result.console_output, "Made by KVD for Da:ruv\r\n");
  EXPECT_EQ(result.last_screen.video_mode, kTextMode);
  EXPECT_EQ(result.last_screen.text[0].character, 'M');
  // The last screen is handed over too, text and all.
  AwaitTrue([&] { return run.TakeNewScreen() || run.screen().state.video_mode == kTextMode; });
  EXPECT_EQ(run.screen().state.video_mode, kTextMode);
  EXPECT_EQ(run.screen().state.text[0].character, 'M');
}

// Run on the display's thread, the program's waits are the display's: it
// sees the screens there, in time, and a key it posts there ends the run.
TEST(LiveRun, RunHereTurnsTheDisplaysLoopInTheProgramsWaits) {
  const std::thread::id display_thread = std::this_thread::get_id();
  LiveRun* running = nullptr;
  int pictures = 0;
  bool on_time = true;
  LiveRun::Display display;
  display.sleep_until = [&](std::chrono::steady_clock::time_point until) {
    EXPECT_EQ(std::this_thread::get_id(), display_thread);
    std::this_thread::sleep_until(until);
    on_time = on_time && std::chrono::steady_clock::now() - until < 1s;
    if (running->TakeNewScreen() && running->screen().state.video_mode == kGraphicsMode &&
        ++pictures == 3)
      running->PostKeystroke(*KeystrokeForName("a"));
  };
  LiveRun run(std::move(display));
  running = &run;
  run.RunHere();
  EXPECT_TRUE(run.ended());
  EXPECT_GE(pictures, 3);
  EXPECT_TRUE(on_time);
  const LiveRunResult& result = run.Finish("not needed");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console_output, "Made by KVD for Da:ruv\r\n");
}

TEST(LiveRun, AStoppedRunGivesTheReason) {
  LiveRun run(Quiet());
  run.Start();
  AwaitPicture(run);
  const LiveRunResult& result = run.Finish("the test stopped it");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.stop_reason, "the test stopped it");
}

// A break signal types Ctrl-Break, reaches the display's handler, and a
// display still there after the grace hears that it is stuck.
TEST(LiveRun, ABreakSignalIsCtrlBreakAndStartsTheStuckDeadline) {
  std::atomic<int> signal_seen{0};
  std::atomic<bool> stuck{false};
  LiveRun::Display display = Quiet();
  display.on_signal = [&](int signal) { signal_seen = signal; };
  display.on_stuck = [&](const LiveRunResult* result) {
    if (result != nullptr) {
      EXPECT_EQ(result->exit_code, 255);
    }
    stuck = true;
  };
  LiveRun run(std::move(display));
  run.Start();
  AwaitPicture(run);
  kill(getpid(), SIGTERM);
  AwaitTrue([&] { return run.ended(); });
  EXPECT_EQ(signal_seen, SIGTERM);
  AwaitTrue([&] { return stuck.load(); });
  const LiveRunResult& result = run.Finish("not needed");
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.stop_reason, "");
}

}  // namespace
}  // namespace morvik
