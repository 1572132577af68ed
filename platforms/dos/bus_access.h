// The machine interface's bus access on real DOS, inline: each is the one
// instruction the hardware needs, not a call, so that a palette pass costs
// little more than its port accesses and a pixel little more than its store.
// machine.h includes this header where MORVIK_BUS_ACCESS names it.
//
// In the 386 build the frame buffer at A000h:0000 is reached through FS,
// which SetVideoMode loads (PointAtFrameBuffer) before any pixel is touched
// and which nothing else changes: the compiled code never uses FS, and the
// BIOS and DOS keep it. The font at F000h:FA6Eh, read once a glyph row, goes
// through GS. In the 8086 build, which has neither, each access is one of
// real_mode.h's helpers, which the translator puts in place of the call.
#ifndef MORVIK_PLATFORMS_DOS_BUS_ACCESS_H
#define MORVIK_PLATFORMS_DOS_BUS_ACCESS_H

#include <stdint.h>

#include "platforms/dos/real_mode.h"

enum : uint16_t { kFrameBufferSegment = 0xA000, kFontSegment = 0xF000, kFontOffset = 0xFA6E };

#ifdef MORVIK_AT_FIRST_RETRACE
uint8_t InPort(uint16_t port);  // the test build's, in platform_dos.cpp
#endif

#ifdef __wasm__
inline void PointAtFrameBuffer() {}

inline uint8_t ReadFrameBuffer(uint16_t offset) {
  return ReadFar(kFrameBufferSegment, offset);
}

inline void WriteFrameBuffer(uint16_t offset, uint8_t value) {
  WriteFar(kFrameBufferSegment, offset, value);
}

inline uint8_t ReadFontByte(uint16_t offset) {
  return ReadFar(kFontSegment, static_cast<uint16_t>(kFontOffset + offset));
}

#else

inline void PointAtFrameBuffer() {
  asm volatile("movw %w0, %%fs" : : "r"(uint16_t{kFrameBufferSegment}));
}

// A 16-bit offset addresses through BX, SI or DI, so no widening is needed.
inline uint8_t ReadFrameBuffer(uint16_t offset) {
  uint8_t value;
  asm volatile("movb %%fs:(%w1), %0" : "=q"(value) : "bSD"(offset));
  return value;
}

inline void WriteFrameBuffer(uint16_t offset, uint8_t value) {
  asm volatile("movb %1, %%fs:(%w0)" : : "bSD"(offset), "q"(value) : "memory");
}

inline uint8_t ReadFontByte(uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%gs\n\tmovb %%gs:(%k2), %0"
               : "=q"(value)
               : "r"(uint16_t{kFontSegment}), "r"(uint32_t{kFontOffset} + offset));
  return value;
}

#endif

#ifndef MORVIK_AT_FIRST_RETRACE
inline uint8_t InPort(uint16_t port) {
  return InByte(port);
}
#endif

inline void OutPort(uint16_t port, uint8_t value) {
  OutByte(port, value);
}

#endif
