// The advertisement running live: on its own thread, on a virtual PC in real
// time, while a display shows what the virtual VGA shows and types keys.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platforms/virtual/virtual_pc.h"

namespace morvik {

class LiveRun {
 public:
  // on_change is called (on the program's thread) whenever there is a new
  // screen to show or the program has ended.
  explicit LiveRun(std::function<void()> on_change);
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  void Start();

  // Brings *screen up to the newest screen if that is newer than the
  // generation given, and updates the generation; false when it is not.
  // The frame is copied only when it changed.
  bool NewScreen(uint64_t* generation, ScreenState* screen);
  ScreenState LatestScreen();

  void Type(Keystroke keystroke) { pc_.PostKeystroke(keystroke); }
  void CtrlBreak() { pc_.PostKeystroke(kBreakKeystroke); }

  bool ended();
  // The exit code once ended (1 when the virtual PC stopped the program).
  int exit_code();
  std::string stop_reason();
  // What the console wrote through the BIOS teletype, in order.
  std::string console_output();
  // Waits for the end; with a stop request first if the program still runs.
  void Finish(const std::string& stop_reason);

  // For make bench: the display counts each screen it shows and the bytes it
  // sent for it; with MORVIK_STATS=FILE set, Finish writes the totals there.
  void CountPresent(uint64_t bytes = 0) {
    ++presents_;
    bytes_ += bytes;
  }

 private:
  void Publish();
  void WriteStatistics();

  std::function<void()> on_change_;
  VirtualPc pc_;
  std::thread thread_;
  std::mutex mutex_;
  ScreenState screen_;
  uint64_t generation_ = 0;
  std::string console_output_;
  std::optional<int> exit_code_;
  std::string stop_reason_;
  uint64_t presents_ = 0, bytes_ = 0;
};

}  // namespace morvik
