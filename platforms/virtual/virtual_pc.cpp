#include "platforms/virtual/virtual_pc.h"

#include <algorithm>
#include <ctime>

#include "platforms/random_source.h"
#include "platforms/virtual/bios_font.h"

namespace morvik {

namespace {

constexpr int kTextRows = 25;
constexpr uint8_t kBlankAttribute = 0x07;

int TextColumnsOfMode(uint8_t mode) {
  return mode <= 0x01 ? 40 : 80;
}

void CountAccess(uint8_t& count) {
  if (count != 0xFF) ++count;
}

}  // namespace

DosTime HostTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
          static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
          static_cast<uint8_t>(now.tv_nsec / 10'000'000)};
}

VirtualPc::VirtualPc(const Options& options)
    : options_(options), mode_(options.start_mode), started_(std::chrono::steady_clock::now()) {
  if (!IsSupportedMode(options.start_mode)) throw std::invalid_argument("unsupported video mode");
  // Power on in the start mode, then leave the start attribute under the cursor.
  SetVideoMode(options.start_mode);
  if (!IsGraphicsMode()) text_[0].attribute = options.start_attribute;
}

bool VirtualPc::IsSupportedMode(uint8_t mode) {
  return mode <= 0x03 || mode == 0x07 || mode == kGraphicsMode;
}

// Input from outside.

void VirtualPc::PostKeystroke(Keystroke keystroke) {
  {
    std::lock_guard lock(posted_mutex_);
    posted_keystrokes_.push_back(keystroke);
    posted_ = true;
  }
  posted_signal_.notify_all();
}

void VirtualPc::RequestStop(const std::string& reason) {
  {
    std::lock_guard lock(posted_mutex_);
    if (!stop_reason_) stop_reason_ = reason;
    posted_ = true;
  }
  posted_signal_.notify_all();
}

void VirtualPc::DeliverPostedInput() {
  if (!posted_.load(std::memory_order_acquire)) return;
  std::vector<Keystroke> keystrokes;
  std::optional<std::string> stop_reason;
  {
    std::lock_guard lock(posted_mutex_);
    keystrokes.swap(posted_keystrokes_);
    stop_reason = stop_reason_;
    posted_ = stop_reason.has_value();
  }
  for (Keystroke keystroke : keystrokes) TypeNow(keystroke);
  if (stop_reason) throw RunStopped(*stop_reason);
}

void VirtualPc::Type(Keystroke keystroke) {
  DeliverPostedInput();
  TypeNow(keystroke);
}

void VirtualPc::TypeNow(Keystroke keystroke) {
  if (keystroke != kBreakKeystroke) {
    keyboard_.Store(keystroke);
    return;
  }
  keyboard_.StoreBreak();
  if (break_flag_ != nullptr) *break_flag_ = 1;
}

// Memory and ports.

void VirtualPc::ResetAccessCounts() {
  std::fill(frame_reads_.begin(), frame_reads_.end(), 0);
  std::fill(frame_writes_.begin(), frame_writes_.end(), 0);
}

uint8_t VirtualPc::ReadFrameBuffer(uint16_t offset) {
  DeliverPostedInput();
  CountAccess(frame_reads_[offset]);
  // Outside mode 13h the A000h window is not mapped: the bus floats.
  return IsGraphicsMode() ? video_memory_[offset] : 0xFF;
}

void VirtualPc::WriteFrameBuffer(uint16_t offset, uint8_t value) {
  DeliverPostedInput();
  CountAccess(frame_writes_[offset]);
  if (IsGraphicsMode()) video_memory_[offset] = value;
}

const FontTable& VirtualPc::Font() const {
  return options_.font ? *options_.font : BiosFont();
}

uint8_t VirtualPc::ReadFontByte(uint16_t offset) {
  DeliverPostedInput();
  const FontTable& font = Font();
  return offset < font.size() ? font[offset] : 0;
}

void VirtualPc::NoteRetraceStart() {
  if (hooks_.retrace_started) hooks_.retrace_started(retraces_ + 1);
  ++retraces_;
}

