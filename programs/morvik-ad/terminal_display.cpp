// The advertisement in a terminal: half-block cells on the alternate screen,
// raw keyboard input. The only file that talks termios.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/morvik-ad/displays.h"
#include "programs/morvik-ad/event_pipe.h"
#include "programs/morvik-ad/live_run.h"
#include "programs/morvik-ad/signals.h"
#include "programs/morvik-ad/terminal_frame.h"
#include "programs/morvik-ad/terminal_input.h"
#include "programs/morvik-ad/terminal_keys.h"
#include "programs/morvik-ad/terminal_probe.h"

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// First closes what a cut-off frame may have left open (a string, a
// synchronized update).
constexpr std::string_view kLeaveScreen = "\x1b\\\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";

// How long the way out may wait for a terminal that does not read.
constexpr milliseconds kLeaveWait{300};
// How long the colour probe waits for the terminal's answers.
constexpr milliseconds kProbeWait{500};

// What puts the terminal back, where a fatal signal's handler can reach it:
// it may use only these, with async-signal-safe calls.
struct Restoration {
  int fd = -1;
  termios settings{};
  char leave[16384];
  size_t leave_size = 0;
};
Restoration restoration;
std::atomic<bool> terminal_taken{false};

// Writes the way back; when the terminal does not take it (it stopped
// reading), drops what it has not read yet and tries once more. False when
// something had to be dropped.
bool WriteLeaveBytes(int fd, const char* bytes, size_t size) {
  if (write(fd, bytes, size) == static_cast<ssize_t>(size)) return true;
  tcflush(fd, TCOFLUSH);
  const ssize_t ignored = write(fd, bytes, size);
  (void)ignored;
  return false;
}

void RestoreFromSignal() {
  if (!terminal_taken.exchange(false)) return;
  WriteLeaveBytes(restoration.fd, restoration.leave, restoration.leave_size);
  tcsetattr(restoration.fd, TCSANOW, &restoration.settings);
}

// Writes bytes to a non-blocking fd, waiting for room at most `wait` in all.
bool WriteWithin(int fd, std::string_view bytes, milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;  // the terminal is gone
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd out{fd, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(left));
  }
  return true;
}

// The terminal the display was started on, through a file of its own (so
// nothing depends on standard input staying open, and non-blocking writes
// change nothing for the shell). Taken, it is raw, on the alternate screen,
// with the cursor hidden, maybe with its palette set; it is put back when
// this is destroyed.
class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    GiveBack();
    if (fd_ >= 0) close(fd_);
  }

  bool Open(std::string* why_not) {
    // Keys come from the terminal itself (as a pager reads them), so standard
    // input may be closed or elsewhere.
    if (!isatty(STDOUT_FILENO)) {
      *why_not = "standard input and output are not a terminal";
      return false;
    }
    const char* name = ttyname(STDOUT_FILENO);
    fd_ = open(name != nullptr ? name : "/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || tcgetattr(fd_, &saved_) != 0) {
      *why_not = std::string("cannot open the terminal: ") + std::strerror(errno);
      return false;
    }
    restoration.fd = fd_;
    restoration.settings = saved_;
    SetLeaveBytes("");
    return true;
  }

  int fd() const { return fd_; }

  // Raw mode, alternate screen, hidden cursor; again after any stop, for the
  // shell may have set its own modes meanwhile.
  void Take() {
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSANOW, &raw);
    terminal_taken = true;
    WriteWithin(fd_, kEnterScreen, kLeaveWait);
  }

  // Asks the terminal what it can do with its palette, keeping its colours
  // for the way back. Call once, taken. What input reads meanwhile that is
  // no reply goes to typed.
  TerminalColours ProbeColours(std::optional<TerminalColours> forced, TerminalInput& input,
                               std::vector<Keystroke>* typed) {
    if (forced == TerminalColours::kTruecolor) return *forced;
    const TerminalTraits traits{Environment("TERM"), Environment("TERM_PROGRAM")};
    if (!forced && UrxvtTerminal(traits)) return TerminalColours::kTruecolor;
    TerminalColourProbe probe;
    auto take = [&](const std::vector<TerminalToken>& tokens) {
      for (const TerminalToken& token : tokens) {
        if (IsReply(token)) {
          probe.Take(token);
        } else {
          AppendKeystrokes(token, *typed);
        }
      }
    };
    SetLeaveBytes(probe.UndoTest());  // the probe sets one entry
    const Clock::time_point deadline = Clock::now() + kProbeWait;
    WriteWithin(fd_, TerminalColourProbe::Request(), kProbeWait);
    while (!probe.ended()) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      // A lone Esc typed meanwhile must not swallow the replies after it.
      int timeout_ms = static_cast<int>(left);
      if (const std::optional<Clock::time_point> key_deadline = input.deadline()) {
        const auto key_left = std::chrono::ceil<milliseconds>(*key_deadline - Clock::now()).count();
        timeout_ms = static_cast<int>(std::clamp<int64_t>(key_left, 0, timeout_ms));
      }
      pollfd in{fd_, POLLIN, 0};
      const int ready = poll(&in, 1, timeout_ms);
      take(input.Expire(Clock::now()));
      if (ready == 0) continue;
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      char bytes[4096];
      const ssize_t n = read(fd_, bytes, sizeof bytes);
      if (n > 0) {
        take(input.Feed(std::string_view(bytes, static_cast<size_t>(n)), Clock::now()));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    }
    const TerminalColours colours = forced ? *forced : morvik::ChooseColours(traits, probe);
    batching_ = BatchingFor(traits);
    if (colours == TerminalColours::kPalette) {
      SetLeaveBytes(probe.PaletteRestore(batching_));
    } else {
      WriteWithin(fd_, probe.UndoTest(), kLeaveWait);
      SetLeaveBytes("");
    }
    return colours;
  }
  PaletteBatching batching() const { return batching_; }

  // Puts back the palette, the screen, the cursor and the modes, as far as
  // the terminal takes them. False when it did not read.
  bool GiveBack() {
    if (!terminal_taken.exchange(false)) return true;
    const std::string_view leave(restoration.leave, restoration.leave_size);
    const bool taken = WriteWithin(fd_, leave, kLeaveWait) ||
                       WriteLeaveBytes(fd_, restoration.leave, restoration.leave_size);
    tcsetattr(fd_, TCSANOW, &saved_);
    return taken;
  }

 private:
  static std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }

  void SetLeaveBytes(const std::string& palette_restore) {
    const bool taken = terminal_taken.exchange(false);
    std::string leave = palette_restore;
    leave += kLeaveScreen;
    leave.resize(std::min(leave.size(), sizeof restoration.leave));
    std::memcpy(restoration.leave, leave.data(), leave.size());
    restoration.leave_size = leave.size();
    terminal_taken = taken;
  }

  int fd_ = -1;
  termios saved_{};
  PaletteBatching batching_ = PaletteBatching::kBatched;
};

