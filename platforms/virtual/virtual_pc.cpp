/*
 * Joins the parts of the virtual PC into one machine: video memory and ports, BIOS calls,
 * keyboard, retrace clock and random draws. Keystrokes posted by other threads wait in posted_ and
 * reach the buffer through KeyboardInterrupt when they are delivered. The clock's real-time waits
 * also go through posted_, so a stop request can end them.
 */
#include "platforms/virtual/virtual_pc.h"

#include <algorithm>
#include <stdexcept>

namespace morvik {

// The callbacks given to posted_ and clock_ capture this, so they stay tied to the object at the
// address where it was built.
VirtualPc::VirtualPc(const Options& options)
    : options_(options),
      video_(BiosFont(), dac_),
      posted_([this](Keystroke keystroke) { KeyboardInterrupt(keystroke); }, options.sleep_until),
      clock_(
          options.timing, [this](RetraceClock::HostTime deadline) { posted_.SleepUntil(deadline); },
          [this](uint32_t retrace) {
            if (hooks_.retrace_started) hooks_.retrace_started(retrace);
          }),
      random_(options.scripted_draws) {
  if (!IsSupportedMode(options.start_mode)) throw std::invalid_argument("unsupported video mode");
  // Power on in the start mode, then leave the start attribute under the cursor.
  video_.SetMode(options.start_mode);
  video_.SetAttributeAtCursor(options.start_attribute);
}

// Delivery may throw RunStopped, and then this keystroke is not stored.
void VirtualPc::TypeNow(Keystroke keystroke) {
  DeliverPostedInput();  // what was posted before came first
  KeyboardInterrupt(keystroke);
}

void VirtualPc::KeyboardInterrupt(Keystroke keystroke) {
  if (keystroke != kBreakKeystroke) {
    // A full buffer drops the keystroke, and the caller is not told.
    keyboard_.Store(keystroke);
    return;
  }
  keyboard_.StoreBreak();
  // With no flag hooked, a break changes only the buffer.
  if (break_flag_ != nullptr) *break_flag_ = 1;
}

// Memory and ports.

uint8_t VirtualPc::ReadFrameBuffer(uint16_t offset) {
  // Counts the program's own accesses; CopyFrame reads video memory directly and leaves the counts
  // alone.
  frame_reads_.Count(offset);
  return video_.ReadFrameBuffer(offset);
}

void VirtualPc::WriteFrameBuffer(uint16_t offset, uint8_t value) {
  frame_writes_.Count(offset);
  video_.WriteFrameBuffer(offset, value);
}

void VirtualPc::ResetAccessCounts() {
  frame_reads_.Reset();
  frame_writes_.Reset();
}

uint8_t VirtualPc::InPort(uint16_t port) {
  switch (port) {
    case kDacDataPort:
      return dac_.ReadData();
    case kDacWriteIndexPort:
      return dac_.write_index();
    // On a VGA this port reads back the DAC's state, though writing it sets the read index.
    case kDacReadIndexPort:
      return dac_.state();
    case kInputStatusPort:
      // The read can move the clock: a second read with the same status runs on to the next
      // change. The other status bits read as 0.
      return clock_.ReadRetraceStatus() ? kVerticalRetraceBit : 0;
    default:
      return 0xFF;
  }
}

void VirtualPc::OutPort(uint16_t port, uint8_t value) {
  switch (port) {
    case kDacWriteIndexPort:
      dac_.SetWriteIndex(value);
      break;
    case kDacReadIndexPort:
      dac_.SetReadIndex(value);
      break;
    case kDacDataPort:
      dac_.WriteData(value);
      break;
    default:
      break;
  }
}

// BIOS video.

void VirtualPc::BiosWriteCharacter(uint8_t character, uint8_t attribute) {
  video_.WriteCharacter(character, attribute);
}

void VirtualPc::BiosTeletype(uint8_t character, uint8_t attribute) {
  if (hooks_.teletype) hooks_.teletype(character);
  video_.Teletype(character, attribute);
}

// BIOS keyboard and break hook.

bool VirtualPc::BiosPeekKeystroke(uint16_t* keystroke) {
  const std::optional<Keystroke> waiting = keyboard_.Peek();
  // With nothing waiting, the caller's variable is left untouched.
  if (waiting) *keystroke = *waiting;
  return waiting.has_value();
}

uint16_t VirtualPc::BiosReadKeystroke() {
  std::optional<Keystroke> keystroke;
  // A delivered keystroke may be one that Take skips, such as F11, so the loop must look again.
  // The break keystroke is 0000 but still a value, so it ends the wait.
  while (!(keystroke = keyboard_.Take())) {
    // In virtual time the run stops at once rather than wait for another thread to post.
    if (clock_.timing() == Timing::kVirtual) {
      throw RunStopped("the program waits for a keystroke and none is coming");
    }
    // A host's own sleep looks again at every retrace's time, as a keyboard
    // interrupt would land.
    posted_.AwaitInput(RetraceTiming::kFramePeriod);
  }
  // Reported once per machine, at the first keystroke taken; peeking does not count.
  if (!first_keystroke_read_) {
    first_keystroke_read_ = true;
    if (hooks_.keystroke_read) hooks_.keystroke_read();
  }
  return *keystroke;
}

void VirtualPc::HookBreakInterrupt(volatile uint8_t* flag) {
  break_flag_ = flag;
  // Hooking again replaces the flag but does not report a second start.
  if (!console_started_) {
    console_started_ = true;
    if (hooks_.console_started) hooks_.console_started();
  }
}

ScreenState VirtualPc::Screen() const {
  ScreenState screen;
  CopyScreen(screen);
  return screen;
}

void VirtualPc::CopyScreen(ScreenState& screen) const {
  screen.video_mode = video_.mode();
  CopyFrame(screen);
  screen.dac = dac_.table();
  screen.text = video_.text();
  screen.text_columns = video_.text_columns();
  screen.cursor_row = video_.cursor_row();
  screen.cursor_col = video_.cursor_col();
}

void VirtualPc::CopyFrame(ScreenState& screen) const {
  // Only the version is compared, so a reused screen must have had its frame filled from this same
  // PC. The copy is then made only when video memory has changed.
  if (screen.frame_version == video_.memory_version()) return;
  std::copy_n(video_.video_memory().begin(), kFrameBufferSize, screen.frame.begin());
  screen.frame_version = video_.memory_version();
}

}  // namespace morvik
