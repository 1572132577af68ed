// DisplayText: a length-prefixed byte string. The handle points at the length
// byte, which is followed by that many 8-bit character codes. Operations that
// take a text copy it into a TextBuffer of their own before using it.
#ifndef MORVIK_MACHINE_DISPLAY_TEXT_H
#define MORVIK_MACHINE_DISPLAY_TEXT_H

#include <stdint.h>

struct DisplayText {
  const uint8_t* bytes;
};

// Length byte at [0], characters at [1] to [length].
struct TextBuffer {
  uint8_t bytes[256];
};

// The length-prefixed bytes of a string literal, made at compile time.
template <unsigned long kSize>
struct TextLiteral {
  static_assert(kSize <= 256, "a DisplayText holds at most 255 characters");
  uint8_t bytes[kSize];
};

template <unsigned long kSize>
constexpr TextLiteral<kSize> MakeTextLiteral(const char (&characters)[kSize]) {
  TextLiteral<kSize> text{};
  text.bytes[0] = static_cast<uint8_t>(kSize - 1);
  for (unsigned long i = 0; i + 1 < kSize; ++i)
    text.bytes[i + 1] = static_cast<uint8_t>(characters[i]);
  return text;
}

inline void CopyDisplayText(DisplayText text, TextBuffer* copy) {
  const uint8_t length = text.bytes[0];
  for (uint16_t i = 0; i <= length; ++i) copy->bytes[i] = text.bytes[i];
}

#endif
