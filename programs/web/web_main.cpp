// The advertisement in a web page: the virtual PC in real time on the page's
// only thread. Its waits sleep through Asyncify, which hands control back to
// the browser and resumes the program later; the page (page.js) draws the
// published screen on each animation frame and types the keys. The only file
// that talks to emscripten.
#include <emscripten.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "driver/advertisement.h"
#include "platforms/virtual/run.h"
#include "platforms/virtual/usb_keyboard.h"
#include "platforms/virtual/virtual_pc.h"
#include "programs/morvik-capture/run_arguments.h"
#include "programs/morvik-capture/screen_image.h"

// Throws a JavaScript exception (no C++ one) that carries the exit code past
// the program's frames to the page, which started the run (library.js).
extern "C" [[noreturn]] void morvik_end_process(int exit_code);

namespace morvik {
namespace {

struct Page {
  std::optional<std::vector<uint16_t>> draws;
  std::optional<DosTime> time;
  std::string error;
  std::optional<VirtualPc> pc;  // the current run's machine
  // What the display shows: the screen at each retrace start and at the end.
  ScreenState screen;
  uint32_t retraces = 0;
  std::vector<uint16_t> draws_made;
  uint32_t generation = 0;
  std::vector<uint8_t> pixels;  // the screen drawn, RGBA
  int pixels_width = 0;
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
  emscripten_sleep(milliseconds > 0 ? static_cast<unsigned>(milliseconds) : 0);
}

void EndProcess(uint8_t exit_code) {
  Publish(page.pc->retraces());
  morvik_end_process(exit_code);
}

// The text-mode cursor: the two bottom lines of its cell, in the cell's colour.
void DrawCursor(const ScreenState& screen, IndexedImage& image) {
  const TextCell& cell = screen.text[screen.cursor_row * screen.text_columns + screen.cursor_col];
  for (int y = 6; y < 8; ++y) {
    uint8_t* pixel = &image.indices[static_cast<size_t>(screen.cursor_row * 8 + y) * image.width +
                                    screen.cursor_col * 8];
    for (int x = 0; x < 8; ++x) pixel[x] = kTextColourToDac[cell.attribute & 0x0F];
  }
}

}  // namespace
}  // namespace morvik

using morvik::page;

extern "C" {

// The page address's #draws= and #time= as given, in UTF-8 (empty when not
// given; a NUL is part of the text): an error message, or an empty string
// when both are good.
EMSCRIPTEN_KEEPALIVE const char* MorvikSetArguments(const char* draws, int draws_size,
                                                    const char* time, int time_size) {
  page.error.clear();
  page.draws.reset();
  page.time.reset();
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
  morvik::VirtualPc::Hooks hooks;
  // The Nth retrace start, as the program is about to see it.
  hooks.retrace_started = [](uint32_t retrace) { morvik::Publish(retrace); };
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

// The published screen as a monitor shows it, RGBA, MorvikPixelsWidth() by
// 200 pixels; in text modes with the cursor when it is in its visible phase.
EMSCRIPTEN_KEEPALIVE const uint8_t* MorvikDraw(int cursor_visible) {
  const morvik::ScreenState& screen = page.screen;
  morvik::IndexedImage image = morvik::RenderScreen(screen);
  if (screen.video_mode != kGraphicsMode && cursor_visible) morvik::DrawCursor(screen, image);
  page.pixels.resize(image.indices.size() * 4);
  uint8_t* pixel = page.pixels.data();
  for (const uint8_t index : image.indices) {
    const morvik::Rgb8& colour = image.palette[index];
    *pixel++ = colour.red;
    *pixel++ = colour.green;
    *pixel++ = colour.blue;
    *pixel++ = 0xFF;
  }
  page.pixels_width = image.width;
  return page.pixels.data();
}
EMSCRIPTEN_KEEPALIVE int MorvikPixelsWidth() {
  return page.pixels_width;
}

}  // extern "C"
