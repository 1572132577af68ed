// The machine interface's bus access on real DOS, inline: each is the one
// instruction the hardware needs, not a call, so that a palette pass costs
// little more than its port accesses and a pixel little more than its store.
// machine.h includes this header where MORVIK_BUS_ACCESS names it.
// Each access is one of real_mode.h's helpers, which the translator puts in
// place of the call: a far byte through ES, a port through DX.
#ifndef MORVIK_PLATFORMS_DOS_BUS_ACCESS_H
#define MORVIK_PLATFORMS_DOS_BUS_ACCESS_H

#include <stdint.h>

#include "platforms/dos/real_mode.h"

enum : uint16_t { kFrameBufferSegment = 0xA000, kFontSegment = 0xF000, kFontOffset = 0xFA6E };

#ifdef MORVIK_AT_FIRST_RETRACE
uint8_t InPort(uint16_t port);  // the test build's, in platform_dos.cpp
#endif

inline uint8_t ReadFrameBuffer(uint16_t offset) {
  return ReadFar(kFrameBufferSegment, offset);
}

inline void WriteFrameBuffer(uint16_t offset, uint8_t value) {
  WriteFar(kFrameBufferSegment, offset, value);
}

inline uint8_t ReadFontByte(uint16_t offset) {
  return ReadFar(kFontSegment, static_cast<uint16_t>(kFontOffset + offset));
}

#ifndef MORVIK_AT_FIRST_RETRACE
inline uint8_t InPort(uint16_t port) {
  return InByte(port);
}
#endif

inline void OutPort(uint16_t port, uint8_t value) {
  OutByte(port, value);
}

#endif
