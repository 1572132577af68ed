/*
 * Gathers keystrokes and a stop request under one mutex and lands them on the program's thread. An
 * atomic flag mirrors whether anything waits, so Deliver returns without locking when nothing
 * does. A stop leaves as an exception, from Deliver or from a sleep.
 */
#include "platforms/virtual/posted_input.h"

#include "platforms/virtual/run_stopped.h"

namespace morvik {

PostedInput::PostedInput(std::function<void(Keystroke)> type,
                         std::function<void(HostTime)> host_sleep)
    : type_(std::move(type)), host_sleep_(std::move(host_sleep)) {}

void PostedInput::PostKeystroke(Keystroke keystroke) {
  {
    std::lock_guard lock(mutex_);
    keystrokes_.push_back(keystroke);
    posted_ = true;
  }
  signal_.notify_all();
}

void PostedInput::RequestStop(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    // The first reason is kept; later requests leave it unchanged.
    if (!stop_reason_) stop_reason_ = reason;
    posted_ = true;
  }
  signal_.notify_all();
}

void PostedInput::Deliver() {
  if (!posted_.load(std::memory_order_acquire)) return;
  std::vector<Keystroke> keystrokes;
  std::optional<std::string> stop_reason;
  {
    std::lock_guard lock(mutex_);
    keystrokes.swap(keystrokes_);
    stop_reason = stop_reason_;
    // A stop stays posted, so a later Deliver throws again.
    posted_ = stop_reason.has_value();
  }
  // Runs with the mutex released, so type_ may itself post without a deadlock.
  for (Keystroke keystroke : keystrokes) type_(keystroke);
  if (stop_reason) throw RunStopped(*stop_reason);
}

void PostedInput::SleepUntil(HostTime deadline) {
  if (host_sleep_) {
    while (std::chrono::steady_clock::now() < deadline) {
      host_sleep_(deadline);
      Deliver();
    }
    return;
  }
  std::unique_lock lock(mutex_);
  // A keystroke wakes this wait but does not end it; it stays queued for the next Deliver.
  signal_.wait_until(lock, deadline, [this] { return stop_reason_.has_value(); });
  if (stop_reason_) throw RunStopped(*stop_reason_);
}

void PostedInput::AwaitInput(std::chrono::nanoseconds poll_interval) {
  if (host_sleep_) {
    host_sleep_(std::chrono::steady_clock::now() + poll_interval);
  } else {
    std::unique_lock lock(mutex_);
    signal_.wait(lock, [this] { return posted_.load(); });
  }
  Deliver();
}

}  // namespace morvik
