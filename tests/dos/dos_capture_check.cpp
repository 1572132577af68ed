// Checks what MORVIK.COM left in DOSBox against the virtual PC.
//
//   dos_capture_check picture CAPTURE.png PROBE.BIN [break]
// A DOSBox screenshot (Ctrl+F5) while the palette cycles: the virtual PC's
// own picture. With "break", the picture also carries the "^C" of a
// Ctrl-Break in its top-left cells, and character row 1 (where DOSBox's
// pause prompt goes) is skipped.
//
//   dos_capture_check frame FRAME.rgb WIDTH HEIGHT [TIME.BIN]
// A DOSBox-X frame while the palette cycles: 8-bit RGB, each picture pixel
// drawn as a square. It must show, colour for colour, the picture the virtual
// PC draws for some draws with the palette after some number of passes. A
// pass outlasts the vertical blank, so the top of a frame may show it in
// progress: each pixel may have its entry's colour of that pass or the next.
// With TIME.BIN (from SETTIME.COM: the DOS time the program read), the
// background must be the one the virtual PC draws when seeded from that time.
//
//   dos_capture_check font PROBE.BIN
// The ROM font DOSPROBE.COM read at F000h:FA6Eh equals the virtual PC's.
//
//   dos_capture_check caret-c FRAME.rgb WIDTH HEIGHT
// A DOSBox-X frame after a Ctrl-Break: "^C" in the two top-left cells, its
// glyphs' pixels all in one colour, which most other pixels of the cells lack
// (the picture under them may have it here and there).
//
//   dos_capture_check ended AFTER.BIN BEFORE.BIN credit|break|stop
// The probes taken before and after the run: the INT 06h, 1Bh and 23h
// vectors and DOS's BREAK setting are as before; after "credit" the text screen holds
// the credit line on its top row in the attribute that was under the cursor,
// and the cursor starts the second row; after "break" the display is still in
// mode 13h; after "stop" (one of the run-time's stops) it is in mode 03h.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../png_reader.h"
#include "driver/advertisement.h"
#include "effects/background.h"
#include "effects/palette.h"
#include "effects/text_overlay.h"
#include "platforms/virtual/bios_font.h"
#include "platforms/virtual/run.h"

namespace morvik {
namespace {

using test_support::PngImage;

struct Box {
  int left, right, top, bottom;
};

std::vector<Box> TextBoxes() {
  std::vector<Box> boxes;
  for (const TextPlacement& placement : AdvertisementTexts) {
    const int width = 8 * placement.horizontal_scale * placement.text.bytes[0];
    boxes.push_back({placement.x, placement.x + width - 1, placement.y,
                     placement.y + 8 * placement.vertical_scale - 1});
  }
  return boxes;
}

bool InBoxes(const std::vector<Box>& boxes, int x, int y) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const Box& box) {
    return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
  });
}

struct Expected {
  std::vector<uint8_t> background, picture;
  std::vector<uint16_t> draws;
};

std::string DrawsText(const std::vector<uint16_t>& draws) {
  std::string text;
  for (uint16_t draw : draws) text += (text.empty() ? "" : ",") + std::to_string(draw);
  return text;
}

std::string TimeText(DosTime time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", time.hours, time.minutes, time.seconds,
                time.hundredths);
  return text;
}

// The six draws of one of the 256 backgrounds' codes: bit 0 horizontal k1,
// bit 1 k2, bits 2-3 variant, then the same for the vertical axis.
std::vector<uint16_t> DrawsOfCode(int code) {
  return {static_cast<uint16_t>(code & 1),      static_cast<uint16_t>(code >> 1 & 1),
          static_cast<uint16_t>(code >> 2 & 3), static_cast<uint16_t>(code >> 4 & 1),
          static_cast<uint16_t>(code >> 5 & 1), static_cast<uint16_t>(code >> 6 & 3)};
}

// The picture for the given draws, or with none for those the virtual PC
// makes itself, seeded from the DOS time start_time.
Expected DrawOnVirtualPc(const std::optional<std::vector<uint16_t>>& draws, bool with_break,
                         DosTime start_time = {}) {
  VirtualPc::Options options;
  options.start_mode = kGraphicsMode;
  options.scripted_draws = draws;
  options.start_time = start_time;
  VirtualPc pc(options);
  MachineBinding binding(pc);
  DrawInterferenceBackground();
  Expected expected;
  expected.background.assign(pc.video_memory().begin(),
                             pc.video_memory().begin() + kFrameBufferSize);
  for (const TextPlacement& placement : AdvertisementTexts) {
    DrawScaledText(placement.x, placement.y, placement.horizontal_scale, placement.vertical_scale,
                   placement.text);
  }
  if (with_break) {
    for (uint8_t character : {'^', 'C'}) {
      pc.BiosWriteCharacter(character, 0x07);
      pc.BiosTeletype(character, 0x07);
    }
  }
  expected.picture.assign(pc.video_memory().begin(), pc.video_memory().begin() + kFrameBufferSize);
  expected.draws = pc.draws();
  return expected;
}

