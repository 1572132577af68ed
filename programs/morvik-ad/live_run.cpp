#include "programs/morvik-ad/live_run.h"

#include <cstdio>
#include <cstdlib>

#include "driver/advertisement.h"
#include "platforms/virtual/run.h"
#include "programs/morvik-ad/signals.h"

namespace morvik {
namespace {

VirtualPc::Options LiveOptions() {
  VirtualPc::Options options;
  options.timing = Timing::kReal;
  options.start_time = HostTimeOfDay();
  return options;
}

}  // namespace

LiveRun::LiveRun(std::function<void()> on_change)
    : on_change_(std::move(on_change)), pc_(LiveOptions()), screen_(pc_.Screen()) {}

LiveRun::~LiveRun() {
  Finish("the display closed");
}

void LiveRun::Start() {
  VirtualPc::Hooks hooks;
  hooks.retrace_started = [this](uint32_t) { Publish(); };
  hooks.teletype = [this](uint8_t character) {
    std::lock_guard lock(mutex_);
    console_output_ += static_cast<char>(character);
  };
  pc_.SetHooks(hooks);
  thread_ = std::thread([this] {
    // Where a display handles fatal signals, their handlers run even after
    // this thread's stack has overflowed.
    UseAlternateSignalStack();
    const RunResult result = RunOnVirtualPc(pc_, RunAdvertisement);
    {
      std::lock_guard lock(mutex_);
      pc_.CopyScreen(screen_);
      ++generation_;
      exit_code_ = result.exit_code.value_or(1);
      stop_reason_ = result.stop_reason;
    }
    on_change_();
  });
}

void LiveRun::Publish() {
  {
    std::lock_guard lock(mutex_);
    pc_.CopyScreen(screen_);
    ++generation_;
  }
  on_change_();
}

bool LiveRun::NewScreen(uint64_t* generation, ScreenState* screen) {
  std::lock_guard lock(mutex_);
  if (generation_ == *generation) return false;
  *generation = generation_;
  CopyScreenState(screen_, *screen);
  return true;
}

ScreenState LiveRun::LatestScreen() {
  std::lock_guard lock(mutex_);
  return screen_;
}

bool LiveRun::ended() {
  std::lock_guard lock(mutex_);
  return exit_code_.has_value();
}

int LiveRun::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_.value_or(1);
}

std::string LiveRun::stop_reason() {
  std::lock_guard lock(mutex_);
  return stop_reason_;
}

std::string LiveRun::console_output() {
  std::lock_guard lock(mutex_);
  return console_output_;
}

void LiveRun::Finish(const std::string& stop_reason) {
  if (!thread_.joinable()) return;
  if (!ended()) pc_.RequestStop(stop_reason);
  thread_.join();
  WriteStatistics();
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
