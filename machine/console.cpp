// The console layer: keyboard, text output and process end on top of the
// BIOS and DOS, with the Ctrl-Break handling of a DOS run-time. Shared by
// every platform.
#include "machine/platform.h"

namespace {

volatile uint8_t break_flag;
uint8_t held_back_scan_code;  // 0: nothing held back
uint8_t text_attribute;

enum : uint8_t {
  kCarriageReturn = 0x0D,
  kLineFeed = 0x0A,
  kBreakExitCode = 255,
};

void WriteCharacter(uint8_t character) {
  // Teletype alone would keep the cell's old attribute in text mode.
  if (character >= 0x20) BiosWriteCharacter(character, text_attribute);
  BiosTeletype(character, text_attribute);
}

void WriteLineBreak() {
  WriteCharacter(kCarriageReturn);
  WriteCharacter(kLineFeed);
}

// Ends the process. A pending break ends it as a break does: the keyboard
// emptied, ^C written, exit code 255; a break that comes while ^C is being
// written is acted on once more. A loop, not a call back into here: the
// 8086 code's stack figure is exact only for a program without recursion.
[[noreturn]] void CloseAndExit(uint8_t exit_code) {
  while (break_flag != 0) {
    break_flag = 0;
    uint16_t keystroke;
    while (BiosPeekKeystroke(&keystroke)) BiosReadKeystroke();
    WriteCharacter('^');
    WriteCharacter('C');
    WriteLineBreak();
    exit_code = kBreakExitCode;
  }
  UnhookBreakInterrupt();
  DosExit(exit_code);
}

void ActOnPendingBreak() {
  if (break_flag != 0) CloseAndExit(kBreakExitCode);
}

bool IsTextMode(uint8_t mode) {
  return mode <= 0x03 || mode == 0x07;
}

}  // namespace

void StartConsole() {
  break_flag = 0;
  held_back_scan_code = 0;
  if (!IsTextMode(BiosVideoMode())) SetVideoMode(kTextMode);
  text_attribute = BiosAttributeAtCursor() & 0x7F;
  HookBreakInterrupt(&break_flag);
}

bool KeystrokeWaiting() {
  uint16_t keystroke;
  return held_back_scan_code != 0 || BiosPeekKeystroke(&keystroke);
}

uint8_t ReadKeystroke() {
  uint8_t character;
  if (held_back_scan_code != 0) {
    character = held_back_scan_code;
    held_back_scan_code = 0;
  } else {
    const uint16_t keystroke = BiosReadKeystroke();
    character = static_cast<uint8_t>(keystroke);
    const uint8_t scan_code = static_cast<uint8_t>(keystroke >> 8);
    if (keystroke == 0) {
      character = 3;  // the break keystroke reads as Ctrl-C
    } else if (character == 0) {
      held_back_scan_code = scan_code;
    }
  }
  ActOnPendingBreak();
  return character;
}

void WriteTextLine(DisplayText text) {
  TextBuffer copy;
  CopyDisplayText(text, &copy);
  for (uint16_t i = 1; i <= copy.bytes[0]; ++i) WriteCharacter(copy.bytes[i]);
  WriteLineBreak();
  ActOnPendingBreak();
}

void EndProgram(uint8_t exit_code) {
  CloseAndExit(exit_code);
}
