#include "programs/morvik-ad/terminal_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace morvik {
namespace {

// A pty in raw mode: the test types at its master, the reader reads its
// other end, as the display reads the terminal.
struct RawPty {
  RawPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios raw{};
    tcgetattr(terminal, &raw);
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);
  }
  ~RawPty() {
    close(terminal);
    close(master);
  }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd in{terminal, POLLIN, 0};
    ASSERT_EQ(poll(&in, 1, 5000), 1);
  }
  // What is left for the next reader (the shell).
  std::string Left() const {
    char bytes[256];
    const ssize_t n = read(terminal, bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : "";
  }
  int master = -1, terminal = -1;
};

// Answers read whole, keys a byte at a time: what was typed after the key
// that ends the wait stays in the terminal, with nothing to give back.
TEST(TerminalReader, ReadsNoFurtherThanTheKeyThatEndsTheWait) {
  RawPty pty;
  TerminalReader reader(pty.terminal);
  pty.Type("\x1b[?62;22c\x1b]4;1;rgb:cd/00/00\x1b\\");
  TerminalEvents events = reader.ReadAvailable(0);
  EXPECT_EQ(events.replies.size(), 2u);
  EXPECT_TRUE(events.keystrokes.empty());
  EXPECT_FALSE(reader.wait_ended());
  // Once an answer has come, the next as long is read in one go; the keys
  // behind it still one by one.
  pty.Type("\x1b[?62;22c\x1b[Aabcdef");
  events = reader.ReadAvailable(0);
  while (events.keystrokes.empty()) {
    const TerminalEvents more = reader.ReadAvailable(0);
    events.replies.insert(events.replies.end(), more.replies.begin(), more.replies.end());
    events.keystrokes = more.keystrokes;
  }
  EXPECT_EQ(events.replies.size(), 1u);
  EXPECT_EQ(events.keystrokes, std::vector<Keystroke>{0x4800});  // Up ends the wait
  EXPECT_TRUE(reader.wait_ended());
  EXPECT_EQ(pty.Left(), "abcdef");
}

// With an answer due, as long as the last, it is read whole at once; a key
// typed before it still comes first, ends the wait, and leaves the answer an
// answer, not a key for the shell.
TEST(TerminalReader, ReadsAnAnswerDueAtOnceAndAKeyBeforeItFirst) {
  RawPty pty;
  TerminalReader reader(pty.terminal);
  pty.Type("\x1b[?62;22c");
  EXPECT_EQ(reader.ReadAvailable(0).replies.size(), 1u);
  pty.Type("\x1b[?62;22c");
  EXPECT_EQ(reader.ReadAvailable(1).replies.size(), 1u);
  EXPECT_EQ(pty.Left(), "");
  pty.Type("a\x1b[?62;22c");
  TerminalEvents events = reader.ReadAvailable(1);
  EXPECT_EQ(events.keystrokes, std::vector<Keystroke>{0x1e61});
  EXPECT_TRUE(reader.wait_ended());
  for (int tries = 0; events.replies.empty() && tries < 100; ++tries) {
    pollfd in{pty.terminal, POLLIN, 0};
    poll(&in, 1, 50);
    events = reader.ReadAnswers(1);
  }
  EXPECT_EQ(events.replies.size(), 1u);
  EXPECT_TRUE(events.keystrokes.empty());
}

TEST(TerminalReader, TellsAHangUp) {
  RawPty pty;
  TerminalReader reader(pty.terminal);
  close(pty.master);
  pty.master = -1;
  EXPECT_TRUE(reader.ReadAvailable(0).hung_up);
}

}  // namespace
}  // namespace morvik
