// LEAVFREE.COM, a test tool that stays resident holding DOS's memory, so
// that the program started next gets a chosen amount:
//   LEAVFREE KKK    all of it but KKK KB (decimal), the environment's copy
//                   that DOS makes for the next program included
//   LEAVFREE PPPPP  (digits, then P) a block of exactly PPPPP paragraphs
//                   for the next program itself: its environment's copy
//                   goes to a 2 KB hole left in front, the first that fits
// Ends with errorlevel 1 when the memory cannot be arranged, else stays
// resident with errorlevel 0.
#include "tests/dos/dos_file.h"

namespace {

// INT 21h 4Ah on this program's own block: it takes the block's segment in
// ES, which holds the PSP's as DOS started the program (nothing here
// changes ES).
bool ResizeOwnBlock(uint16_t paragraphs) {
  Registers resize{0x4A00, paragraphs, 0, 0};
  return !Interrupt<0x21>(resize);
}

}  // namespace

extern "C" [[noreturn]] void ProgramMain() {
  const volatile uint8_t* command_tail = reinterpret_cast<const volatile uint8_t*>(0x81);
  uint16_t amount = 0;
  bool exact_paragraphs = false;
  for (int at = 0; at < 8 && command_tail[at] != '\r'; ++at) {
    const uint8_t digit = static_cast<uint8_t>(command_tail[at] - '0');
    if (digit <= 9) amount = static_cast<uint16_t>(amount * 10 + digit);
    if (command_tail[at] == 'P') exact_paragraphs = true;
  }
  // Keep the first 16 KB, which hold this program's code and memory (built
  // with its memory at 1000h), and for exact paragraphs 2 KB more for now:
  // given back at the end, it is the hole for the environment. Its stack,
  // near the top of the segment, lies in the block taken below until it
  // ends.
  constexpr uint16_t kResidentParagraphs = 1024, kEnvironmentHole = 128;
  if (!ResizeOwnBlock(kResidentParagraphs + (exact_paragraphs ? kEnvironmentHole : 0))) EndTool(1);
  Registers largest{0x4800, 0xFFFF, 0, 0};
  Interrupt<0x21>(largest);  // fails, giving the largest free block in BX
  const uint16_t free_paragraphs = static_cast<uint16_t>(largest.bx);
  const uint16_t keep_free = exact_paragraphs ? amount : static_cast<uint16_t>(amount * 64);
  // DOS's arena header of the block left free takes one paragraph.
  if (free_paragraphs <= keep_free + 1) EndTool(1);
  Registers take{0x4800, static_cast<uint16_t>(free_paragraphs - keep_free - 1), 0, 0};
  if (Interrupt<0x21>(take)) EndTool(1);
  if (exact_paragraphs && !ResizeOwnBlock(kResidentParagraphs)) EndTool(1);
  Registers stay{0x3100, 0, 0, kResidentParagraphs};
  Interrupt<0x21>(stay);
  __builtin_unreachable();
}
