/*
 * Carries the advertisement's screen, console output and end to a display, and break signals the
 * other way. At each retrace the program's thread fills a screen the display cannot see, then
 * publishes it by swapping pointers under a mutex, so neither side holds that lock while it copies
 * or draws. A break signal posts Ctrl-Break and arms a deadline, which the destructor calls off.
 */
#include "programs/morvik-ad/live_run.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "driver/advertisement.h"
#include "platforms/virtual/run.h"

namespace morvik {
namespace {

VirtualPc::Options LiveOptions(const LiveRun::Display& display) {
  VirtualPc::Options options;
  options.timing = Timing::kReal;
  options.start_time = HostTimeOfDay();
  options.sleep_until = display.sleep_until;
  return options;
}

std::vector<int> WatchedSignals(const std::vector<int>& display_signals) {
  std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
  signals.insert(signals.end(), display_signals.begin(), display_signals.end());
  return signals;
}

// Brings a display's screen up to the virtual PC's, copying only what it
// shows that changed.
void UpdateLiveScreen(const VirtualPc& pc, LiveScreen& screen) {
  ScreenState& state = screen.state;
  state.video_mode = pc.video_mode();
  pc.CopyFrame(state);
  if (state.dac != pc.dac()) {
    state.dac = pc.dac();
    screen.colours = MonitorColours(state.dac);
  }
  if (state.video_mode != kGraphicsMode) {
    state.text = pc.text();
    state.text_columns = pc.text_columns();
    state.cursor_row = pc.cursor_row();
    state.cursor_col = pc.cursor_col();
  }
}

}  // namespace

// pc_ is built from display_, not from the parameter, which has been moved from by then; this
// needs display_ declared before pc_.
LiveRun::LiveRun(Display display)
    : display_(std::move(display)),
      pc_(LiveOptions(display_)),
      back_(std::make_unique<LiveScreen>()),
      published_(std::make_unique<LiveScreen>()),
      shown_(std::make_unique<LiveScreen>()) {
  for (LiveScreen* screen : {back_.get(), published_.get(), shown_.get()})
    UpdateLiveScreen(pc_, *screen);
  watcher_.emplace(WatchedSignals(display_.signals), [this](int signal) { OnSignal(signal); });
}

// Finish runs before ending_now_ is set, so an armed deadline also covers a program thread that
// does not join.
LiveRun::~LiveRun() {
  Finish("the display closed");
  {
    std::lock_guard lock(stuck_mutex_);
    ending_now_ = true;
  }
  ending_.notify_all();
  if (stuck_thread_.joinable()) stuck_thread_.join();
}

void LiveRun::OnSignal(int signal) {
  if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
    PostCtrlBreak();
    std::lock_guard lock(stuck_mutex_);
    // Further breaks do not extend the deadline: with breaks at 0 and 400 ms, on_stuck is still
    // due at 500 ms, since the second finds the thread joinable.
    if (display_.on_stuck && !ending_now_ && !stuck_thread_.joinable()) {
      stuck_thread_ = std::thread([this] {
        std::unique_lock lock(stuck_mutex_);
        if (ending_.wait_for(lock, kStuckGrace, [this] { return ending_now_; })) return;
        // The program has ended by now, unless its thread is stuck too.
        display_.on_stuck(ended() ? &result_ : nullptr);
      });
    }
  }
  if (display_.on_signal) display_.on_signal(signal);
}

void LiveRun::Start() {
  thread_ = std::thread([this] {
    // Where a display handles fatal signals, their handlers run even after
    // this thread's stack has overflowed.
    UseAlternateSignalStack();
    RunProgram();
  });
}

void LiveRun::RunHere() {
  RunProgram();
}

void LiveRun::RunProgram() {
  VirtualPc::Hooks hooks;
  hooks.retrace_started = [this](uint32_t) { Publish(); };
  hooks.teletype = [this](uint8_t character) {
    result_.console_output += static_cast<char>(character);
  };
  pc_.SetHooks(hooks);
  const RunResult run = RunOnVirtualPc(pc_, RunAdvertisement);
  result_.exit_code = run.exit_code.value_or(1);
  result_.stop_reason = run.stop_reason;
  result_.last_screen = pc_.Screen();
  Publish();
  ended_.store(true, std::memory_order_release);
  // Publish called on_change before ended_ was set, so a display that checked then may be waiting
  // again; this call wakes it to see the end.
  if (display_.on_change) display_.on_change();
}

void LiveRun::Publish() {
  // After a swap back_ holds an older screen, so changes are measured against that one: a DAC
  // change already converted for one screen is converted again when another comes round.
  UpdateLiveScreen(pc_, *back_);
  {
    std::lock_guard lock(published_mutex_);
    std::swap(back_, published_);
    published_new_ = true;
  }
  if (display_.on_change) display_.on_change();
}

// Screens are dropped, not queued: if two retraces publish between calls, this takes the second,
// and the first is already back in back_ to be overwritten.
bool LiveRun::TakeNewScreen() {
  std::lock_guard lock(published_mutex_);
  if (!published_new_) return false;
  std::swap(published_, shown_);
  published_new_ = false;
  return true;
}

const LiveRunResult& LiveRun::Finish(const std::string& stop_reason) {
  if (!finished_) {
    finished_ = true;
    if (thread_.joinable()) {
      if (!ended()) pc_.RequestStop(stop_reason);
      thread_.join();
    }
    // Still false if neither Start nor RunHere was called, and then no file is written.
    if (ended()) WriteStatistics();  // it ran
    watcher_.reset();
  }
  return result_;
}

void LiveRun::WriteStatistics() {
  const char* path = std::getenv("MORVIK_STATS");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "presents=%llu retraces=%u seconds=%.3f bytes=%llu\n",
                 static_cast<unsigned long long>(presents_), pc_.retraces(), pc_.elapsed_seconds(),
                 static_cast<unsigned long long>(bytes_));
    std::fclose(file);
  }
}

}  // namespace morvik
