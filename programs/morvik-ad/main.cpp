// morvik-ad: the advertisement, live, on the best display there is: a
// window when there is a graphical display, else the terminal.
// MORVIK_DISPLAY=window or MORVIK_DISPLAY=terminal chooses one.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "programs/common/command_line.h"
#include "programs/morvik-ad/displays.h"

namespace {

constexpr std::string_view kUsage =
    "usage: morvik-ad [--help | --version]\n"
    "\n"
    "Shows the MORVIK BBS advertisement until a key is pressed, then the credit\n"
    "line, and exits 0 (255 after Ctrl-Break). It shows it in a window when there\n"
    "is a graphical display (DISPLAY or WAYLAND_DISPLAY), else in the terminal;\n"
    "MORVIK_DISPLAY=window or MORVIK_DISPLAY=terminal chooses one.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  bool help = false, version = false;
  // Every argument is checked before any answer is printed, so --help followed by an unknown word
  // still exits 2. With both --help and --version, help wins.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else {
      std::fprintf(stderr, "morvik-ad: takes no arguments but --help and --version, not \"%s\"\n",
                   morvik::EscapeForMessage(argument).c_str());
      return 2;
    }
  }
  if (help) return morvik::PrintAnswer("morvik-ad", kUsage);
  // PrintAnswer writes its text as given, so the line end is added here; kUsage carries its own.
  if (version) return morvik::PrintAnswer("morvik-ad", morvik::VersionLine("morvik-ad") + "\n");
  const char* choice = std::getenv("MORVIK_DISPLAY");
  std::string why_window, why_terminal;
  // An empty MORVIK_DISPLAY counts as unset and leads to the automatic choice below.
  if (choice != nullptr && *choice != '\0') {
    const std::string display = choice;
    std::optional<int> status;
    if (display == "window") {
      status = morvik::RunWindowDisplay(&why_window);
    } else if (display == "terminal") {
      status = morvik::RunTerminalDisplay(&why_terminal);
    } else {
      std::fprintf(stderr, "morvik-ad: MORVIK_DISPLAY is \"%s\"; it can be window or terminal\n",
                   morvik::EscapeForMessage(display).c_str());
      return 2;
    }
    // A display that was asked for by name has no fallback: if it cannot start, its reason is
    // printed and the exit status is 1.
    if (status) return *status;
    std::fprintf(stderr, "morvik-ad: %s\n",
                 (display == "window" ? why_window : why_terminal).c_str());
    return 1;
  }
  // Any status, even a failing one, means the display has had its turn and ends the program. Only
  // an empty result moves on to the terminal: a Ctrl-Break while the window is still opening gives
  // 255, so no terminal display starts after it.
  if (std::optional<int> status = morvik::RunWindowDisplay(&why_window)) return *status;
  if (std::optional<int> status = morvik::RunTerminalDisplay(&why_terminal)) return *status;
  // Reached only when neither display could start, so both reasons are filled in.
  std::fprintf(stderr, "morvik-ad: %s, and %s\n", why_window.c_str(), why_terminal.c_str());
  return 1;
}
