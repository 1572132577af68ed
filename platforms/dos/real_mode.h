// Real-mode helpers for the DOS build: software interrupts and far reads.
#ifndef MORVIK_MACHINE_DOS_REAL_MODE_H
#define MORVIK_MACHINE_DOS_REAL_MODE_H

#include <stdint.h>

struct Registers {
  uint16_t ax, bx, cx, dx;
};

struct FarPointer {
  uint16_t offset, segment;
};

// These are the module's imports, each of which the translator turns into
// a few 8086 instructions.
#include "platforms/dos/real_mode_8086.h"

inline uint16_t NearAddress(const volatile void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

#endif
