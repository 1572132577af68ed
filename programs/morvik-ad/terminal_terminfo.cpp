#include "programs/morvik-ad/terminal_tty.h"

// After every other header: it defines macros by the names of capabilities.
#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstdlib>

namespace morvik {

int TerminfoColours() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return 0;
  int error = 0;
  // No output: only the entry is read.
  if (setupterm(term, -1, &error) != OK) return 0;
  const int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(cur_term);
  return std::max(0, colours);
}

}  // namespace morvik