uint8_t VirtualPc::InPort(uint16_t port) {
  DeliverPostedInput();
  switch (port) {
    case kDacDataPort: {
      const Rgb6& entry = dac_[dac_read_index_];
      const uint8_t value = dac_read_component_ == 0   ? entry.red
                            : dac_read_component_ == 1 ? entry.green
                                                       : entry.blue;
      if (++dac_read_component_ == 3) {
        dac_read_component_ = 0;
        ++dac_read_index_;
      }
      return value;
    }
    case kDacWriteIndexPort:
      return dac_write_index_;
    case kDacReadIndexPort:
      return dac_reading_ ? 0x03 : 0x00;  // DAC state
    case kInputStatusPort: {
      bool retrace = InRetrace(Now());
      if (last_status_retrace_ == retrace) {
        // The program is polling for a change: go straight to it.
        if (!retrace) NoteRetraceStart();
        WaitUntil(NextRetraceChange(now_dot_));
        retrace = !retrace;
      } else if (retrace && last_status_retrace_.has_value()) {
        NoteRetraceStart();  // it began while the program was busy
      }
      last_status_retrace_ = retrace;
      return retrace ? kVerticalRetraceBit : 0;
    }
    default:
      return 0xFF;
  }
}

void VirtualPc::OutPort(uint16_t port, uint8_t value) {
  DeliverPostedInput();
  switch (port) {
    case kDacWriteIndexPort:
      dac_write_index_ = value;
      dac_write_component_ = 0;
      dac_reading_ = false;
      break;
    case kDacReadIndexPort:
      dac_read_index_ = value;
      dac_read_component_ = 0;
      dac_reading_ = true;
      break;
    case kDacDataPort: {
      Rgb6& entry = dac_[dac_write_index_];
      const uint8_t six_bits = value & 0x3F;
      (dac_write_component_ == 0   ? entry.red
       : dac_write_component_ == 1 ? entry.green
                                   : entry.blue) = six_bits;
      if (++dac_write_component_ == 3) {
        dac_write_component_ = 0;
        ++dac_write_index_;
      }
      break;
    }
    default:
      break;
  }
}

// The retrace clock.

bool VirtualPc::InRetrace(int64_t dot) {
  const int64_t in_frame = dot % RetraceTiming::kDotsPerFrame;
  return in_frame >= RetraceTiming::kSyncStartDot && in_frame < RetraceTiming::kSyncEndDot;
}

int64_t VirtualPc::NextRetraceChange(int64_t dot) {
  const int64_t frame_start = dot - dot % RetraceTiming::kDotsPerFrame;
  const int64_t in_frame = dot - frame_start;
  if (in_frame < RetraceTiming::kSyncStartDot) return frame_start + RetraceTiming::kSyncStartDot;
  if (in_frame < RetraceTiming::kSyncEndDot) return frame_start + RetraceTiming::kSyncEndDot;
  return frame_start + RetraceTiming::kDotsPerFrame + RetraceTiming::kSyncStartDot;
}

