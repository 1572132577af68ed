// The terminal display's translations, free of any terminal I/O: the picture
// into half-block cells (truecolor, or 256-colour cells whose palette entries
// follow the DAC), the terminal's replies to a colour probe, and typed bytes
// into BIOS keystrokes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platforms/virtual/keyboard.h"
#include "platforms/virtual/vga_palettes.h"
#include "platforms/virtual/virtual_pc.h"

namespace morvik {

// Where the 4:3 picture goes on a terminal of columns x rows cells. Each cell
// shows two pixels, one above the other, so cells of about 1:2 give square
// pixels.
struct TerminalLayout {
  int left = 0, top = 0;            // first cell, 0-based
  int width = 0, pixel_height = 0;  // in cells across, in half-cells down
  int cell_rows() const { return (pixel_height + 1) / 2; }
};

TerminalLayout FitPicture(int columns, int rows);

// How cells get their colours. Truecolor: each half-cell the average colour
// of the pixels under it, sent with every cell. Palette: each half-cell one of
// the picture's palette indices, the terminal's 256 palette entries set to the
// DAC's, so that a palette step sends only the entries that changed.
enum class TerminalColours { kTruecolor, kPalette };

// How a terminal takes palette changes: a batch of entries in one OSC 4, or
// (st) only one entry a sequence.
enum class PaletteBatching { kBatched, kOneEntryEach };

class TerminalFrameEncoder {
 public:
  explicit TerminalFrameEncoder(TerminalColours colours = TerminalColours::kTruecolor,
                                PaletteBatching batching = PaletteBatching::kBatched)
      : colours_(colours), batching_(batching) {}
  void Resize(int columns, int rows);
  const TerminalLayout& layout() const { return layout_; }
  // Forget what the terminal shows (cells and palette): the next frame is
  // drawn whole.
  void Invalidate() {
    drawn_.clear();
    palette_sent_ = false;
  }

  // The bytes that bring the terminal from the last frame to this picture:
  // changed palette entries, changed cells with colours only where they
  // change, the cells in one synchronized update. Empty when nothing changed.
  // The text stays valid until the next call (its buffer is kept).
  const std::string& Encode(const std::array<uint8_t, kFrameBufferSize>& frame,
                            const DacTable& dac);

 private:
  // Truecolor: packed 0xRRGGBB; palette: the index. kNoColour: the half of an
  // odd last row, left to the terminal's background.
  static constexpr uint32_t kNoColour = 0xFFFFFFFF;
  struct Cell {
    uint32_t upper, lower;
    bool operator==(const Cell&) const = default;
  };

  void UpdateCells(const std::array<uint8_t, kFrameBufferSize>& frame,
                   const MonitorPalette& colours);
  void AppendPaletteChanges(const MonitorPalette& colours);
  void AppendCells(bool whole);

  TerminalColours colours_;
  PaletteBatching batching_;
  int columns_ = 0, rows_ = 0;
  TerminalLayout layout_;
  std::vector<Cell> drawn_;  // empty: the screen holds nothing of ours
  std::vector<Cell> cells_;  // this frame's
  // Palette mode: the frame the cells were picked from, and the entries the
  // terminal holds.
  std::array<uint8_t, kFrameBufferSize> picked_frame_{};
  bool cells_picked_ = false;
  MonitorPalette palette_{};
  bool palette_sent_ = false;
  std::string output_;
};

// Palette mode from one terminal's answers. The probe asks for all 256
// palette entries (to put them back at the end), sets one to a test colour and
// asks for it again, asks for the terminal's name and version (XTVERSION), and
// ends with a DA1 request, which every terminal answers, as the end marker.
class TerminalColourProbe {
 public:
  static std::string Request();
  // Takes bytes from the terminal; true once the end marker came. Bytes that
  // are no reply (keys typed meanwhile) are kept for the key decoder.
  bool Feed(std::string_view bytes);
  bool ended() const { return ended_; }
  // The terminal repaints from its palette: it gave the test colour back.
  bool PaletteAnswered() const;
  const std::string& version() const { return version_; }
  std::string TakeTypedBytes() { return std::move(typed_); }
  // Sets the test entry back, for when palette mode is not used.
  std::string UndoTest() const;
  // Puts every entry back: a reset (OSC 104) for those the terminal did not
  // tell, then the saved colours over it.
  std::string PaletteRestore(PaletteBatching batching) const;

  static constexpr int kTestEntry = 255;

 private:
  void TakeOscReply(std::string_view body);

  std::string pending_;
  std::array<std::string, 256> saved_;  // each colour as the terminal wrote it in its reply
  std::string test_reply_;
  int entry_replies_ = 0;
  std::string version_;
  std::string typed_;
  bool ended_ = false;
};

// The colour mode for a terminal: forced by MORVIK_TERMINAL_COLOURS
// ("palette" or "truecolor"), else palette mode where the probe shows it works
// or the terminal is tmux (which repaints but answers no palette query), never
// in urxvt (whose X server cannot keep up).
struct TerminalTraits {
  std::string term, term_program;
};
std::optional<TerminalColours> ForcedColours(std::string_view setting);
bool UrxvtTerminal(const TerminalTraits& traits);
TerminalColours ChooseColours(const TerminalTraits& traits, const TerminalColourProbe& probe);
PaletteBatching BatchingFor(const TerminalTraits& traits);

// What mode 03h shows, for a terminal cleared with its cursor at the top
// left: the text rows above the cursor, then the cursor's own row up to it.
std::string TextScreenForTerminal(const ScreenState& screen);

// Bytes typed on a terminal in raw mode, as BIOS keystrokes. The break
// keystroke stands for Ctrl-Break (typed as Ctrl-\).
class TerminalKeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an unfinished sequence may wait for its rest, from its first
  // byte: a lone Esc can only be told from a sequence's start by the pause.
  static constexpr std::chrono::milliseconds kSequenceWait{50};
  // No key's sequence, nor a reply a terminal might send late, is longer.
  // A longer one is dropped with the parameter bytes that follow it within
  // the wait, however the bytes arrive; the next other byte is a key.
  static constexpr size_t kLongestSequence = 64;

  std::vector<Keystroke> Feed(std::string_view bytes, Clock::time_point now);
  // Gives up an unfinished sequence whose time is over: a lone Esc is Esc; a
  // cut-off sequence is its Esc and then its bytes as they stand.
  std::vector<Keystroke> Expire(Clock::time_point now);
  // When Expire has something to do, if anything waits.
  std::optional<Clock::time_point> deadline() const;
  bool pending() const { return !pending_.empty(); }

 private:
  // Decodes a whole sequence at the front of pending_; false when more bytes
  // are needed.
  bool DecodeOne(std::vector<Keystroke>& keystrokes, bool at_end);
  void DecodeAll(std::vector<Keystroke>& keystrokes, bool at_end);

  std::string pending_;
  bool dropping_ = false;  // the rest of an overlong sequence
  Clock::time_point pending_since_;
};

}  // namespace morvik
