// Signals for the live displays. The break signals and the display's own are
// taken on a thread of their own with sigwait (LiveRun watches them), so that a display sees them
// as ordinary events; every other signal that would end the process first puts back what the
// display changed.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

namespace morvik {

class SignalWatcher {
 public:
  // Blocks the signals in the calling thread and in every thread it starts
  // later: make one before starting any other thread. on_signal runs on the
  // watcher's thread.
  SignalWatcher(const std::vector<int>& signals, std::function<void(int)> on_signal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  sigset_t signals_;
  std::function<void(int)> on_signal_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// For every signal whose default action ends the process (a crash, an abort,
// a limit, a stray kill) and that is neither ignored nor watched: run restore
// (async-signal-safe calls only; once, on the first such signal), then the
// handler that was there before, then end the process by the signal, so the
// shell reports it. The handlers run on the alternate signal stack of the
// thread that takes the signal, where it has one.
void InstallFatalSignalHandlers(void (*restore)());

// Gives the calling thread an alternate signal stack, so that a handler can
// run even when the thread's own stack has overflowed. Cheap to call again.
void UseAlternateSignalStack();

}  // namespace morvik
