// The real-mode helpers of real_mode.h for the 8086 build, which is compiled
// to WebAssembly and translated (tools/wasm8086). Each of these imports
// becomes a few 8086 instructions in place of the call; the module's memory
// is the .COM's own segment, so a pointer is a near address.
#ifndef MORVIK_MACHINE_DOS_REAL_MODE_8086_H
#define MORVIK_MACHINE_DOS_REAL_MODE_8086_H

#include <stdint.h>

extern "C" {
// INT vector (a constant) with AX, BX, CX, DX from the words of registers,
// the lowest first; gives them back as the interrupt left them. Passed and
// given as a value, so that they need not go through memory.
uint64_t SoftwareInterrupt(uint8_t vector, uint64_t registers);
// FLAGS as the latest SoftwareInterrupt left them, of those in functions
// that call this (the others keep no flags): read right after the interrupt.
// Pure: where nothing reads them, the call goes, and the flags are not kept.
[[gnu::pure]] uint16_t InterruptFlags();
uint8_t FarRead(uint16_t segment, uint16_t offset);
void FarWrite(uint16_t segment, uint16_t offset, uint8_t value);
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
// Points INT 1Bh at the run-time's handler, which sets the byte at flag
// (the run-time's start has pointed INT 23h at an IRET already). The
// run-time keeps the old INT 1Bh vector, so that its own stops can put it
// back too.
void HookBreakAt(volatile uint8_t* flag);
void UnhookBreak();
// Test builds: INT 1Bh as a BIOS's keyboard handler raises it, with DS = 0040h.
void RaiseBreakAsBios();
void RepMovsb(void* destination, const void* source, uint16_t count);
void RepStosb(void* destination, uint8_t value, uint16_t count);
}

enum : uint16_t { kCarryFlag = 0x0001, kZeroFlag = 0x0040 };

// The interrupt with the registers' words; gives FLAGS.
template <uint8_t kVector>
inline uint16_t InterruptWithFlags(Registers& registers) {
  const uint64_t given =
      SoftwareInterrupt(kVector, uint64_t{registers.ax} | uint64_t{registers.bx} << 16 |
                                     uint64_t{registers.cx} << 32 | uint64_t{registers.dx} << 48);
  registers = {static_cast<uint16_t>(given), static_cast<uint16_t>(given >> 16),
               static_cast<uint16_t>(given >> 32), static_cast<uint16_t>(given >> 48)};
  return InterruptFlags();
}

// Whether the interrupt set the carry (DOS's mark of a failed call).
template <uint8_t kVector>
inline bool Interrupt(Registers& registers) {
  return (InterruptWithFlags<kVector>(registers) & kCarryFlag) != 0;
}

template <uint8_t kVector>
inline bool InterruptZeroFlag(Registers& registers) {
  return (InterruptWithFlags<kVector>(registers) & kZeroFlag) != 0;
}

inline uint8_t ReadFar(uint16_t segment, uint16_t offset) {
  return FarRead(segment, offset);
}

inline void WriteFar(uint16_t segment, uint16_t offset, uint8_t value) {
  FarWrite(segment, offset, value);
}

inline uint8_t InByte(uint16_t port) {
  return PortIn(port);
}

inline void OutByte(uint16_t port, uint8_t value) {
  PortOut(port, value);
}

inline void CopyBytes(void* destination, const void* source, unsigned int count) {
  RepMovsb(destination, source, static_cast<uint16_t>(count));
}

inline void FillBytes(void* destination, int value, unsigned int count) {
  RepStosb(destination, static_cast<uint8_t>(value), static_cast<uint16_t>(count));
}

#endif
