// CTRLC.COM, a test tool run in DOSBox-X just before MORVIK.COM: turns DOS's
// BREAK checking on (INT 21h 3301h), as BREAK=ON in CONFIG.SYS does, and
// types a Ctrl-C ahead into the BIOS keyboard buffer (INT 16h 05h), so that
// it is waiting when the program starts. Ends with errorlevel 0, or 1 when
// the buffer took no keystroke.
#include "tests/dos/dos_file.h"

extern "C" [[noreturn]] void ProgramMain() {
  Registers break_on{0x3301, 0, 0, 1};
  Interrupt<0x21>(break_on);
  Registers store{0x0500, 0, 0x2E03, 0};  // scan code 2Eh (C), character 03h
  Interrupt<0x16>(store);
  EndTool(static_cast<uint8_t>(store.eax) == 0 ? 0 : 1);
}