void TerminalSize(int fd, int* columns, int* rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
}

// Events for the display loop, as single bytes on a pipe.
enum Event : char { kNewScreen = 's', kResized = 'r', kSuspend = 'z', kContinued = 'c' };

// The last picture for the main screen, with what the console wrote (the
// "^C") in its top-left corner, one line left below it for the prompt. In
// truecolor: the palette is the terminal's own again by then.
std::string FinalPicture(int columns, int rows, const ScreenState& screen,
                         const std::string& console_output) {
  TerminalFrameEncoder encoder;
  encoder.Resize(columns, std::max(1, rows - 1));
  std::string out = encoder.Encode(screen.frame, MonitorColours(screen.dac));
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

// The display loop: keys in, screens out, events between. It never blocks on
// the terminal: a frame is written as the terminal takes it, and the next one
// is made only when it is out, so a terminal that stops reading holds up
// nothing else.
class TerminalLoop {
 public:
  TerminalLoop(Terminal& terminal, LiveRun& run, EventPipe& events, TerminalInput& input,
               TerminalColours colours)
      : terminal_(terminal),
        run_(run),
        events_(events),
        input_(input),
        encoder_(colours, terminal.batching()) {
    int columns, rows;
    TerminalSize(terminal_.fd(), &columns, &rows);
    encoder_.Resize(columns, rows);
  }

  void Run(const std::vector<Keystroke>& typed_before) {
    TypeKeys(typed_before);
    while (!run_.ended()) {
      Wait();
      TypeKeys(KeystrokesFor(input_.Expire(Clock::now())));
      HandleEvents();
      WriteQueued();
      PresentNewScreen();
    }
  }

 private:
  void TypeKeys(const std::vector<Keystroke>& keystrokes) {
    for (Keystroke keystroke : keystrokes) run_.PostKeystroke(keystroke);
  }

  void Wait() {
    short terminal_events = 0;
    if (input_open_) terminal_events |= POLLIN;
    if (!queued_.empty()) terminal_events |= POLLOUT;
    pollfd fds[2] = {{terminal_events != 0 ? terminal_.fd() : -1, terminal_events, 0},
                     {events_.read_fd(), POLLIN, 0}};
    int timeout_ms = -1;
    if (const std::optional<Clock::time_point> deadline = input_.deadline()) {
      const auto left = std::chrono::ceil<milliseconds>(*deadline - Clock::now()).count();
      timeout_ms = static_cast<int>(std::max<int64_t>(0, left));
    }
    if (poll(fds, 2, timeout_ms) <= 0) return;
    if (input_open_ && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadKeys();
  }

  void ReadKeys() {
    char bytes[256];
    const ssize_t n = read(terminal_.fd(), bytes, sizeof bytes);
    if (n > 0) {
      TypeKeys(KeystrokesFor(
          input_.Feed(std::string_view(bytes, static_cast<size_t>(n)), Clock::now())));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      input_open_ = false;  // the terminal hung up: as Ctrl-Break
      run_.PostCtrlBreak();
    }
  }

  void HandleEvents() {
    char received[64];
    ssize_t n;
    while ((n = read(events_.read_fd(), received, sizeof received)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        switch (received[i]) {
          case kResized: {
            int columns, rows;
            TerminalSize(terminal_.fd(), &columns, &rows);
            encoder_.Resize(columns, rows);
            redraw_ = true;
            break;
          }
          case kSuspend:
            // Stop the whole job, as the terminal's own suspend would;
            // SIGCONT brings the terminal back.
            queued_.clear();
            terminal_.GiveBack();
            kill(0, SIGSTOP);
            break;
          case kContinued:
            // Whatever stopped us, the shell has had the terminal since.
            queued_.clear();
            terminal_.Take();
            encoder_.Invalidate();
            redraw_ = true;
            break;
          default:
            break;
        }
      }
    }
  }

  void WriteQueued() {
    while (queued_from_ < queued_.size()) {
      const ssize_t n =
          write(terminal_.fd(), queued_.data() + queued_from_, queued_.size() - queued_from_);
      if (n > 0) {
        queued_from_ += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0 && errno != EAGAIN) queued_from_ = queued_.size();  // the terminal is gone
        break;
      }
    }
    if (queued_from_ == queued_.size()) {
      queued_.clear();
      queued_from_ = 0;
    }
  }

  void PresentNewScreen() {
    if (!queued_.empty() || run_.ended()) return;
    if (!run_.TakeNewScreen() && !redraw_) return;
    const LiveScreen& screen = run_.screen();
    if (screen.state.video_mode != kGraphicsMode) return;
    redraw_ = false;
    const std::string& frame = encoder_.Encode(screen.state.frame, screen.colours);
    if (frame.empty()) return;
    queued_ = frame;
    run_.CountPresent(frame.size());
    WriteQueued();
  }

  Terminal& terminal_;
  LiveRun& run_;
  EventPipe& events_;
  TerminalInput& input_;
  TerminalFrameEncoder encoder_;
  bool input_open_ = true;
  bool redraw_ = false;
  std::string queued_;  // a frame the terminal has not taken all of yet
  size_t queued_from_ = 0;
};

}  // namespace

