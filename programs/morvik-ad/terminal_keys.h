// Keys typed on a terminal in raw mode, as BIOS keystrokes: the tokens of
// terminal_input.h that are keys, one keystroke each (two for Esc before a
// byte that makes no Alt key). The break keystroke stands for Ctrl-Break,
// typed as Ctrl-\.
#pragma once

#include <vector>

#include "platforms/virtual/keyboard.h"
#include "programs/morvik-ad/terminal_input.h"

namespace morvik {

// Appends the keystrokes a token stands for: none for a reply, a character
// beyond ASCII or a sequence no PC key sends.
void AppendKeystrokes(const TerminalToken& token, std::vector<Keystroke>& keystrokes);

std::vector<Keystroke> KeystrokesFor(const std::vector<TerminalToken>& tokens);

}  // namespace morvik
