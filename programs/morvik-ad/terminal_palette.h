// The terminal's palette entries through OSC 4: colours as the terminal
// writes them, and the one way entries are set, in batches or one a sequence.
// The frame encoder sets entries to follow the DAC; the colour probe puts the
// terminal's own back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platforms/virtual/vga_palettes.h"

namespace morvik {

// How a terminal takes palette changes: a batch of entries in one OSC 4, or
// (st) only one entry a sequence.
enum class PaletteBatching { kBatched, kOneEntryEach };
// alacritty ignores an OSC 4 of 8 entries or more, VTE any string beyond 4096
// bytes: 7 entries keep under both, whatever the colours' spelling.
constexpr int kMostEntriesInABatch = 7;

constexpr std::string_view kOsc = "\x1b]", kStringEnd = "\x1b\\";

void AppendDecimal(std::string& out, uint32_t value);
// "rgb:rr/gg/bb".
void AppendColourSpec(std::string& out, const Rgb8& colour);
// "rgb:R/G/B" with one to four hex digits a component, as 8-bit RGB.
std::optional<Rgb8> ParseColourSpec(std::string_view text);

// Appends the OSC 4 sequences that set entries, in the order given.
class PaletteSetter {
 public:
  PaletteSetter(std::string& out, PaletteBatching batching) : out_(out), batching_(batching) {}
  ~PaletteSetter() { Close(); }
  PaletteSetter(const PaletteSetter&) = delete;
  PaletteSetter& operator=(const PaletteSetter&) = delete;

  void Set(int index, const Rgb8& colour);
  // A colour as a terminal wrote it in a reply.
  void Set(int index, std::string_view colour_spec);
  // Ends the open batch; the destructor does it too.
  void Close();

 private:
  void Begin(int index);
  void End();

  std::string& out_;
  PaletteBatching batching_;
  bool open_ = false;
  int entries_ = 0;  // in the open batch
};

}  // namespace morvik
