// Keystrokes and stop requests from other threads, handed over to the
// program's thread. Delivering them is the only place where they land.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platforms/virtual/keyboard.h"

namespace morvik {

class PostedInput {
 public:
  using HostTime = std::chrono::steady_clock::time_point;
  // type lands one delivered keystroke. host_sleep, if given, is how the
  // program's thread sleeps on a host without threads; it hands control to
  // the host, which may post meanwhile, so input is delivered after every
  // sleep. Without it, sleeps wait on a condition that posting signals.
  PostedInput(std::function<void(Keystroke)> type, std::function<void(HostTime)> host_sleep);

  // From any thread.
  void PostKeystroke(Keystroke keystroke);
  void RequestStop(const std::string& reason);

  // On the program's thread: types what was posted, in order, then ends the
  // run (throws RunStopped) if a stop was requested.
  void Deliver();
  // Sleeps until the deadline; a stop request ends the run at once.
  void SleepUntil(HostTime deadline);
  // Sleeps until something is posted (with a host's sleep, for one
  // poll_interval) and delivers it.
  void AwaitInput(std::chrono::nanoseconds poll_interval);

 private:
  std::function<void(Keystroke)> type_;
  std::function<void(HostTime)> host_sleep_;
  std::mutex mutex_;
  std::condition_variable signal_;
  std::vector<Keystroke> keystrokes_;
  std::optional<std::string> stop_reason_;
  std::atomic<bool> posted_{false};
};

}  // namespace morvik
