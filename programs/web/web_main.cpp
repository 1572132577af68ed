// The advertisement in a web page: the virtual PC in real time on the page's
// only thread. Its waits sleep through Asyncify, which hands control back to
// the browser and resumes the program later, when the page (page.js) wakes
// it; the page draws the published screen on each animation frame and types
// the keys. The only file that talks to emscripten.
#include <emscripten.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/advertisement.h"
#include "platforms/virtual/run.h"
#include "platforms/virtual/usb_keyboard.h"
#include "platforms/virtual/virtual_pc.h"
#include "programs/common/command_line.h"
#include "programs/morvik-capture/run_arguments.h"
#include "programs/morvik-capture/screen_image.h"

// Throws a JavaScript exception (no C++ one) that carries the exit code past
// the program's frames to the page, which started the run (library.js).
extern "C" [[noreturn]] void morvik_end_process(int exit_code);
// Sleeps until the page wakes the program (library.js): once the time given
// has passed, or with until_shown, once the page may show the next screen.
extern "C" void morvik_sleep(int milliseconds, int until_shown);

namespace morvik {
namespace {

struct Page {
  std::optional<std::vector<uint16_t>> draws;
  std::optional<DosTime> time;
  bool vga_rate = false;  // #rate=vga: retraces by the clock alone
  std::string error;
  std::optional<VirtualPc> pc;  // the current run's machine
  // What the display shows: the screen at each retrace start and at the end.
  ScreenState screen;
  uint32_t retraces = 0;
  std::vector<uint16_t> draws_made;
  uint32_t generation = 0;
  std::string console_output;   // what the run wrote through the BIOS teletype
  IndexedImage image;           // the screen drawn, without the cursor
  std::vector<uint8_t> pixels;  // the screen drawn, RGBA, with the cursor in its phase
};

Page page;

void Publish(uint32_t retraces) {
  page.pc->CopyScreen(page.screen);  // the frame only when it changed
  page.retraces = retraces;
  page.draws_made = page.pc->draws();
  ++page.generation;
}

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  morvik_sleep(milliseconds > 0 ? static_cast<int>(milliseconds) : 0, 0);
}

void EndProcess(uint8_t exit_code) {
  Publish(page.pc->retraces());
  morvik_end_process(exit_code);
}

void PutPixel(size_t at, uint8_t index) {
  const Rgb8& colour = page.image.palette[index];
  uint8_t* pixel = &page.pixels[at * 4];
  pixel[0] = colour.red;
  pixel[1] = colour.green;
  pixel[2] = colour.blue;
  pixel[3] = 0xFF;
}

// The text-mode cursor is the two bottom lines of its cell, in the cell's
// colour. Draws them into the pixels as the cursor, or as the cell shows
// without it; gives the lines' first pixel.
constexpr int kCursorFirstLine = 6, kCursorLines = 2;
size_t PaintCursor(bool visible) {
  const ScreenState& screen = page.screen;
  const TextCell& cell = screen.text[screen.cursor_row * screen.text_columns + screen.cursor_col];
  const size_t width = static_cast<size_t>(page.image.width);
  const size_t first = static_cast<size_t>(screen.cursor_row * 8 + kCursorFirstLine) * width +
                       static_cast<size_t>(screen.cursor_col * 8);
  for (size_t y = 0; y < kCursorLines; ++y) {
    for (size_t x = 0; x < 8; ++x) {
      const size_t at = first + y * width + x;
      PutPixel(at, visible ? kTextColourToDac[cell.attribute & 0x0F] : page.image.indices[at]);
    }
  }
  return first;
}

}  // namespace
}  // namespace morvik

using morvik::page;

