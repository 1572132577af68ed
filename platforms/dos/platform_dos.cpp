// The machine interface on real DOS: the bus access inline in bus_access.h,
// the BIOS and DOS through their interrupts. Compiled as 16-bit real-mode code.
#include "machine/platform.h"
#include "platforms/dos/real_mode.h"
#include "platforms/random_source.h"

namespace {

uint32_t random_state = 1;

// INT 21h 33h: sets DOS's BREAK checking (0 off, 1 on), giving what it was.
uint8_t SwapBreakChecking(uint8_t state) {
  Registers previous{0x3300, 0, 0, 0};
  Interrupt<0x21>(previous);
  Registers next{0x3301, 0, 0, state};
  Interrupt<0x21>(next);
  return static_cast<uint8_t>(previous.dx);
}

}  // namespace

#ifdef MORVIK_AT_FIRST_RETRACE
// Each level adds after its own call, so no compiler turns it into a loop:
// deeper than any stack.
volatile uint16_t recursion_depth;
void RecurseWithoutEnd() {
  recursion_depth = static_cast<uint16_t>(recursion_depth + 1);
  if (recursion_depth != 0) RecurseWithoutEnd();
  recursion_depth = static_cast<uint16_t>(recursion_depth + 1);
}

[[noreturn]] void ReachUnreachable() {
  __builtin_trap();
}

// Divisions the compiler cannot see through, each of which traps: by a zero
// of 16 and of 32 bits, and the one quotient past 32 bits.
volatile uint16_t word_operand;
volatile uint32_t long_operand;
volatile int32_t signed_operand = -1;
volatile uint32_t quotient;
void DivideWordByZero() {
  quotient = 60000u / word_operand;
}
void DivideLongByZero() {
  quotient = 4000000000u / long_operand;
}
void DivideMinimumByMinusOne() {
  quotient = static_cast<uint32_t>(INT32_MIN / signed_operand);
}

// Test builds: at the first retrace start the program waits for, what a
// real PC may do then: a Ctrl-Break from the keyboard (which DOSBox never
// delivers), or one of the run-time's stops.
uint8_t InPort(uint16_t port) {
  const uint8_t value = InByte(port);
  static uint8_t last_status;
  static bool done;
  if (port == kInputStatusPort) {
    const bool started = (value & kVerticalRetraceBit) && !(last_status & kVerticalRetraceBit);
    last_status = value;
    if (started && !done) {
      done = true;
      MORVIK_AT_FIRST_RETRACE();
    }
  }
  return value;
}
#endif

void SetVideoMode(uint8_t mode) {
  Registers registers{mode, 0, 0, 0};  // AH = 00h
  Interrupt<0x10>(registers);
}

uint8_t BiosVideoMode() {
  Registers registers{0x0F00, 0, 0, 0};
  Interrupt<0x10>(registers);
  return static_cast<uint8_t>(registers.ax);
}

uint8_t BiosAttributeAtCursor() {
  Registers registers{0x0800, 0, 0, 0};  // page 0
  Interrupt<0x10>(registers);
  return static_cast<uint8_t>(registers.ax >> 8);
}

void BiosWriteCharacter(uint8_t character, uint8_t attribute) {
  Registers registers{static_cast<uint16_t>(0x0900u | character), attribute, 1, 0};
  Interrupt<0x10>(registers);
}

void BiosTeletype(uint8_t character, uint8_t attribute) {
  Registers registers{static_cast<uint16_t>(0x0E00u | character), attribute, 0, 0};
  Interrupt<0x10>(registers);
}

bool BiosPeekKeystroke(uint16_t* keystroke) {
  // INT 16h 01h answers in the zero flag: clear when a keystroke waits.
  Registers registers{0x0100, 0, 0, 0};
  const bool none = InterruptZeroFlag<0x16>(registers);
  if (!none) *keystroke = registers.ax;
  return !none;
}

uint16_t BiosReadKeystroke() {
  Registers registers{0x0000, 0, 0, 0};
  Interrupt<0x16>(registers);
  return registers.ax;
}

// The run-time keeps the old vector, so that its own stops can put it back.
void HookBreakInterrupt(volatile uint8_t* flag) {
  HookBreakAt(flag);
}

void UnhookBreakInterrupt() {
  UnhookBreak();
}

// With BREAK=ON, DOS would look for a typed Ctrl-C on this call and take it
// from the keyboard, where it is an ordinary key that ends the wait: so the
// checking is off for the call, and the user's setting back afterwards.
DosTime DosTimeOfDay() {
  const uint8_t break_checking = SwapBreakChecking(0);
  Registers registers{0x2C00, 0, 0, 0};
  Interrupt<0x21>(registers);
  SwapBreakChecking(break_checking);
  return {static_cast<uint8_t>(registers.cx >> 8), static_cast<uint8_t>(registers.cx),
          static_cast<uint8_t>(registers.dx >> 8), static_cast<uint8_t>(registers.dx)};
}

void DosExit(uint8_t exit_code) {
  Registers registers{static_cast<uint16_t>(0x4C00u | exit_code), 0, 0, 0};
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
