/*
 * Checks what happens to a process hit by a fatal signal: the restore function runs once, then the
 * handler that was there before, and the signal still ends the process. EXPECT_EXIT runs each
 * scenario in a child process, whose handlers write words to standard error; the pattern over that
 * output checks their order and number.
 */
#include "programs/morvik-ad/signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace morvik {
namespace {

void Say(const char* text) {
  // write is async-signal-safe, which stdio is not, and Say runs inside signal handlers.
  const ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}
void Restore() {
  Say("restored;");
}
void PreviousHandler(int) {
  Say("previous;");
}

TEST(FatalSignalHandlers, RestoreThenCallTheHandlerBeforeThenEndByTheSignal) {
  for (int signal : {SIGUSR2, SIGALRM, SIGXCPU, SIGTRAP}) {
    EXPECT_EXIT(
        {
          std::signal(signal, PreviousHandler);
          InstallFatalSignalHandlers(Restore);
          raise(signal);
          Say("survived;");
        },
        ::testing::KilledBySignal(signal), "^restored;previous;$")
        << strsignal(signal);
  }
}

TEST(FatalSignalHandlers, RestoreOnlyOnceAndLeaveIgnoredSignalsIgnored) {
  // SIGPIPE, ignored before the install, must stay so; SIGPROF then shows that the handlers were
  // installed.
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_IGN);
        InstallFatalSignalHandlers(Restore);
        raise(SIGPIPE);
        Say("alive;");
        raise(SIGPROF);
      },
      ::testing::KilledBySignal(SIGPROF), "^alive;restored;$");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
volatile int deepest = 1 << 30;  // far beyond any stack

int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth >= deepest) return frame[0];
  // Adding to the result after the call keeps this from being a tail call, which could turn the
  // recursion into a loop that never fills the stack.
  return Recurse(depth + 1) + frame[0];
}

TEST(FatalSignalHandlers, RunOnTheAlternateStackWhenTheStackOverflowed) {
  EXPECT_EXIT(
      {
        InstallFatalSignalHandlers(Restore);
        Recurse(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "^restored;$");
}
#endif

}  // namespace
}  // namespace morvik
