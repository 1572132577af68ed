// The machine interface on real DOS: the bus access inline in bus_access.h,
// the BIOS and DOS through their interrupts. Compiled as 16-bit real-mode code.
#include "machine/platform.h"
#include "platforms/dos/real_mode.h"
#include "platforms/random_source.h"

extern "C" void DosBreakHandler();
extern "C" uint16_t break_flag_address;

namespace {

FarPointer saved_break_vector;
uint32_t random_state = 1;

}  // namespace

#ifdef MORVIK_BREAK_AT_RETRACE
// Test build: at the given retrace start, raise INT 1Bh as the keyboard's
// Ctrl-Break would (DOSBox never delivers it from the keyboard).
uint8_t InPort(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  static uint8_t last_status;
  static uint16_t retrace_starts;
  if (port == kInputStatusPort) {
    const bool started = (value & kVerticalRetraceBit) && !(last_status & kVerticalRetraceBit);
    last_status = value;
    if (started && ++retrace_starts == MORVIK_BREAK_AT_RETRACE) asm volatile("int $0x1B");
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
  uint32_t eax = 0x0100;
  bool none;
  asm volatile("pushl %%ebp\n\tint $0x16\n\tpopl %%ebp"
               : "+a"(eax), "=@ccz"(none)
               :
               : "ebx", "ecx", "edx", "esi", "edi", "memory");
  if (!none) *keystroke = static_cast<uint16_t>(eax);
  return !none;
}

uint16_t BiosReadKeystroke() {
  Registers registers{0x0000, 0, 0, 0};
  Interrupt<0x16>(registers);
  return static_cast<uint16_t>(registers.eax);
}

void HookBreakInterrupt(volatile uint8_t* flag) {
  break_flag_address = NearAddress(flag);
  saved_break_vector = InterruptVector(0x1B);
  Registers registers{0x251B, 0, 0, NearAddress(reinterpret_cast<const void*>(&DosBreakHandler))};
  Interrupt<0x21>(registers);  // DS:DX, and DS is our segment
}

void UnhookBreakInterrupt() {
  if (saved_break_vector.segment == 0 && saved_break_vector.offset == 0) return;  // never hooked
  asm volatile("pushw %%ds\n\tmovw %%cx, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(uint16_t{0x251B}), "c"(saved_break_vector.segment),
                 "d"(saved_break_vector.offset)
               : "cc", "memory");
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

// The compiler may call these for copies and clears; ES = DS throughout.
extern "C" void* memcpy(void* destination, const void* source, unsigned int count) {
  void* result = destination;
  asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
  return result;
}

extern "C" void* memset(void* destination, int value, unsigned int count) {
  void* result = destination;
  asm volatile("rep stosb" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
  return result;
}
