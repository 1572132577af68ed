// Signals for the live displays, taken on a thread of their own with
// sigwait, so that a display sees them as ordinary events.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <thread>

namespace morvik {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, so that every
// thread started later (a display library's too) leaves them to a watcher.
// Call first thing in main.
void BlockBreakSignals();

class SignalWatcher {
 public:
  // Blocks the signals in the calling thread and in every thread it starts
  // later: make one before starting any other thread. on_signal runs on the
  // watcher's thread.
  SignalWatcher(std::initializer_list<int> signals, std::function<void(int)> on_signal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  sigset_t signals_;
  std::function<void(int)> on_signal_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace morvik