std::optional<int> RunTerminalDisplay(std::string* why_not) {
  std::optional<TerminalColours> forced;
  if (const char* setting = std::getenv("MORVIK_TERMINAL_COLOURS");
      setting != nullptr && *setting != '\0') {
    forced = ForcedColours(setting);
    if (!forced) {
      *why_not = "MORVIK_TERMINAL_COLOURS must be palette or truecolor";
      return std::nullopt;
    }
  }
  Terminal terminal;
  if (!terminal.Open(why_not)) return std::nullopt;
  EventPipe events;
  LiveRun::Display display;
  display.on_change = [&] { events.Send(kNewScreen); };
  display.signals = {SIGWINCH, SIGTSTP, SIGCONT};
  display.on_signal = [&](int signal) {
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
        break;  // a break signal: LiveRun types Ctrl-Break
    }
  };
  LiveRun run(std::move(display));
  InstallFatalSignalHandlers(RestoreFromSignal);
  terminal.Take();
  TerminalInput input;
  std::vector<Keystroke> typed;
  const TerminalColours colours = terminal.ProbeColours(forced, input, &typed);
  TerminalLoop loop(terminal, run, events, input, colours);
  run.Start();
  loop.Run(typed);

  const LiveRunResult& result = run.Finish("the terminal display stopped");
  const ScreenState& screen = result.last_screen;
  if (terminal.GiveBack()) {
    int columns, rows;
    TerminalSize(terminal.fd(), &columns, &rows);
    WriteWithin(terminal.fd(),
                screen.video_mode == kGraphicsMode
                    ? FinalPicture(columns, rows, screen, result.console_output)
                    : "\x1b[H\x1b[2J" + TextScreenForTerminal(screen),
                kLeaveWait);
  }
  if (!result.stop_reason.empty()) {
    std::fprintf(stderr, "morvik-ad: %s\n", result.stop_reason.c_str());
  }
  return result.exit_code;
}

}  // namespace morvik
