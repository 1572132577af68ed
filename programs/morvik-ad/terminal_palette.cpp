#include "programs/morvik-ad/terminal_palette.h"

#include <charconv>

namespace morvik {

void AppendDecimal(std::string& out, uint32_t value) {
  char digits[10];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

namespace {

void AppendHex(std::string& out, uint8_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[value >> 4];
  out += kDigits[value & 0xF];
}

}  // namespace

void AppendColourSpec(std::string& out, const Rgb8& colour) {
  out += "rgb:";
  AppendHex(out, colour.red);
  out += '/';
  AppendHex(out, colour.green);
  out += '/';
  AppendHex(out, colour.blue);
}

std::optional<Rgb8> ParseColourSpec(std::string_view text) {
  if (!text.starts_with("rgb:")) return std::nullopt;
  text.remove_prefix(4);
  uint8_t components[3];
  for (int i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? text.find('/') : text.size();
    if (end == std::string_view::npos || end == 0 || end > 4) return std::nullopt;
    uint32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + end, value, 16);
    if (result.ptr != text.data() + end) return std::nullopt;
    const uint32_t most = (1u << (4 * end)) - 1;
    components[i] = static_cast<uint8_t>((value * 255 + most / 2) / most);
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  return Rgb8{components[0], components[1], components[2]};
}

void PaletteSetter::Begin(int index) {
  if (entries_ == kMostEntriesInABatch) Close();
  if (!open_) {
    out_ += kOsc;
    out_ += "4;";
  } else {
    out_ += ';';
  }
  open_ = true;
  ++entries_;
  AppendDecimal(out_, static_cast<uint32_t>(index));
  out_ += ';';
}

void PaletteSetter::End() {
  if (batching_ == PaletteBatching::kOneEntryEach) Close();
}

void PaletteSetter::Set(int index, const Rgb8& colour) {
  Begin(index);
  AppendColourSpec(out_, colour);
  End();
}

void PaletteSetter::Set(int index, std::string_view colour_spec) {
  Begin(index);
  out_ += colour_spec;
  End();
}

void PaletteSetter::Close() {
  if (open_) out_ += kStringEnd;
  open_ = false;
  entries_ = 0;
}

}  // namespace morvik
