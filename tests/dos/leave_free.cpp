// LEAVFREE.COM, a test tool: "LEAVFREE KKK" stays resident holding all of
// DOS's memory but KKK KB (decimal), so that the program started next gets
// that much. Ends with errorlevel 1 when the memory cannot be arranged, else
// stays resident with errorlevel 0.
#include "tests/dos/dos_file.h"

extern "C" [[noreturn]] void ProgramMain() {
  const volatile uint8_t* command_tail = reinterpret_cast<const volatile uint8_t*>(0x81);
  uint16_t kilobytes = 0;
  for (int at = 0; at < 8 && command_tail[at] != '\r'; ++at) {
    const uint8_t digit = static_cast<uint8_t>(command_tail[at] - '0');
    if (digit <= 9) kilobytes = static_cast<uint16_t>(kilobytes * 10 + digit);
  }
  // Keep the first 16 KB, which hold this program's code and memory (built
  // with its memory at 1000h). Its stack, near the top of the segment, lies
  // in the block taken below until it ends.
  constexpr uint16_t kResidentParagraphs = 1024;
  // INT 21h 4Ah takes the block's segment in ES, which still holds the PSP's
  // as DOS started the program: nothing here has touched ES.
  Registers shrink{0x4A00, kResidentParagraphs, 0, 0};
  if (Interrupt<0x21>(shrink)) EndTool(1);
  Registers largest{0x4800, 0xFFFF, 0, 0};
  Interrupt<0x21>(largest);  // fails, giving the largest free block in BX
  const uint16_t free_paragraphs = static_cast<uint16_t>(largest.ebx);
  const uint16_t keep_free = static_cast<uint16_t>(kilobytes * 64);
  // DOS's arena header of the block left free takes one paragraph.
  if (free_paragraphs <= keep_free + 1) EndTool(1);
  Registers take{0x4800, static_cast<uint16_t>(free_paragraphs - keep_free - 1), 0, 0};
  if (Interrupt<0x21>(take)) EndTool(1);
  Registers stay{0x3100, 0, 0, kResidentParagraphs};
  Interrupt<0x21>(stay);
  __builtin_unreachable();
}