// The colours shown after 1 to 255 cycling passes over the fresh gradient.
std::vector<MonitorPalette> CycledPalettes() {
  VirtualPc pc(VirtualPc::Options{});
  MachineBinding binding(pc);
  SetVideoMode(kGraphicsMode);
  BuildGradientPalette();
  std::vector<MonitorPalette> palettes;
  for (int passes = 1; passes <= 255; ++passes) {
    RotatePalette();
    palettes.push_back(MonitorColours(pc.dac()));
  }
  return palettes;
}

std::optional<int> PassesBehindPalette(const PngImage& capture) {
  if (capture.palette.size() < 256) return std::nullopt;
  const std::vector<MonitorPalette> palettes = CycledPalettes();
  for (size_t index = 0; index < palettes.size(); ++index) {
    bool same = true;
    for (int i = 0; same && i < 256; ++i) {
      const Rgb8 shown = palettes[index][i];
      same = capture.palette[i] == std::array<uint8_t, 3>{shown.red, shown.green, shown.blue};
    }
    if (same) return static_cast<int>(index) + 1;
  }
  return std::nullopt;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "dos_capture_check: %s\n", message.c_str());
  return 1;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// DOSPROBE.COM's record: mode, cursor row and column, the INT 06h, 1Bh and
// 23h vectors, the BREAK setting, then the text screen and the font.
constexpr const char* kProbeVectors[] = {"INT 06h", "INT 1Bh", "INT 23h"};
constexpr size_t kProbeBreak = 3 + 4 * std::size(kProbeVectors);
constexpr size_t kProbeHeader = kProbeBreak + 1;
constexpr size_t kProbeText = kProbeHeader, kProbeFont = kProbeHeader + 4000;

std::vector<uint8_t> ReadProbe(const std::string& path) {
  const std::vector<uint8_t> probe = ReadBytes(path);
  if (probe.size() != kProbeFont + 1024) throw std::runtime_error(path + " is no probe record");
  return probe;
}

int CheckFont(const std::string& probe_path) {
  const std::vector<uint8_t> probe = ReadProbe(probe_path);
  const FontTable& font = BiosFont();
  for (int code = 0; code < 128; ++code) {
    if (!std::equal(font.begin() + code * 8, font.begin() + code * 8 + 8,
                    probe.begin() + kProbeFont + code * 8)) {
      return Fail("the emulator's ROM glyph of code " + std::to_string(code) +
                  " differs from the virtual PC's");
    }
  }
  std::printf("ROM font: the 128 glyphs equal the virtual PC's\n");
  return 0;
}

enum class Ending { kCredit, kBreak, kStop };

int CheckEnded(const std::string& after_path, const std::string& before_path, Ending ending) {
  const std::vector<uint8_t> after = ReadProbe(after_path), before = ReadProbe(before_path);
  for (size_t k = 0; k < std::size(kProbeVectors); ++k) {
    const size_t at = 3 + 4 * k;
    if (!std::equal(after.begin() + at, after.begin() + at + 4, before.begin() + at)) {
      return Fail(std::string("the ") + kProbeVectors[k] + " vector was not restored");
    }
  }
  if (after[kProbeBreak] != before[kProbeBreak]) return Fail("DOS's BREAK setting changed");
  if (ending == Ending::kBreak) {
    if (after[0] != kGraphicsMode) return Fail("after a break the display left mode 13h");
    std::printf("break: mode 13h kept, INT 06h, 1Bh and 23h vectors and BREAK as before\n");
    return 0;
  }
  if (ending == Ending::kStop) {
    if (after[0] != kTextMode) return Fail("after a stop the display is not in mode 03h");
    std::printf("stop: mode 03h, INT 06h, 1Bh and 23h vectors and BREAK as before\n");
    return 0;
  }
  if (after[0] != kTextMode) return Fail("the display is not in mode 03h at the end");
  if (after[1] != 1 || after[2] != 0) {
    return Fail("the cursor is at row " + std::to_string(after[1]) + " column " +
                std::to_string(after[2]) + ", not at the start of the second row");
  }
  const uint8_t* before_text = &before[kProbeText];
  const uint8_t attribute = before_text[(before[1] * 80 + before[2]) * 2 + 1] & 0x7F;
  const uint8_t* text = &after[kProbeText];
  const char* const kCredit = "Made by KVD for Da:ruv";
  for (int column = 0; column < 80; ++column) {
    const uint8_t character = text[column * 2], cell_attribute = text[column * 2 + 1];
    const bool in_credit = column < 22;
    const uint8_t expected = in_credit ? static_cast<uint8_t>(kCredit[column]) : ' ';
    if (character != expected || (in_credit && cell_attribute != attribute)) {
      return Fail("the top row does not hold the credit line at column " + std::to_string(column));
    }
  }
  for (int cell = 80; cell < 2000; ++cell) {
    if (text[cell * 2] != ' ') return Fail("the text screen holds more than the credit line");
  }
  std::printf(
      "credit on the top row in attribute %02X, cursor at row 1 column 0, vectors and BREAK "
      "as before\n",
      attribute);
  return 0;
}

