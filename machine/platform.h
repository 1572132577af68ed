// The BIOS and DOS calls the console layer (console.cpp) is built on. Each
// platform supplies them: the DOS platform by the interrupts named here, the
// virtual PC by its own BIOS. Only the console layer calls them.
#ifndef MORVIK_MACHINE_PLATFORM_H
#define MORVIK_MACHINE_PLATFORM_H

#include <stdint.h>

#include "machine/machine.h"

// INT 10h: 0Fh (current mode), 08h (attribute of the cell under the cursor),
// 09h (character and attribute at the cursor, cursor unmoved), 0Eh (teletype:
// write and advance, handling CR, LF, BS and BEL; in graphics modes the
// attribute is the glyph's colour).
uint8_t BiosVideoMode();
uint8_t BiosAttributeAtCursor();
void BiosWriteCharacter(uint8_t character, uint8_t attribute);
void BiosTeletype(uint8_t character, uint8_t attribute);

// INT 16h: 01h reports whether a keystroke waits and, if so, puts it in
// *keystroke without removing it; 00h waits for one and removes it. A
// keystroke is scan code * 256 + character.
bool BiosPeekKeystroke(uint16_t* keystroke);
uint16_t BiosReadKeystroke();

// INT 1Bh: the installed handler does nothing but set *flag to 1.
void HookBreakInterrupt(volatile uint8_t* flag);
void UnhookBreakInterrupt();

// INT 21h: 2Ch (time of day) and 4Ch (end the process).
struct DosTime {
  uint8_t hours, minutes, seconds, hundredths;
};
DosTime DosTimeOfDay();
[[noreturn]] void DosExit(uint8_t exit_code);

#endif
