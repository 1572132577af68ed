// morvik-ad: the advertisement, live, on the best display there is: a
// window when there is a graphical display, else the terminal.
// MORVIK_DISPLAY=window or MORVIK_DISPLAY=terminal chooses one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/morvik-ad/displays.h"
#include "programs/morvik-ad/signals.h"

int main(int argc, char**) {
  morvik::BlockBreakSignals();  // they act as Ctrl-Break, through the display's watcher
  if (argc > 1) {
    std::fprintf(stderr, "morvik-ad: takes no arguments\n");
    return 2;
  }
  const char* choice = std::getenv("MORVIK_DISPLAY");
  std::string why_window, why_terminal;
  if (choice != nullptr && *choice != '\0') {
    const std::string display = choice;
    std::optional<int> status;
    if (display == "window") {
      status = morvik::RunWindowDisplay(&why_window);
    } else if (display == "terminal") {
      status = morvik::RunTerminalDisplay(&why_terminal);
    } else {
      std::fprintf(stderr, "morvik-ad: MORVIK_DISPLAY is \"%s\"; it can be window or terminal\n",
                   choice);
      return 2;
    }
    if (status) return *status;
    std::fprintf(stderr, "morvik-ad: %s\n",
                 (display == "window" ? why_window : why_terminal).c_str());
    return 1;
  }
  if (std::optional<int> status = morvik::RunWindowDisplay(&why_window)) return *status;
  if (std::optional<int> status = morvik::RunTerminalDisplay(&why_terminal)) return *status;
  std::fprintf(stderr, "morvik-ad: %s, and %s\n", why_window.c_str(), why_terminal.c_str());
  return 1;
}