int CheckPicture(const std::string& capture_path, bool with_break) {
  const PngImage capture = test_support::ReadPng(capture_path);
  if (capture.width != kScreenWidth || capture.height != kScreenHeight || !capture.palettised) {
    return Fail("the capture is not a 320x200 palette image");
  }
  const std::vector<Box> boxes = TextBoxes();
  // Character row 1 holds DOSBox's pause prompt after a break; the "^C" cells
  // are no background.
  auto skipped = [&](int y) { return with_break && y >= 8 && y < 16; };
  auto background = [&](int x, int y) {
    return !skipped(y) && !InBoxes(boxes, x, y) && !(with_break && y < 8 && x < 16);
  };
  // The background: symmetric, and exactly one of the virtual PC's for some draws.
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const int mirror_x = kScreenWidth - 1 - x, mirror_y = kScreenHeight - 1 - y;
      const uint8_t here = capture.pixels[y * kScreenWidth + x];
      if (!background(x, y)) continue;
      if (background(mirror_x, y) && capture.pixels[y * kScreenWidth + mirror_x] != here) {
        return Fail("the background is not symmetric left to right at " + std::to_string(x) + "," +
                    std::to_string(y));
      }
      if (background(x, mirror_y) && capture.pixels[mirror_y * kScreenWidth + x] != here) {
        return Fail("the background is not symmetric top to bottom at " + std::to_string(x) + "," +
                    std::to_string(y));
      }
    }
  }
  std::optional<std::vector<uint16_t>> found;
  Expected expected;
  for (int code = 0; code < 256 && !found; ++code) {
    const std::vector<uint16_t> draws = DrawsOfCode(code);
    expected = DrawOnVirtualPc(draws, with_break);
    bool matches = true;
    for (int y = 0; y < kScreenHeight && matches; ++y) {
      for (int x = 0; x < kScreenWidth && matches; ++x) {
        if (background(x, y)) {
          matches =
              capture.pixels[y * kScreenWidth + x] == expected.background[y * kScreenWidth + x];
        }
      }
    }
    if (matches) found = draws;
  }
  if (!found) return Fail("the background outside the text boxes is none of the virtual PC's");
  // The text: exactly where and as the virtual PC draws it.
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const int offset = y * kScreenWidth + x;
      if (!skipped(y) && capture.pixels[offset] != expected.picture[offset]) {
        return Fail("pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                    std::to_string(capture.pixels[offset]) + ", the virtual PC draws " +
                    std::to_string(expected.picture[offset]));
      }
    }
  }
  const std::optional<int> passes = PassesBehindPalette(capture);
  if (!passes) return Fail("the palette is not the gradient after any number of cycling passes");
  std::printf("draws %u,%u,%u,%u,%u,%u; palette as after %d passes (mod 255); picture exact\n",
              (*found)[0], (*found)[1], (*found)[2], (*found)[3], (*found)[4], (*found)[5],
              *passes);
  return 0;
}

