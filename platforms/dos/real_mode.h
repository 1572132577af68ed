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

// INT 21h 35h: an interrupt vector. It answers in ES:BX, and the compiled
// code relies on ES = DS, so ES is put back.
inline FarPointer InterruptVector(uint8_t vector) {
  FarPointer pointer;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%cx\n\tpopw %%es"
               : "=b"(pointer.offset), "=c"(pointer.segment)
               : "a"(static_cast<uint16_t>(0x3500 | vector))
               : "cc", "memory");
  return pointer;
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

// INT 21h 25h with DS:DX = the vector; DS is ours again afterwards.
inline void SetInterruptVector(uint8_t vector, FarPointer pointer) {
  asm volatile("pushw %%ds\n\tmovw %%cx, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<uint16_t>(0x2500 | vector)), "c"(pointer.segment),
                 "d"(pointer.offset)
               : "cc", "memory");
}

extern "C" void DosBreakHandler();
extern "C" void DosIgnoreBreak();
extern "C" uint16_t break_flag_address;  // 0 while INT 1Bh is not hooked

inline FarPointer saved_break_vector;

inline FarPointer CodeAddress(void (*routine)()) {
  uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return {static_cast<uint16_t>(reinterpret_cast<uintptr_t>(routine)), segment};
}

// Points INT 23h at an IRET first: with BREAK=ON, DOS looks for a typed
// Ctrl-C on its calls and would end the program through INT 23h, past the
// clean-up, though Ctrl-C is an ordinary key here. DOS restores INT 23h
// itself when the program ends. Then INT 1Bh at start.S's handler, which
// sets *flag.
inline void HookBreakAt(volatile uint8_t* flag) {
  SetInterruptVector(0x23, CodeAddress(&DosIgnoreBreak));
  saved_break_vector = InterruptVector(0x1B);
  break_flag_address = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(flag));
  SetInterruptVector(0x1B, CodeAddress(&DosBreakHandler));
}

inline void UnhookBreak() {
  if (break_flag_address == 0) return;
  SetInterruptVector(0x1B, saved_break_vector);
  break_flag_address = 0;
}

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
