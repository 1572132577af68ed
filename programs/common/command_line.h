// What the programs' command lines share.
#pragma once

#include <string>
#include <string_view>

namespace morvik {

// "PROGRAM VERSION": the project's one version, for --version.
std::string VersionLine(std::string_view program);

// Writes the answer to --help or --version on standard output and gives the
// exit status: 0, or 1 (with a line on standard error) when it cannot be
// written.
int PrintAnswer(std::string_view program, std::string_view text);

// Text from outside (an argument, an environment variable) as a message can
// show it: a control byte, a byte that is not part of well-formed UTF-8 and a
// backslash are written as \xHH or \\, so nothing reaches the terminal as a
// command, and text longer than kShownCharacters is cut, its length said.
std::string EscapeForMessage(std::string_view text);

constexpr size_t kShownCharacters = 100;

}  // namespace morvik
