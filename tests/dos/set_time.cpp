// SETTIME.COM, a test tool run in DOSBox-X just before MORVIK.COM:
// "SETTIME HHMMSSCC" sets the DOS time of day (INT 21h 2Dh) right after a
// BIOS timer tick, so that the program started next reads it within the same
// tick, and writes TIME.BIN with the time DOS then gives (INT 21h 2Ch: hours,
// minutes, seconds, hundredths), which DOS may have rounded to its ticks.
#include "tests/dos/dos_file.h"

namespace {

uint8_t record[4];
char file_name[] = "TIME.BIN";

}  // namespace

extern "C" [[noreturn]] void ProgramMain() {
  const volatile uint8_t* command_tail = reinterpret_cast<const volatile uint8_t*>(0x81);
  int at = 0;
  while (command_tail[at] == ' ') ++at;
  uint8_t fields[4];
  for (uint8_t& field : fields) {
    const uint8_t tens = static_cast<uint8_t>(command_tail[at] - '0');
    const uint8_t ones = static_cast<uint8_t>(command_tail[at + 1] - '0');
    if (tens > 9 || ones > 9) EndTool(2);
    field = static_cast<uint8_t>(tens * 10 + ones);
    at += 2;
  }
  // The BIOS tick count's low byte at 0040:006C: wait for it to change.
  const uint8_t tick = ReadFar(0x0040, 0x006C);
  while (ReadFar(0x0040, 0x006C) == tick) {
  }
  Registers set{0x2D00, 0, static_cast<uint16_t>(fields[0] << 8 | fields[1]),
                static_cast<uint16_t>(fields[2] << 8 | fields[3])};
  Interrupt<0x21>(set);
  if (static_cast<uint8_t>(set.ax) != 0) EndTool(2);  // DOS refused the time
  Registers get{0x2C00, 0, 0, 0};
  Interrupt<0x21>(get);
  record[0] = static_cast<uint8_t>(get.cx >> 8);
  record[1] = static_cast<uint8_t>(get.cx);
  record[2] = static_cast<uint8_t>(get.dx >> 8);
  record[3] = static_cast<uint8_t>(get.dx);

  WriteFileAndEnd(file_name, record, sizeof record);
}
