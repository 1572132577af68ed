// The virtual PC: a VGA (mode 13h frame buffer, text buffer, DAC, retrace
// clock), the BIOS services the console layer uses, a keyboard buffer and the
// DOS clock. The program runs on one thread and reaches it through the
// machine interface; other threads may only type keys and ask it to stop.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/platform.h"
#include "platforms/virtual/keyboard.h"
#include "platforms/virtual/vga_palettes.h"

namespace morvik {

// The VGA's 640x400-line timing at 70 Hz: 800 dots by 449 lines of a 25.175 MHz
// dot clock; the vertical sync (bit 3 of 3DAh) spans lines 412 and 413.
struct RetraceTiming {
  static constexpr int64_t kDotClockHz = 25'175'000;
  static constexpr int64_t kDotsPerLine = 800;
  static constexpr int64_t kLinesPerFrame = 449;
  static constexpr int64_t kDotsPerFrame = kDotsPerLine * kLinesPerFrame;
  static constexpr int64_t kSyncStartDot = 412 * kDotsPerLine;
  static constexpr int64_t kSyncEndDot = 414 * kDotsPerLine;
};

enum class Timing {
  kVirtual,  // time stands still but for jumps to the next retrace change
  kReal,     // time is the host's; waits sleep
};

// Thrown out of the program when the virtual PC stops it from outside.
struct RunStopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The host's local time of day as DOS would give it (a leap second counts
// as the 59th).
DosTime HostTimeOfDay();

struct TextCell {
  uint8_t character, attribute;
};

// What the display shows at one moment.
struct ScreenState {
  uint8_t video_mode = kTextMode;
  std::array<uint8_t, kFrameBufferSize> frame{};
  DacTable dac{};
  std::array<TextCell, 80 * 25> text{};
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
    // Another ROM font in place of the virtual PC's own, as another BIOS has.
    std::optional<std::array<uint8_t, 1024>> font;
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

  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  static bool IsSupportedMode(uint8_t mode);

  // Typing; the break keystroke stands for Ctrl-Break. Type, on the
  // program's thread, lands at once; PostKeystroke, from any thread, lands at
  // the program's next machine access, as a keyboard interrupt would.
  void Type(Keystroke keystroke);
  void PostKeystroke(Keystroke keystroke);
  // From another thread: the program ends at its next machine access.
  void RequestStop(const std::string& reason);

  // The machine interface, on the program's thread.
  uint8_t ReadFrameBuffer(uint16_t offset);
  void WriteFrameBuffer(uint16_t offset, uint8_t value);
  uint8_t InPort(uint16_t port);
  void OutPort(uint16_t port, uint8_t value);
  uint8_t ReadFontByte(uint16_t offset);
  void SetVideoMode(uint8_t mode);
  uint8_t BiosVideoMode();
  uint8_t BiosAttributeAtCursor();
  void BiosWriteCharacter(uint8_t character, uint8_t attribute);
  void BiosTeletype(uint8_t character, uint8_t attribute);
  bool BiosPeekKeystroke(uint16_t* keystroke);
  uint16_t BiosReadKeystroke();
  void HookBreakInterrupt(volatile uint8_t* flag);
  void UnhookBreakInterrupt();
  DosTime DosTimeOfDay();
  void SeedRandomFromClock();
  uint16_t RandomBelow(uint16_t n);

  // Inspection, on the program's thread or after the run.
  ScreenState Screen() const;
  uint8_t video_mode() const { return mode_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  uint32_t retraces() const { return retraces_; }
  const std::vector<uint16_t>& draws() const { return draws_; }
  std::vector<Keystroke> KeyboardContents() const;
  bool break_hooked() const { return break_flag_ != nullptr; }
  const std::array<uint8_t, 65536>& video_memory() const { return video_memory_; }
  // How often the program read and wrote each frame-buffer offset (saturating).
  uint8_t frame_buffer_reads(uint16_t offset) const { return frame_reads_[offset]; }
  uint8_t frame_buffer_writes(uint16_t offset) const { return frame_writes_[offset]; }
  void ResetAccessCounts();
  const DacTable& dac() const { return dac_; }
  const std::array<TextCell, 80 * 25>& text() const { return text_; }
  int text_columns() const { return text_columns_; }
  double elapsed_seconds() const;

 private:
  bool IsGraphicsMode() const { return mode_ == kGraphicsMode; }
  int Columns() const { return IsGraphicsMode() ? 40 : text_columns_; }
  void DeliverPostedInput();
  void TypeNow(Keystroke keystroke);
  int64_t Now();
  void WaitUntil(int64_t dot);
  static bool InRetrace(int64_t dot);
  static int64_t NextRetraceChange(int64_t dot);
  void NoteRetraceStart();
  const std::array<uint8_t, 1024>& Font() const;
  void DrawGlyphCell(uint8_t character, uint8_t colour);
  void AdvanceLine();

  Options options_;
  Hooks hooks_;

  // VGA
  uint8_t mode_;
  std::array<uint8_t, 65536> video_memory_{};  // the A000h window in mode 13h
  std::vector<uint8_t> frame_reads_ = std::vector<uint8_t>(65536);
  std::vector<uint8_t> frame_writes_ = std::vector<uint8_t>(65536);
  std::array<TextCell, 80 * 25> text_{};
  int text_columns_ = 80;
  DacTable dac_{};
  uint8_t dac_write_index_ = 0, dac_write_component_ = 0;
  uint8_t dac_read_index_ = 0, dac_read_component_ = 0;
  bool dac_reading_ = false;
  int cursor_row_ = 0, cursor_col_ = 0;

  // Retrace clock, in dots of the dot clock since power-on.
  int64_t now_dot_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::optional<bool> last_status_retrace_;
  uint32_t retraces_ = 0;

  // Keyboard, break hook, random source.
  KeyboardBuffer keyboard_;
  volatile uint8_t* break_flag_ = nullptr;
  bool console_started_ = false;
  bool first_keystroke_read_ = false;
  uint32_t random_state_ = 1;
  std::vector<uint16_t> draws_;

  // Input and stop requests from other threads.
  std::mutex posted_mutex_;
  std::condition_variable posted_signal_;
  std::vector<Keystroke> posted_keystrokes_;
  std::optional<std::string> stop_reason_;
  std::atomic<bool> posted_{false};
};

}  // namespace morvik