extern "C" {

// The page address's #draws=, #time= and #rate= as given, in UTF-8 (empty
// when not given; a NUL is part of the text): an error message, or an empty
// string when all are good.
EMSCRIPTEN_KEEPALIVE const char* MorvikSetArguments(const char* draws, int draws_size,
                                                    const char* time, int time_size,
                                                    const char* rate, int rate_size) {
  page.error.clear();
  page.draws.reset();
  page.time.reset();
  const std::string_view rate_given(rate, static_cast<size_t>(rate_size));
  if (rate_given != "" && rate_given != "display" && rate_given != "vga") {
    page.error = "#rate takes display or vga, not \"" + morvik::EscapeForMessage(rate_given) + "\"";
    return page.error.c_str();
  }
  page.vga_rate = rate_given == "vga";
  if (draws_size > 0) {
    page.draws = morvik::ParseDraws({draws, static_cast<size_t>(draws_size)}, "#draws", page.error);
    if (!page.draws) return page.error.c_str();
  }
  if (time_size > 0) {
    page.time = morvik::ParseTime({time, static_cast<size_t>(time_size)}, "#time", page.error);
    if (!page.time) return page.error.c_str();
  }
  return page.error.c_str();
}

// One run of the advertisement, from the start of the process to its end,
// which leaves through morvik_end_process.
EMSCRIPTEN_KEEPALIVE void MorvikRun() {
  morvik::VirtualPc::Options options;
  options.timing = morvik::Timing::kReal;
  options.start_time = page.time ? *page.time : morvik::HostTimeOfDay();
  options.scripted_draws = page.draws;
  options.sleep_until = morvik::SleepUntil;
  page.pc.reset();
  page.pc.emplace(options);
  page.console_output.clear();
  morvik::VirtualPc::Hooks hooks;
  // The Nth retrace start, as the program is about to see it. The program
  // goes on once the page may show the screen after it: by default when a
  // displayed frame has drawn this one, so that a frame never shows two steps.
  hooks.retrace_started = [](uint32_t retrace) {
    morvik::Publish(retrace);
    morvik_sleep(0, 1);
  };
  hooks.teletype = [](uint8_t character) { page.console_output += static_cast<char>(character); };
  page.pc->SetHooks(hooks);
  morvik::SetProcessEnd(morvik::EndProcess);
  morvik::Publish(0);
  morvik::RunOnVirtualPc(*page.pc, RunAdvertisement);
  morvik_end_process(1);  // a run that ends otherwise has been stopped
}

// The keystroke the BIOS stores for a key, or -1 for a key the program can
// never read (none stored, or one the BIOS keyboard functions skip, such as
// F11 and F12): the page leaves those to the browser.
EMSCRIPTEN_KEEPALIVE int MorvikKeystrokeForKey(int usage, int modifiers, int num_lock,
                                               int caps_lock) {
  const std::optional<morvik::Keystroke> keystroke =
      morvik::KeystrokeForUsbKey(static_cast<uint16_t>(usage), static_cast<uint8_t>(modifiers),
                                 {num_lock != 0, caps_lock != 0});
  return keystroke && !morvik::IsSkippedByTheBios(*keystroke) ? *keystroke : -1;
}

// Lands at the program's next machine access, as a keyboard interrupt would.
EMSCRIPTEN_KEEPALIVE void MorvikType(int keystroke) {
  if (page.pc) page.pc->PostKeystroke(static_cast<morvik::Keystroke>(keystroke));
}

// The published screen. None of these sleeps: the page calls them while the
// program sleeps.
EMSCRIPTEN_KEEPALIVE uint32_t MorvikGeneration() {
  return page.generation;
}
EMSCRIPTEN_KEEPALIVE int MorvikVideoMode() {
  return page.screen.video_mode;
}
EMSCRIPTEN_KEEPALIVE uint32_t MorvikRetraces() {
  return page.retraces;
}
EMSCRIPTEN_KEEPALIVE int MorvikDrawCount() {
  return static_cast<int>(page.draws_made.size());
}
EMSCRIPTEN_KEEPALIVE const uint16_t* MorvikDraws() {
  return page.draws_made.data();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* MorvikFrame() {
  return page.screen.frame.data();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* MorvikDac() {
  return &page.screen.dac[0].red;
}
// Character and attribute per cell, row by row.
EMSCRIPTEN_KEEPALIVE const uint8_t* MorvikText() {
  return &page.screen.text[0].character;
}
EMSCRIPTEN_KEEPALIVE int MorvikTextColumns() {
  return page.screen.text_columns;
}
EMSCRIPTEN_KEEPALIVE const char* MorvikConsoleOutput() {
  return page.console_output.c_str();
}
EMSCRIPTEN_KEEPALIVE int MorvikVgaRate() {
  return page.vga_rate ? 1 : 0;
}

// The published screen as a monitor shows it, RGBA, MorvikPixelsWidth() by
// 200 pixels; in text modes with the cursor when it is in its visible phase.
EMSCRIPTEN_KEEPALIVE const uint8_t* MorvikDraw(int cursor_visible) {
  page.image = morvik::RenderScreen(page.screen);
  page.pixels.resize(page.image.indices.size() * 4);
  for (size_t at = 0; at < page.image.indices.size(); ++at)
    morvik::PutPixel(at, page.image.indices[at]);
  if (page.screen.video_mode != kGraphicsMode && cursor_visible) morvik::PaintCursor(true);
  return page.pixels.data();
}
EMSCRIPTEN_KEEPALIVE int MorvikPixelsWidth() {
  return page.image.width;
}
// In a text mode, the cursor's phase changed and nothing else: only its
// lines drawn anew in the pixels MorvikDraw gave; the index of their first pixel.
EMSCRIPTEN_KEEPALIVE int MorvikDrawCursor(int cursor_visible) {
  return static_cast<int>(morvik::PaintCursor(cursor_visible != 0));
}

}  // extern "C"
