// What the DOS test tools share: writing their record to a file and ending
// with an exit code that says whether it was written.
#ifndef MORVIK_TESTS_DOS_DOS_FILE_H
#define MORVIK_TESTS_DOS_DOS_FILE_H

#include "platforms/dos/real_mode.h"

[[noreturn]] inline void EndTool(uint8_t exit_code) {
  Registers end{static_cast<uint16_t>(0x4C00u | exit_code), 0, 0, 0};
  Interrupt<0x21>(end);
  __builtin_unreachable();
}

// Creates (or empties) the file and writes the bytes: INT 21h 3Ch, 40h, 3Eh.
// Ends with errorlevel 0 when every byte was written, else 1.
[[noreturn]] inline void WriteFileAndEnd(const char* name, const volatile void* bytes,
                                         uint16_t size) {
  uint8_t exit_code = 1;
  Registers create{0x3C00, 0, 0, NearAddress(name)};
  if (!Interrupt<0x21>(create)) {
    const uint16_t handle = create.ax;
    Registers write{0x4000, handle, size, NearAddress(bytes)};
    const bool failed = Interrupt<0x21>(write) || write.ax != size;
    Registers close{0x3E00, handle, 0, 0};
    Interrupt<0x21>(close);
    exit_code = failed ? 1 : 0;
  }
  EndTool(exit_code);
}

#endif
