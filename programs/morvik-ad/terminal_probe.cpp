#include "programs/morvik-ad/terminal_probe.h"

#include <charconv>

namespace morvik {
namespace {

constexpr Rgb8 kTestColour = {0x12, 0x34, 0x56};

}  // namespace

namespace {

void AppendEntryQuery(std::string& request, int index) {
  request += kOsc;
  request += "4;";
  AppendDecimal(request, static_cast<uint32_t>(index));
  request += ";?";
  request += kStringEnd;
}

}  // namespace

std::string TerminalColourProbe::TestEntryRequest() {
  std::string request;
  AppendEntryQuery(request, kTestEntry);
  return request += kStatusRequest;
}

std::string TerminalColourProbe::TestRequest() {
  std::string request;
  PaletteSetter(request, PaletteBatching::kOneEntryEach).Set(kTestEntry, kTestColour);
  AppendEntryQuery(request, kTestEntry);
  request += "\x1b[>q";  // XTVERSION
  return request += kStatusRequest;
}

std::string TerminalColourProbe::EntriesRequest() {
  std::string request;
  // One query a sequence: some terminals answer only a batch's first.
  for (int index = 0; index < kTestEntry; ++index) AppendEntryQuery(request, index);
  return request += kStatusRequest;
}

void TerminalColourProbe::Take(const TerminalToken& reply) {
  switch (reply.kind) {
    case TerminalToken::Kind::kOsc:
      TakeEntryReply(reply.text);
      break;
    case TerminalToken::Kind::kDcs:
      if (reply.text.starts_with(">|")) version_ = reply.text.substr(2);
      break;
    case TerminalToken::Kind::kCsi:
      if (reply.byte == 'c' && reply.text.starts_with('?')) ++markers_;
      break;
    default:
      break;
  }
}

void TerminalColourProbe::TakeEntryReply(std::string_view body) {
  if (!body.starts_with("4;")) return;
  body.remove_prefix(2);
  int index = -1;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), index);
  if (result.ec != std::errc() || index < 0 || index > 255 || result.ptr == body.end() ||
      *result.ptr != ';')
    return;
  const std::string_view spec = body.substr(static_cast<size_t>(result.ptr - body.data()) + 1);
  if (!ParseColourSpec(spec)) return;
  // Each round asks for its own entries; the test's round for the test
  // entry's second colour.
  if (index == kTestEntry) {
    (markers_ == 0 ? saved_[index] : test_reply_) = spec;
  } else if (markers_ == 2) {
    saved_[index] = spec;
  }
}

bool TerminalColourProbe::PaletteAnswered() const {
  return ParseColourSpec(test_reply_) == kTestColour;
}

std::string TerminalColourProbe::UndoTest() const {
  if (!saved_[kTestEntry].empty()) {
    std::string out;
    PaletteSetter(out, PaletteBatching::kOneEntryEach).Set(kTestEntry, saved_[kTestEntry]);
    return out;
  }
  std::string out(kOsc);
  out += "104;" + std::to_string(kTestEntry);
  return out += kStringEnd;
}

std::string TerminalColourProbe::PaletteRestore(PaletteBatching batching) const {
  std::string out(kOsc);
  out += "104";
  out += kStringEnd;
  PaletteSetter setter(out, batching);
  for (int index = 0; index < 256; ++index) {
    if (!saved_[index].empty()) setter.Set(index, saved_[index]);
  }
  setter.Close();
  return out;
}

std::optional<TerminalColours> ForcedColours(std::string_view setting) {
  if (setting == "palette") return TerminalColours::kPalette;
  if (setting == "truecolor") return TerminalColours::kTruecolor;
  if (setting == "256") return TerminalColours::k256;
  return std::nullopt;
}

bool UrxvtTerminal(const TerminalTraits& traits) {
  return traits.term.starts_with("rxvt");
}

TerminalColours ChooseColours(const TerminalTraits& traits, const TerminalColourProbe& probe) {
  if (UrxvtTerminal(traits)) return TerminalColours::kTruecolor;
  // terminology squeezes truecolor into its own 256-colour cube: the same
  // look in a third of the bytes.
  if (probe.version().starts_with("terminology")) return TerminalColours::k256;
  if (probe.PaletteAnswered() || probe.version().starts_with("tmux "))
    return TerminalColours::kPalette;
  // GNU screen sets TERM itself, whatever it inherited (TERM_PROGRAM=tmux
  // when started from tmux); tmux with TERM=screen told its version above.
  if (traits.term.starts_with("screen")) return TerminalColours::k256;
  // Emacs' terminal too, which answers nothing.
  if ((traits.terminfo_colours == 8 || traits.terminfo_colours == 16) && !probe.TellsPalette())
    return TerminalColours::k16;
  if (traits.term_program == "tmux") return TerminalColours::kPalette;
  return TerminalColours::kTruecolor;
}

bool ShowsTruecolorBlack(const TerminalTraits& traits, const TerminalColourProbe& probe) {
  return !probe.version().starts_with("tmux ") && traits.term_program != "tmux" &&
         !traits.term.starts_with("tmux") && !traits.term.starts_with("screen");
}

PaletteBatching BatchingFor(const TerminalTraits& traits) {
  return traits.term == "st" || traits.term.starts_with("st-") ? PaletteBatching::kOneEntryEach
                                                               : PaletteBatching::kBatched;
}

}  // namespace morvik
