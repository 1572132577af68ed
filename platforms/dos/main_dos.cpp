// The .COM's entry, called by start.S.
#include "driver/advertisement.h"
#include "machine/platform.h"
#include "platforms/dos/real_mode.h"

namespace {

const char kNoVgaMessage[] = "MORVIK needs a VGA or MCGA display.\r\n$";

// INT 10h 1A00h reads the display combination: AL = 1Ah where the BIOS knows
// the call, BL the active display. Without mode 13h and the DAC, the mode
// switch would leave the text screen silent (CGA, EGA), or the retrace wait
// would never end (Hercules, where port 3DAh reads FFh).
bool HasVgaOrMcga() {
  Registers registers{0x1A00, 0, 0, 0};
  Interrupt<0x10>(registers);
  const uint8_t active_display = static_cast<uint8_t>(registers.bx);
  return static_cast<uint8_t>(registers.ax) == 0x1A &&
         (active_display == 0x07 || active_display == 0x08 ||  // VGA, mono or colour
          active_display == 0x0B || active_display == 0x0C);   // MCGA, mono or colour
}

}  // namespace

extern "C" [[noreturn]] void ProgramMain() {
  if (!HasVgaOrMcga()) {
    Registers registers{0x0900, 0, 0, NearAddress(kNoVgaMessage)};
    Interrupt<0x21>(registers);
    DosExit(1);
  }
  RunAdvertisement();
}
