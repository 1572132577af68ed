// Real-mode helpers for the DOS build: software interrupts and far reads.
#ifndef MORVIK_MACHINE_DOS_REAL_MODE_H
#define MORVIK_MACHINE_DOS_REAL_MODE_H

#include <stdint.h>

struct Registers {
  uint32_t eax, ebx, ecx, edx;
};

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

struct FarPointer {
  uint16_t offset, segment;
};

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

inline uint16_t NearAddress(const volatile void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

#endif
