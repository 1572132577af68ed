#include "programs/morvik-ad/terminal_tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace morvik {
namespace {

// A pty for the terminal: its far end the terminal, which has stopped
// reading; the near end opened as morvik-ad opens its own, through standard
// output.
TEST(TerminalTty, DropsWhatAStuckTerminalHasNotReadAndKeepsWhatWasTyped) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    GTEST_SKIP() << "no pty here";
  }
  const int near = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(near, 0);
  termios raw;
  ASSERT_EQ(tcgetattr(near, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(near, TCSANOW, &raw), 0);
  const char* term = std::getenv("TERM");
  const std::string saved_term = term != nullptr ? term : "";
  setenv("TERM", "xterm-256color", 1);
  const int saved_stdout = dup(STDOUT_FILENO);
  ASSERT_EQ(dup2(near, STDOUT_FILENO), STDOUT_FILENO);
  {
    TerminalTty tty;
    std::string why_not;
    const bool opened = tty.Open(&why_not);
    dup2(saved_stdout, STDOUT_FILENO);
    ASSERT_TRUE(opened) << why_not;
    // Frames pile up until the pty holds no more.
    const std::string frame(4096, 'x');
    while (write(tty.fd(), frame.data(), frame.size()) > 0) {
    }
    // Keys for the shell, typed meanwhile.
    ASSERT_EQ(write(terminal, "ls\r", 3), 3);

    tty.DropUnread();
    // Room again for the way out; the keys still there for the shell.
    EXPECT_GT(write(tty.fd(), "\x1b[?1049l", 8), 0);
    char typed[16];
    EXPECT_EQ(read(tty.fd(), typed, sizeof typed), 3);
  }
  close(saved_stdout);
  close(near);
  close(terminal);
  if (saved_term.empty()) {
    unsetenv("TERM");
  } else {
    setenv("TERM", saved_term.c_str(), 1);
  }
}

}  // namespace
}  // namespace morvik
