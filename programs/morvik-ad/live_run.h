// The advertisement running live on a virtual PC in real time, while a
// display shows what the virtual VGA shows and types keys: on a thread of
// its own (Start), or on the display's, whose loop turns in the program's
// waits (RunHere: one thread to wake a frame, not two).
//
// A LiveRun owns the start order. Made first, before any other thread starts
// (a display library's too), it blocks the break signals (SIGINT, SIGTERM,
// SIGHUP) and the display's own in every thread and watches them on a thread
// of its own; Start or RunHere runs the program; Finish gives the one result.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platforms/virtual/virtual_pc.h"
#include "programs/morvik-ad/signals.h"

namespace morvik {

// What a display shows, handed over once a retrace: the frame only when
// display memory changed, the text only in a text mode (mode 13h never shows
// it), the colours converted only when the DAC changed.
struct LiveScreen {
  ScreenState state;
  MonitorPalette colours{};  // state.dac as a monitor shows it
};

struct LiveRunResult {
  int exit_code = 1;           // 1 when the virtual PC stopped the program
  std::string stop_reason;     // why it stopped; empty when the program ended
  std::string console_output;  // what the console wrote through the BIOS teletype
  ScreenState last_screen;     // whole, text included
};

class LiveRun {
 public:
  struct Display {
    // On the program's thread: there is a new screen, or the program ended.
    std::function<void()> on_change;
    // For RunHere: how the program's waits pass, until the time given, on
    // the display's thread. It may return sooner (input came); the program
    // takes what was posted, then waits again.
    std::function<void(std::chrono::steady_clock::time_point)> sleep_until;
    // The display's own signals, besides the break signals, which type
    // Ctrl-Break. on_signal gets every watched signal, on the watcher's thread.
    std::vector<int> signals;
    std::function<void(int)> on_signal;
    // For a display that can hang in a library call (a frozen X server):
    // called on a thread of its own when the LiveRun still lives kStuckGrace
    // after a break signal, with the result if the program has ended. It must
    // end the process.
    std::function<void(const LiveRunResult*)> on_stuck;
  };
  static constexpr std::chrono::milliseconds kStuckGrace{500};

  explicit LiveRun(Display display);
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  // Starts the program's thread.
  void Start();
  // Runs the program on this thread until it ends, the display's loop in
  // its waits (Display::sleep_until).
  void RunHere();

  // From any thread: typed at the program's next machine access.
  void PostKeystroke(Keystroke keystroke) { pc_.PostKeystroke(keystroke); }
  void PostCtrlBreak() { pc_.PostKeystroke(kBreakKeystroke); }

  // On the display's thread: brings screen() to the newest screen, without a
  // copy; false when there is none newer.
  bool TakeNewScreen();
  const LiveScreen& screen() const { return *shown_; }

  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // Waits for the end, with a stop request first if the program still runs,
  // and stops watching signals.
  const LiveRunResult& Finish(const std::string& stop_reason);

  // For make bench: the display counts each screen it shows and the bytes it
  // sent for it; with MORVIK_STATS=FILE set, Finish writes the totals there.
  void CountPresent(uint64_t bytes = 0) {
    ++presents_;
    bytes_ += bytes;
  }

 private:
  void OnSignal(int signal);
  // The program, to its end, on the calling thread.
  void RunProgram();
  void Publish();
  void WriteStatistics();

  Display display_;
  VirtualPc pc_;
  // Three screens: the program's thread fills back_ and swaps it with
  // published_; the display swaps published_ with shown_.
  std::unique_ptr<LiveScreen> back_, published_, shown_;
  std::mutex published_mutex_;
  bool published_new_ = false;
  // Written by the program's thread until ended_ is set, read only after.
  LiveRunResult result_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
  bool finished_ = false;
  // After a break signal: on_stuck unless this LiveRun ends first.
  std::mutex stuck_mutex_;
  std::condition_variable ending_;
  bool ending_now_ = false;
  std::thread stuck_thread_;
  uint64_t presents_ = 0, bytes_ = 0;
  // Last: it calls OnSignal, which needs all of the above.
  std::optional<SignalWatcher> watcher_;
};

}  // namespace morvik
