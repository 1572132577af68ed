// The machine as the advertisement sees it: the display adapter's memory and
// ports, the BIOS font, and the services of the BIOS, DOS and console layer.
// Nothing else of the host is reachable from the system code. Each platform
// (platforms/virtual, platforms/dos) supplies the bus access, SetVideoMode
// and the random source, and beneath the console layer the calls of
// platform.h; WaitVerticalRetrace (vga.cpp) and the console layer
// (console.cpp) are system code, the same on every platform.
#ifndef MORVIK_MACHINE_MACHINE_H
#define MORVIK_MACHINE_MACHINE_H

#include <stdint.h>

#include "machine/display_text.h"

// Bus access. Frame-buffer offsets are 16-bit; the font table holds 8 bytes
// per character code for codes 0 to 127, so font offsets run from 0 to 1023.
// A platform whose bus is a few instructions defines these inline in the
// header that MORVIK_BUS_ACCESS names (the DOS build does).
#ifdef MORVIK_BUS_ACCESS
#include MORVIK_BUS_ACCESS
#else
uint8_t ReadFrameBuffer(uint16_t offset);
void WriteFrameBuffer(uint16_t offset, uint8_t value);
uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);
uint8_t ReadFontByte(uint16_t offset);
#endif

// VGA and BIOS video services. WaitVerticalRetrace is plain port use.
void SetVideoMode(uint8_t mode);
void WaitVerticalRetrace();

// Console layer (console.cpp) and the run-time's random source (the platform).
void StartConsole();
bool KeystrokeWaiting();
uint8_t ReadKeystroke();
void WriteTextLine(DisplayText text);
[[noreturn]] void EndProgram(uint8_t exit_code);
void SeedRandomFromClock();
uint16_t RandomBelow(uint16_t n);

// Display adapter constants shared by the system code and the machines.
enum : uint16_t {
  kScreenWidth = 320,
  kScreenHeight = 200,
  kFrameBufferSize = 64000,
  kFontGlyphCount = 128,
  kDacWriteIndexPort = 0x3C8,
  kDacReadIndexPort = 0x3C7,
  kDacDataPort = 0x3C9,
  kInputStatusPort = 0x3DA,
};
enum : uint8_t {
  kVerticalRetraceBit = 0x08,
  kGraphicsMode = 0x13,
  kTextMode = 0x03,
};

#endif
