// The machine interface on real DOS: the bus access inline in bus_access.h,
// the BIOS and DOS through their interrupts. Compiled as 16-bit real-mode code.
#include "machine/platform.h"
#include "platforms/dos/real_mode.h"
#include "platforms/random_source.h"

namespace {

FarPointer saved_break_vector;
uint32_t random_state = 1;

}  // namespace

#ifdef MORVIK_BREAK_AT_RETRACE
// Test build: at the given retrace start, raise INT 1Bh as the keyboard's
// Ctrl-Break would (DOSBox never delivers it from the keyboard).
uint8_t InPort(uint16_t port) {
  const uint8_t value = InByte(port);
  static uint8_t last_status;
  static uint16_t retrace_starts;
  if (port == kInputStatusPort) {
    const bool started = (value & kVerticalRetraceBit) && !(last_status & kVerticalRetraceBit);
    last_status = value;
    if (started && ++retrace_starts == MORVIK_BREAK_AT_RETRACE) {
      Registers registers{0, 0, 0, 0};
      Interrupt<0x1B>(registers);
    }
  }
  return value;
}
#endif

void SetVideoMode(uint8_t mode) {
  Registers registers{mode, 0, 0, 0};  // AH = 00h
  Interrupt<0x10>(registers);
  PointAtFrameBuffer();
}

uint8_t BiosVideoMode() {
  Registers registers{0x0F00, 0, 0, 0};
  Interrupt<0x10>(registers);
  return static_cast<uint8_t>(registers.eax);
}

uint8_t BiosAttributeAtCursor() {
  Registers registers{0x0800, 0, 0, 0};  // page 0
  Interrupt<0x10>(registers);
  return static_cast<uint8_t>(registers.eax >> 8);
}

void BiosWriteCharacter(uint8_t character, uint8_t attribute) {
  Registers registers{0x0900u | character, attribute, 1, 0};
  Interrupt<0x10>(registers);
}

void BiosTeletype(uint8_t character, uint8_t attribute) {
  Registers registers{0x0E00u | character, attribute, 0, 0};
  Interrupt<0x10>(registers);
}

bool BiosPeekKeystroke(uint16_t* keystroke) {
  // INT 16h 01h answers in the zero flag: clear when a keystroke waits.
  Registers registers{0x0100, 0, 0, 0};
  const bool none = InterruptZeroFlag<0x16>(registers);
  if (!none) *keystroke = static_cast<uint16_t>(registers.eax);
  return !none;
}

uint16_t BiosReadKeystroke() {
  Registers registers{0x0000, 0, 0, 0};
  Interrupt<0x16>(registers);
  return static_cast<uint16_t>(registers.eax);
}

void HookBreakInterrupt(volatile uint8_t* flag) {
  saved_break_vector = InterruptVector(0x1B);
  PointBreakInterruptAt(flag);
}

void UnhookBreakInterrupt() {
  if (saved_break_vector.segment == 0 && saved_break_vector.offset == 0) return;  // never hooked
  SetInterruptVector(0x1B, saved_break_vector);
  saved_break_vector = {0, 0};
}

DosTime DosTimeOfDay() {
  Registers registers{0x2C00, 0, 0, 0};
  Interrupt<0x21>(registers);
  return {static_cast<uint8_t>(registers.ecx >> 8), static_cast<uint8_t>(registers.ecx),
          static_cast<uint8_t>(registers.edx >> 8), static_cast<uint8_t>(registers.edx)};
}

void DosExit(uint8_t exit_code) {
  Registers registers{0x4C00u | exit_code, 0, 0, 0};
  Interrupt<0x21>(registers);
  __builtin_unreachable();
}

void SeedRandomFromClock() {
  random_state = RandomSeedFromTime(DosTimeOfDay());
}

uint16_t RandomBelow(uint16_t n) {
  return RandomBelowFromState(&random_state, n);
}

// The compiler may call these for copies and clears.
extern "C" void* memcpy(void* destination, const void* source, unsigned int count) {
  CopyBytes(destination, source, count);
  return destination;
}

extern "C" void* memset(void* destination, int value, unsigned int count) {
  FillBytes(destination, value, count);
  return destination;
}
