// DOSPROBE.COM, a test tool run in DOSBox before and after MORVIK.COM:
// "DOSPROBE X" writes X.BIN with what the program left behind: the video
// mode, the cursor row and column, the vectors the program's start-up and
// run touch (INT 06h, 1Bh and 23h: offset, segment, as the table holds
// them), DOS's BREAK setting (0 or 1), the 4,000 bytes of the text screen
// at B800h:0000, and the 1,024 bytes of the BIOS 8x8 font at F000h:FA6Eh.
#include "tests/dos/dos_file.h"

namespace {

constexpr uint8_t kVectors[] = {0x06, 0x1B, 0x23};
constexpr uint16_t kHeader = 3 + 4 * sizeof kVectors + 1;
uint8_t record[kHeader + 4000 + 1024];
char file_name[] = "?.BIN";

}  // namespace

extern "C" [[noreturn]] void ProgramMain() {
  const volatile uint8_t* command_tail = reinterpret_cast<const volatile uint8_t*>(0x81);
  for (int i = 0; i < 8 && command_tail[i] != '\r'; ++i) {
    if (command_tail[i] != ' ') {
      file_name[0] = static_cast<char>(command_tail[i]);
      break;
    }
  }
  Registers video{0x0F00, 0, 0, 0};
  Interrupt<0x10>(video);
  Registers cursor{0x0300, 0, 0, 0};
  Interrupt<0x10>(cursor);
  Registers break_state{0x3300, 0, 0, 0};
  Interrupt<0x21>(break_state);
  record[0] = static_cast<uint8_t>(video.ax);
  record[1] = static_cast<uint8_t>(cursor.dx >> 8);
  record[2] = static_cast<uint8_t>(cursor.dx);
  uint16_t at = 3;
  for (const uint8_t vector : kVectors) {
    for (uint16_t i = 0; i < 4; ++i)
      record[at++] = ReadFar(0, static_cast<uint16_t>(vector * 4 + i));
  }
  record[at] = static_cast<uint8_t>(break_state.dx);
  for (uint16_t i = 0; i < 4000; ++i) record[kHeader + i] = ReadFar(0xB800, i);
  for (uint16_t i = 0; i < 1024; ++i) record[kHeader + 4000 + i] = ReadFar(0xF000, 0xFA6E + i);

  WriteFileAndEnd(file_name, record, sizeof record);
}