int CheckFrame(const std::string& frame_path, int width, int height,
               const std::optional<std::string>& time_path) {
  std::ifstream file(frame_path, std::ios::binary);
  const std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
  const int scale = width / kScreenWidth;
  if (scale < 1 || width != scale * kScreenWidth || height != scale * kScreenHeight ||
      rgb.size() != static_cast<size_t>(width) * height * 3) {
    return Fail("the frame is no scaled 320x200 picture");
  }
  std::vector<Rgb8> shown(kFrameBufferSize);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const size_t at = (static_cast<size_t>(y) * scale * width + x * scale) * 3;
      shown[y * kScreenWidth + x] = {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
  }
  // Each candidate: its draws, or none where the virtual PC seeds itself.
  std::vector<std::optional<std::vector<uint16_t>>> candidates;
  DosTime seed_time{};
  if (time_path) {
    const std::vector<uint8_t> time = ReadBytes(*time_path);
    if (time.size() != 4) throw std::runtime_error(*time_path + " is no DOS time");
    seed_time = {time[0], time[1], time[2], time[3]};
    candidates.push_back(std::nullopt);
  } else {
    for (int code = 0; code < 256; ++code) candidates.push_back(DrawsOfCode(code));
  }
  const std::vector<MonitorPalette> palettes = CycledPalettes();
  size_t best = 0;
  std::string best_case;
  for (const auto& candidate : candidates) {
    const Expected expected = DrawOnVirtualPc(candidate, false, seed_time);
    const std::vector<uint8_t>& picture = expected.picture;
    const std::vector<uint16_t>& draws = expected.draws;
    for (size_t index = 0; index < palettes.size(); ++index) {
      const MonitorPalette& before = palettes[index];
      const MonitorPalette& after = palettes[(index + 1) % palettes.size()];
      size_t offset = 0;
      while (offset < shown.size() && (before[picture[offset]] == shown[offset] ||
                                       after[picture[offset]] == shown[offset])) {
        ++offset;
      }
      if (offset > best) {
        best = offset;
        best_case = "draws " + DrawsText(draws) + " after " + std::to_string(index + 1) +
                    " passes first differs at " + std::to_string(offset % kScreenWidth) + "," +
                    std::to_string(offset / kScreenWidth);
      }
      if (offset == shown.size()) {
        std::printf(
            "draws %s%s; palette as after %zu passes (mod 255); picture exact\n",
            DrawsText(draws).c_str(),
            time_path ? (", the virtual PC's for the time " + TimeText(seed_time)).c_str() : "",
            index + 1);
        return 0;
      }
    }
  }
  return Fail(
      "the frame is not the virtual PC's picture for " +
      (time_path ? "the draws of the time " + TimeText(seed_time) : std::string("any draws")) +
      " and any palette pass; closest: " + best_case);
}

int CheckCaretC(const std::string& frame_path, int width, int height) {
  std::ifstream file(frame_path, std::ios::binary);
  const std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
  const int scale = width / kScreenWidth;
  if (scale < 1 || rgb.size() != static_cast<size_t>(width) * height * 3) {
    return Fail("the frame is no scaled 320x200 picture");
  }
  const FontTable& font = BiosFont();
  std::optional<Rgb8> ink;
  int unset = 0, unset_in_ink = 0;
  for (int cell = 0; cell < 2; ++cell) {
    const uint8_t character = cell == 0 ? '^' : 'C';
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        const size_t at =
            (static_cast<size_t>(row) * scale * width + (cell * 8 + column) * scale) * 3;
        const Rgb8 shown = {rgb[at], rgb[at + 1], rgb[at + 2]};
        const bool set = font[character * 8 + row] & (0x80 >> column);
        if (set && !ink) ink = shown;
        if (set && !(shown == *ink)) return Fail("the ^C glyphs are not in one colour");
        if (!set) {
          ++unset;
          unset_in_ink += ink && shown == *ink;
        }
      }
    }
  }
  if (2 * unset_in_ink >= unset) return Fail("no ^C in the top-left cells");
  std::printf("^C in the top-left cells\n");
  return 0;
}

}  // namespace
}  // namespace morvik

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    if (arguments.size() >= 2 && arguments.size() <= 3 && arguments[0] == "picture" &&
        (arguments.size() == 2 || arguments[2] == "break")) {
      return morvik::CheckPicture(arguments[1], arguments.size() == 3);
    }
    if (arguments.size() >= 4 && arguments.size() <= 5 && arguments[0] == "frame") {
      return morvik::CheckFrame(
          arguments[1], std::stoi(arguments[2]), std::stoi(arguments[3]),
          arguments.size() == 5 ? std::optional<std::string>(arguments[4]) : std::nullopt);
    }
    if (arguments.size() == 2 && arguments[0] == "font") return morvik::CheckFont(arguments[1]);
    if (arguments.size() == 4 && arguments[0] == "caret-c") {
      return morvik::CheckCaretC(arguments[1], std::stoi(arguments[2]), std::stoi(arguments[3]));
    }
    if (arguments.size() == 4 && arguments[0] == "ended") {
      const std::string& how = arguments[3];
      using morvik::Ending;
      if (how == "credit") return morvik::CheckEnded(arguments[1], arguments[2], Ending::kCredit);
      if (how == "break") return morvik::CheckEnded(arguments[1], arguments[2], Ending::kBreak);
      if (how == "stop") return morvik::CheckEnded(arguments[1], arguments[2], Ending::kStop);
    }
  } catch (const std::exception& error) {
    return morvik::Fail(error.what());
  }
  std::fprintf(stderr,
               "usage: dos_capture_check picture CAPTURE.png [break]\n"
               "       dos_capture_check frame FRAME.rgb WIDTH HEIGHT [TIME.BIN]\n"
               "       dos_capture_check font PROBE.BIN\n"
               "       dos_capture_check caret-c FRAME.rgb WIDTH HEIGHT\n"
               "       dos_capture_check ended AFTER.BIN BEFORE.BIN credit|break|stop\n");
  return 2;
}
