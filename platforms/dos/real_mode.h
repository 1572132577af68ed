// Real-mode helpers for the DOS build: software interrupts and far reads.
#ifndef MORVIK_MACHINE_DOS_REAL_MODE_H
#define MORVIK_MACHINE_DOS_REAL_MODE_H

#include <stdint.h>

struct Registers {
  uint32_t eax, ebx, ecx, edx;
};

struct FarPointer {
  uint16_t offset, segment;
};

#ifdef __wasm__
// The 8086 build: these are the module's imports, each of which the
// translator turns into a few 8086 instructions.
#include "platforms/dos/real_mode_8086.h"
#else

// BIOS and DOS services may change any general register; some BIOSes even
// change BP while scrolling. Gives the carry flag (set on a DOS error).
template <uint8_t kVector>
inline bool Interrupt(Registers& registers) {
  bool carry;
  asm volatile("pushl %%ebp\n\tint %[vector]\n\tpopl %%ebp"
               : "+a"(registers.eax), "+b"(registers.ebx), "+c"(registers.ecx), "+d"(registers.edx),
                 "=@ccc"(carry)
               : [vector] "i"(kVector)
               : "esi", "edi", "memory");
  return carry;
}

inline uint8_t ReadFar(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w[segment], %%fs\n\tmovb %%fs:(%k[offset]), %[value]"
               : [value] "=q"(value)
               : [segment] "r"(segment), [offset] "r"(static_cast<uint32_t>(offset)));
  return value;
}

// BIOS calls that answer in the zero flag (INT 16h 01h): gives that flag.
template <uint8_t kVector>
inline bool InterruptZeroFlag(Registers& registers) {
  bool zero;
  asm volatile("pushl %%ebp\n\tint %[vector]\n\tpopl %%ebp"
               : "+a"(registers.eax), "+b"(registers.ebx), "+c"(registers.ecx), "+d"(registers.edx),
                 "=@ccz"(zero)
               : [vector] "i"(kVector)
               : "esi", "edi", "memory");
  return zero;
}

inline void WriteFar(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile(
      "movw %w[segment], %%fs\n\tmovb %[value], %%fs:(%k[offset])"
      :
      : [segment] "r"(segment), [offset] "r"(static_cast<uint32_t>(offset)), [value] "q"(value)
      : "memory");
}

inline uint8_t InByte(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void OutByte(uint16_t port, uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

// The Ctrl-Break hook, start.S's (g++'s register convention, the flag's
// address in EAX): INT 1Bh pointed at a handler that sets *flag, its old
// vector kept, and put back. The start-up has pointed INT 23h at an IRET.
extern "C" void HookBreakAt(volatile uint8_t* flag);
extern "C" void UnhookBreak();

// Test builds: INT 1Bh as a BIOS's keyboard handler raises it, with DS = 0040h.
inline void RaiseBreakAsBios() {
  asm volatile("pushw %%ds\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%ds\n\tint $0x1B\n\tpopw %%ds"
               :
               :
               : "ax", "memory");
}

// The compiler's copies and clears; ES = DS throughout.
inline void CopyBytes(void* destination, const void* source, unsigned int count) {
  asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
}

inline void FillBytes(void* destination, int value, unsigned int count) {
  asm volatile("rep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
}

#endif

inline uint16_t NearAddress(const volatile void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

#endif
