// The virtual PC: a VGA (mode 13h frame buffer, text buffer, DAC, retrace
// clock), the BIOS services the console layer uses, a keyboard buffer, the
// DOS clock and the run-time's random numbers. The program runs on one thread
// and reaches it through the machine interface (run.h); other threads may
// only type keys and ask it to stop.
//
// Each part has a file of its own: dac.h, retrace_clock.h, bios_video.h,
// keyboard.h, dos_clock.h, random_draws.h, access_counts.h and, for the
// hand-over between threads, posted_input.h. This class puts them together
// as one machine.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/platform.h"
#include "platforms/virtual/access_counts.h"
#include "platforms/virtual/bios_video.h"
#include "platforms/virtual/dac.h"
#include "platforms/virtual/dos_clock.h"
#include "platforms/virtual/keyboard.h"
#include "platforms/virtual/posted_input.h"
#include "platforms/virtual/random_draws.h"
#include "platforms/virtual/retrace_clock.h"
#include "platforms/virtual/run_stopped.h"
#include "platforms/virtual/vga_palettes.h"

namespace morvik {

// What the display shows at one moment.
struct ScreenState {
  uint8_t video_mode = kTextMode;
  std::array<uint8_t, kFrameBufferSize> frame{};
  uint64_t frame_version = ~uint64_t{0};  // of the display memory the frame was copied from
  DacTable dac{};
  TextCells text{};
  int text_columns = 80;
  int cursor_row = 0, cursor_col = 0;
};

class VirtualPc {
 public:
  struct Options {
    Timing timing = Timing::kVirtual;
    uint8_t start_mode = kTextMode;
    uint8_t start_attribute = 0x07;
    DosTime start_time{0, 0, 0, 0};
    std::optional<std::vector<uint16_t>> scripted_draws;
    // In real time, how the program's thread sleeps until a host time. By
    // default it waits on a condition that a stop request also wakes; a host
    // without threads (a web page) gives a sleep that hands control back to
    // it, and the virtual PC looks for posted input after every sleep.
    std::function<void(std::chrono::steady_clock::time_point)> sleep_until;
  };

  // Called on the program's thread.
  struct Hooks {
    std::function<void()> console_started;  // the break hook is in
    // The program is about to see the Nth retrace start (it sees the frame
    // and colours as they are now).
    std::function<void(uint32_t)> retrace_started;
    std::function<void()> keystroke_read;   // INT 16h 00h has returned a keystroke
    std::function<void(uint8_t)> teletype;  // a character went out through INT 10h 0Eh
  };

  explicit VirtualPc(const Options& options);
  VirtualPc(const VirtualPc&) = delete;
  VirtualPc& operator=(const VirtualPc&) = delete;

  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  static bool IsSupportedMode(uint8_t mode) { return BiosVideo::IsSupportedMode(mode); }

  // Typing; the break keystroke stands for Ctrl-Break. TypeNow, on the
  // program's thread, lands at once; PostKeystroke, from any thread, lands at
  // the program's next machine access, as a keyboard interrupt would.
  void TypeNow(Keystroke keystroke);
  void PostKeystroke(Keystroke keystroke) { posted_.PostKeystroke(keystroke); }
  // From another thread: the program ends at its next machine access.
  void RequestStop(const std::string& reason) { posted_.RequestStop(reason); }
  // Lands what other threads posted; ends the run (throws RunStopped) if one
  // asked it to stop. The machine interface calls it before every access.
  void DeliverPostedInput() { posted_.Deliver(); }

  // The machine interface, on the program's thread.
  uint8_t ReadFrameBuffer(uint16_t offset);
  void WriteFrameBuffer(uint16_t offset, uint8_t value);
  uint8_t InPort(uint16_t port);
  void OutPort(uint16_t port, uint8_t value);
  uint8_t ReadFontByte(uint16_t offset) { return video_.ReadFontByte(offset); }
  void SetVideoMode(uint8_t mode) { video_.SetMode(mode); }
  uint8_t BiosVideoMode() { return video_.mode(); }
  uint8_t BiosAttributeAtCursor() { return video_.AttributeAtCursor(); }
  void BiosWriteCharacter(uint8_t character, uint8_t attribute);
  void BiosTeletype(uint8_t character, uint8_t attribute);
  bool BiosPeekKeystroke(uint16_t* keystroke);
  uint16_t BiosReadKeystroke();
  void HookBreakInterrupt(volatile uint8_t* flag);
  void UnhookBreakInterrupt() { break_flag_ = nullptr; }
  DosTime DosTimeOfDay() { return DosTimeAfter(options_.start_time, clock_.Now()); }
  void SeedRandomFromClock() { random_.Seed(DosTimeOfDay()); }
  uint16_t RandomBelow(uint16_t n) { return random_.Below(n); }

  // Inspection, on the program's thread or after the run.
  ScreenState Screen() const;
  // Brings a copy of the screen up to date; the frame is copied only when
  // display memory changed since it was copied into this one.
  void CopyScreen(ScreenState& screen) const;
  // The frame alone, likewise.
  void CopyFrame(ScreenState& screen) const;
  uint8_t video_mode() const { return video_.mode(); }
  int cursor_row() const { return video_.cursor_row(); }
  int cursor_col() const { return video_.cursor_col(); }
  uint32_t retraces() const { return clock_.retraces(); }
  const std::vector<uint16_t>& draws() const { return random_.draws(); }
  std::vector<Keystroke> KeyboardContents() const { return keyboard_.Contents(); }
  bool break_hooked() const { return break_flag_ != nullptr; }
  const std::array<uint8_t, 65536>& video_memory() const { return video_.video_memory(); }
  // How often the program read and wrote each frame-buffer offset (saturating).
  uint8_t frame_buffer_reads(uint16_t offset) const { return frame_reads_[offset]; }
  uint8_t frame_buffer_writes(uint16_t offset) const { return frame_writes_[offset]; }
  void ResetAccessCounts();
  const DacTable& dac() const { return dac_.table(); }
  const TextCells& text() const { return video_.text(); }
  int text_columns() const { return video_.text_columns(); }
  double elapsed_seconds() const { return clock_.elapsed_seconds(); }

 private:
  // What the BIOS keyboard interrupt does with a keystroke.
  void KeyboardInterrupt(Keystroke keystroke);

  Options options_;
  Hooks hooks_;
  Dac dac_;
  BiosVideo video_;
  AccessCounts frame_reads_, frame_writes_;
  PostedInput posted_;
  RetraceClock clock_;
  KeyboardBuffer keyboard_;
  volatile uint8_t* break_flag_ = nullptr;  // the INT 1Bh hook
  bool console_started_ = false;
  bool first_keystroke_read_ = false;
  RandomDraws random_;
};

}  // namespace morvik
