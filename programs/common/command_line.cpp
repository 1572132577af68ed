/*
 * Answers --help and --version and makes outside text fit for a message. PrintAnswer turns the
 * success of a write into an exit status. EscapeForMessage walks its input one UTF-8 character at
 * a time, and PrintableSequenceLength decides whether each is copied whole or has its first byte
 * written in hexadecimal.
 */
#include "programs/common/command_line.h"

#include <cstdint>
#include <cstdio>

namespace morvik {
namespace {

// The length of the well-formed UTF-8 sequence at the start of text that
// encodes a character other than a C1 control (U+0080 to U+009F, which some
// terminals obey), or 0.
size_t PrintableSequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  size_t length = 0;
  uint32_t code = 0, smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    // The least two-byte code taken is 0xA0, not 0x80, which shuts out the C1 controls: C2 9F
    // gives 0x9F and is refused, C2 A0 gives 0xA0 and passes.
    length = 2, code = lead & 0x1Fu, smallest = 0xA0;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // A code below smallest was written with more bytes than it needs: E0 80 AF gives 0x2F, under
  // 0x800, and is refused.
  return code >= smallest && code <= 0x10FFFF && !surrogate ? length : 0;
}

}  // namespace

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " MORVIK_VERSION;
}

int PrintAnswer(std::string_view program, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "%.*s: cannot write to standard output\n", static_cast<int>(program.size()),
               program.data());
  return 1;
}

std::string EscapeForMessage(std::string_view text) {
  std::string shown;
  size_t characters = 0, at = 0;
  for (; at < text.size() && characters < kShownCharacters; ++characters) {
    const size_t length = PrintableSequenceLength(text.substr(at));
    // Tested before length, because a backslash is printable too; doubled, it cannot be confused
    // with the start of an escape.
    if (text[at] == '\\') {
      shown += "\\\\";
    } else if (length > 0) {
      shown.append(text, at, length);
    } else {
      constexpr char kHexDigits[] = "0123456789abcdef";
      const auto byte = static_cast<uint8_t>(text[at]);
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 15];
    }
    at += length > 0 ? length : 1;
  }
  if (at < text.size()) shown += "... (" + std::to_string(text.size()) + " bytes in all)";
  return shown;
}

}  // namespace morvik