int64_t VirtualPc::Now() {
  if (options_.timing == Timing::kReal) {
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    const int64_t nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    const int64_t host_dot = static_cast<int64_t>(static_cast<__int128>(nanoseconds) *
                                                  RetraceTiming::kDotClockHz / 1'000'000'000);
    now_dot_ = std::max(now_dot_, host_dot);
  }
  return now_dot_;
}

void VirtualPc::WaitUntil(int64_t dot) {
  if (options_.timing == Timing::kReal) {
    const auto deadline =
        started_ + std::chrono::nanoseconds(static_cast<int64_t>(
                       static_cast<__int128>(dot) * 1'000'000'000 / RetraceTiming::kDotClockHz));
    if (options_.sleep_until) {
      while (std::chrono::steady_clock::now() < deadline) {
        options_.sleep_until(deadline);
        DeliverPostedInput();
      }
    } else {
      std::unique_lock lock(posted_mutex_);
      posted_signal_.wait_until(lock, deadline, [this] { return stop_reason_.has_value(); });
      if (stop_reason_) throw RunStopped(*stop_reason_);
    }
  }
  now_dot_ = std::max(now_dot_, dot);
}

double VirtualPc::elapsed_seconds() const {
  return static_cast<double>(now_dot_) / RetraceTiming::kDotClockHz;
}

// BIOS video.

void VirtualPc::SetVideoMode(uint8_t mode) {
  DeliverPostedInput();
  const bool keep_memory = (mode & 0x80) != 0;
  mode &= 0x7F;
  if (!IsSupportedMode(mode))
    throw RunStopped("the program set video mode " + std::to_string(mode) +
                     ", which the virtual PC does not emulate");
  mode_ = mode;
  cursor_row_ = cursor_col_ = 0;
  if (IsGraphicsMode()) {
    if (!keep_memory) video_memory_.fill(0);
    dac_ = DefaultGraphicsDac();
  } else {
    text_columns_ = TextColumnsOfMode(mode);
    if (!keep_memory) text_.fill({' ', kBlankAttribute});
    dac_ = DefaultTextDac();
  }
}

uint8_t VirtualPc::BiosVideoMode() {
  DeliverPostedInput();
  return mode_;
}

uint8_t VirtualPc::BiosAttributeAtCursor() {
  DeliverPostedInput();
  // In graphics modes a BIOS has no attribute to give.
  return IsGraphicsMode() ? 0 : text_[cursor_row_ * text_columns_ + cursor_col_].attribute;
}

void VirtualPc::DrawGlyphCell(uint8_t character, uint8_t colour) {
  // Codes 128 to 255 would come from the INT 1Fh table, which is empty here.
  const FontTable& font = Font();
  for (int row = 0; row < 8; ++row) {
    const uint8_t bits = character < 128 ? font[character * 8 + row] : 0;
    for (int column = 0; column < 8; ++column) {
      const int offset = (cursor_row_ * 8 + row) * kScreenWidth + cursor_col_ * 8 + column;
      video_memory_[offset] = (bits >> (7 - column)) & 1 ? colour : 0;
    }
  }
}

void VirtualPc::BiosWriteCharacter(uint8_t character, uint8_t attribute) {
  DeliverPostedInput();
  if (IsGraphicsMode()) {
    DrawGlyphCell(character, attribute);
  } else {
    text_[cursor_row_ * text_columns_ + cursor_col_] = {character, attribute};
  }
}

void VirtualPc::AdvanceLine() {
  if (cursor_row_ < kTextRows - 1) {
    ++cursor_row_;
    return;
  }
  if (IsGraphicsMode()) {
    std::copy(video_memory_.begin() + 8 * kScreenWidth, video_memory_.begin() + kFrameBufferSize,
              video_memory_.begin());
    std::fill(video_memory_.begin() + kFrameBufferSize - 8 * kScreenWidth,
              video_memory_.begin() + kFrameBufferSize, 0);
  } else {
    // The new bottom row takes the attribute of the cell under the cursor.
    const uint8_t attribute = text_[cursor_row_ * text_columns_ + cursor_col_].attribute;
    std::copy(text_.begin() + text_columns_, text_.begin() + kTextRows * text_columns_,
              text_.begin());
    std::fill(text_.begin() + (kTextRows - 1) * text_columns_,
              text_.begin() + kTextRows * text_columns_, TextCell{' ', attribute});
  }
}

void VirtualPc::BiosTeletype(uint8_t character, uint8_t attribute) {
  DeliverPostedInput();
  if (hooks_.teletype) hooks_.teletype(character);
  switch (character) {
    case 0x07:  // bell: no sound here
      return;
    case 0x08:
      if (cursor_col_ > 0) --cursor_col_;
      return;
    case 0x0D:
      cursor_col_ = 0;
      return;
    case 0x0A:
      AdvanceLine();
      return;
    default:
      break;
  }
  if (IsGraphicsMode()) {
    DrawGlyphCell(character, attribute);
  } else {
    text_[cursor_row_ * text_columns_ + cursor_col_].character = character;
  }
  if (++cursor_col_ == Columns()) {
    cursor_col_ = 0;
    AdvanceLine();
  }
}

// BIOS keyboard and break hook.

bool VirtualPc::BiosPeekKeystroke(uint16_t* keystroke) {
  DeliverPostedInput();
  const std::optional<Keystroke> waiting = keyboard_.Peek();
  if (waiting) *keystroke = *waiting;
  return waiting.has_value();
}

uint16_t VirtualPc::BiosReadKeystroke() {
  DeliverPostedInput();
  std::optional<Keystroke> keystroke;
  while (!(keystroke = keyboard_.Take())) {
    if (options_.timing == Timing::kVirtual) {
      throw RunStopped("the program waits for a keystroke and none is coming");
    }
    if (options_.sleep_until) {
      // Look again at every retrace's time, as a keyboard interrupt would land.
      options_.sleep_until(std::chrono::steady_clock::now() +
                           std::chrono::nanoseconds(1'000'000'000 * RetraceTiming::kDotsPerFrame /
                                                    RetraceTiming::kDotClockHz));
    } else {
      std::unique_lock lock(posted_mutex_);
      posted_signal_.wait(lock, [this] { return posted_.load(); });
    }
    DeliverPostedInput();
  }
  if (!first_keystroke_read_) {
    first_keystroke_read_ = true;
    if (hooks_.keystroke_read) hooks_.keystroke_read();
  }
  return *keystroke;
}

void VirtualPc::HookBreakInterrupt(volatile uint8_t* flag) {
  DeliverPostedInput();
  break_flag_ = flag;
  if (!console_started_) {
    console_started_ = true;
    if (hooks_.console_started) hooks_.console_started();
  }
}

void VirtualPc::UnhookBreakInterrupt() {
  DeliverPostedInput();
  break_flag_ = nullptr;
}

std::vector<Keystroke> VirtualPc::KeyboardContents() const {
  return keyboard_.Contents();
}

// DOS clock and the run-time's random source.

DosTime VirtualPc::DosTimeOfDay() {
  DeliverPostedInput();
  const DosTime& start = options_.start_time;
  const int64_t start_centiseconds =
      ((start.hours * 60 + start.minutes) * 60 + start.seconds) * 100 + start.hundredths;
  const int64_t elapsed_centiseconds = Now() * 100 / RetraceTiming::kDotClockHz;
  const int64_t now = (start_centiseconds + elapsed_centiseconds) % (24 * 60 * 60 * 100);
  return {static_cast<uint8_t>(now / 360000), static_cast<uint8_t>(now / 6000 % 60),
          static_cast<uint8_t>(now / 100 % 60), static_cast<uint8_t>(now % 100)};
}

void VirtualPc::SeedRandomFromClock() {
  random_state_ = RandomSeedFromTime(DosTimeOfDay());
}

uint16_t VirtualPc::RandomBelow(uint16_t n) {
  DeliverPostedInput();
  uint16_t draw;
  if (options_.scripted_draws) {
    const std::vector<uint16_t>& script = *options_.scripted_draws;
    if (draws_.size() >= script.size())
      throw RunStopped("the program drew more numbers than scripted");
    draw = script[draws_.size()];
    if (draw >= n) {
      throw RunStopped("scripted draw " + std::to_string(draws_.size() + 1) + " is " +
                       std::to_string(draw) + ", not below " + std::to_string(n));
    }
  } else {
    draw = RandomBelowFromState(&random_state_, n);
  }
  draws_.push_back(draw);
  return draw;
}

ScreenState VirtualPc::Screen() const {
  ScreenState screen;
  screen.video_mode = mode_;
  std::copy_n(video_memory_.begin(), kFrameBufferSize, screen.frame.begin());
  screen.dac = dac_;
  screen.text = text_;
  screen.text_columns = text_columns_;
  screen.cursor_row = cursor_row_;
  screen.cursor_col = cursor_col_;
  return screen;
}

}  // namespace morvik
