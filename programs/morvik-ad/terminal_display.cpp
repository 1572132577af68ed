// The advertisement in a terminal: truecolor half-block cells on the
// alternate screen, raw keyboard input. The only file that talks termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "programs/morvik-ad/displays.h"
#include "programs/morvik-ad/live_run.h"
#include "programs/morvik-ad/signals.h"
#include "programs/morvik-ad/terminal_codec.h"

namespace morvik {
namespace {

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Kept where a fatal-signal handler can reach them.
termios saved_termios;
std::atomic<bool> terminal_taken{false};

void WriteAll(const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, 100);
    } else {
      return;  // the terminal is gone
    }
  }
}

void RestoreTerminal() {
  if (!terminal_taken.exchange(false)) return;
  WriteAll(kLeaveScreen);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
}

void TakeTerminal() {
  termios raw = saved_termios;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
  terminal_taken = true;
  WriteAll(kEnterScreen);
}

// A crash must not leave the terminal raw: put it back (with async-signal-safe
// calls only), then die of the signal as before.
void RestoreOnFatalSignal(int signal) {
  if (terminal_taken.exchange(false)) {
    const ssize_t ignored = write(STDOUT_FILENO, kLeaveScreen, sizeof kLeaveScreen - 1);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  }
  raise(signal);  // the handler was reset to the default on entry
}

void InstallFatalSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RestoreOnFatalSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
    sigaction(signal, &action, nullptr);
}

void TerminalSize(int* columns, int* rows) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
}

// Events for the display loop, as single bytes on a pipe.
enum Event : char { kNewScreen = 's', kResized = 'r', kSuspend = 'z', kContinued = 'c' };

class EventPipe {
 public:
  EventPipe() {
    if (pipe(fds_) == 0) {
      fcntl(fds_[0], F_SETFL, O_NONBLOCK);
      fcntl(fds_[1], F_SETFL, O_NONBLOCK);  // never block the program on a full pipe
    }
  }
  ~EventPipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  void Send(Event event) {
    const ssize_t ignored = write(fds_[1], &event, 1);
    (void)ignored;
  }
  int read_fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

// The last picture for the main screen, with what the console wrote (the
// "^C") in its top-left corner, one line left below it for the prompt.
std::string FinalPicture(int columns, int rows, const ScreenState& screen,
                         const std::string& console_output) {
  TerminalFrameEncoder encoder;
  encoder.Resize(columns, std::max(1, rows - 1));
  std::string out = encoder.Encode(screen.frame, screen.dac);
  const TerminalLayout& layout = encoder.layout();
  std::string written;
  for (char c : console_output) {
    if (c >= 0x20 && c < 0x7F) written += c;
  }
  out += "\x1b[" + std::to_string(layout.top + 1) + ';' + std::to_string(layout.left + 1) + 'H' +
         written;
  out += "\x1b[" + std::to_string(layout.top + layout.cell_rows() + 1) + ";1H";
  return out;
}

}  // namespace

std::optional<int> RunTerminalDisplay(std::string* why_not) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *why_not = "standard input and output are not a terminal";
    return std::nullopt;
  }
  if (tcgetattr(STDIN_FILENO, &saved_termios) != 0) {
    *why_not = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return std::nullopt;
  }
  EventPipe events;
  LiveRun run([&] { events.Send(kNewScreen); });
  SignalWatcher watcher({SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT}, [&](int signal) {
    switch (signal) {
      case SIGWINCH:
        events.Send(kResized);
        break;
      case SIGTSTP:
        events.Send(kSuspend);
        break;
      case SIGCONT:
        events.Send(kContinued);
        break;
      default:
        run.CtrlBreak();
        break;  // SIGINT, SIGTERM, SIGHUP
    }
  });
  InstallFatalSignalHandlers();
  TakeTerminal();

  TerminalFrameEncoder encoder;
  int columns, rows;
  TerminalSize(&columns, &rows);
  encoder.Resize(columns, rows);
  TerminalKeyDecoder decoder;
  uint64_t generation = 0;
  bool input_open = true;
  run.Start();

  while (!run.ended()) {
    // A closed input is left out, or poll would report it for ever.
    pollfd fds[2] = {{input_open ? STDIN_FILENO : -1, POLLIN, 0}, {events.read_fd(), POLLIN, 0}};
    // A lone Esc is told from a sequence's start by a pause.
    const int timeout_ms = decoder.pending() ? 30 : -1;
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0) {
      for (Keystroke keystroke : decoder.Flush()) run.Type(keystroke);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char bytes[256];
      const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      if (n > 0) {
        for (Keystroke keystroke : decoder.Feed(std::string_view(bytes, n))) run.Type(keystroke);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_open = false;  // the terminal hung up: as Ctrl-Break
        run.CtrlBreak();
      }
    }
    bool redraw = false;
    if (fds[1].revents & POLLIN) {
      char received[64];
      ssize_t n;
      while ((n = read(events.read_fd(), received, sizeof received)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          switch (received[i]) {
            case kResized:
              TerminalSize(&columns, &rows);
              encoder.Resize(columns, rows);
              redraw = true;
              break;
            case kSuspend:
              // Stop the whole job, as the terminal's own suspend would;
              // SIGCONT brings the terminal back.
              RestoreTerminal();
              kill(0, SIGSTOP);
              break;
            case kContinued:
              if (!terminal_taken) TakeTerminal();
              encoder.Invalidate();
              redraw = true;
              break;
            default:
              break;
          }
        }
      }
    }
    std::optional<ScreenState> screen = run.NewScreen(&generation);
    if (!screen && redraw) screen = run.LatestScreen();
    if (screen && screen->video_mode == kGraphicsMode && !run.ended()) {
      const std::string& frame = encoder.Encode(screen->frame, screen->dac);
      if (!frame.empty()) {
        WriteAll(frame);
        tcdrain(STDOUT_FILENO);  // frames go no faster than the terminal takes them
        run.CountPresent(frame.size());
      }
    }
  }
  run.Finish("the terminal display stopped");
  const ScreenState screen = run.LatestScreen();
  RestoreTerminal();
  if (screen.video_mode == kGraphicsMode) {
    TerminalSize(&columns, &rows);
    WriteAll(FinalPicture(columns, rows, screen, run.console_output()));
  } else {
    WriteAll("\x1b[H\x1b[2J" + TextScreenForTerminal(screen));
  }
  if (!run.stop_reason().empty()) {
    std::fprintf(stderr, "morvik-ad: %s\n", run.stop_reason().c_str());
  }
  return run.exit_code();
}

}  // namespace morvik
