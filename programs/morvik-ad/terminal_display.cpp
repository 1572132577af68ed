// The advertisement in a terminal: half-block cells on the alternate screen,
// raw keyboard input. The only file that talks termios.
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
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
// CAN first: it cancels a sequence an abandoned frame left open (a string, a
// CSI), which a terminal would otherwise apply to the bytes that follow; then
// the synchronized update such a frame began is closed.
constexpr std::string_view kLeaveScreen = "\x18\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";
// Ends every frame: the terminal answers once it has taken the frame, and
// only then does the next one go out. DA1, which every terminal answers (st
// answers no status report).
constexpr std::string_view kStatusRequest = "\x1b[c";

// How long the way out may wait for a terminal that does not read.
constexpr milliseconds kLeaveWait{300};
// How long the colour probe waits for the terminal's answers.
constexpr milliseconds kProbeWait{500};
// Until a terminal has answered a status request once, the next frame goes
// out after this even without an answer: it may answer none.
constexpr milliseconds kUnansweredWait{1000};
// The way out waits this long at least, and at most the longer, for answers
// still on their way, twice as long as the slowest came.
constexpr milliseconds kAnswersWait{300}, kLongestAnswersWait{3000};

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

// poll()'s timeout until `wake`, rounded up; 0 once it has passed.
int MillisecondsUntil(Clock::time_point wake) {
  const auto left = std::chrono::ceil<milliseconds>(wake - Clock::now()).count();
  return static_cast<int>(std::max<int64_t>(0, left));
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

// The terminal's input, read one byte at a time: nothing beyond the keystroke
// that ends the wait leaves the terminal, so what is typed after it stays
// there for the shell. Replies go to on_reply, keystrokes to on_keystroke.
class InputReader {
 public:
  explicit InputReader(int fd) : fd_(fd) {}

  std::function<void(const TerminalToken&)> on_reply;
  std::function<void(Keystroke)> on_keystroke;

  // Reads what has come, up to a keystroke that ends the wait. False once the
  // terminal has hung up.
  bool ReadAvailable() {
    while (!wait_ended_) {
      char byte;
      const ByteRead read = ReadByte(&byte);
      if (read != ByteRead::kByte) return read == ByteRead::kNone;
      Take(input_.Feed(std::string_view(&byte, 1), Clock::now()));
    }
    return true;
  }
  void Expire() { Take(input_.Expire(Clock::now())); }
  std::optional<Clock::time_point> deadline() const { return input_.deadline(); }
  // A keystroke the program reads has come (or Ctrl-Break): read no further.
  bool wait_ended() const { return wait_ended_; }

  // At the end: reads the replies still expected until expecting() says
  // none is, or the deadline. Keys typed before them are read too, and given
  // back to the terminal's input (TIOCSTI, where the system allows it).
  void DrainReplies(const std::function<bool()>& expecting, Clock::time_point deadline) {
    std::string typed;
    auto take = [&](const std::vector<TerminalToken>& tokens) {
      for (const TerminalToken& token : tokens) {
        if (IsReply(token)) {
          on_reply(token);
        } else {
          typed += TokenBytes(token);
        }
      }
    };
    while (expecting() || input_.pending()) {
      const Clock::time_point now = Clock::now();
      take(input_.Expire(now));
      Clock::time_point wake = deadline;
      if (const std::optional<Clock::time_point> sequence_end = input_.deadline())
        wake = std::min(wake, *sequence_end);
      if (now >= deadline) break;
      pollfd in{fd_, POLLIN, 0};
      const int ready = poll(&in, 1, MillisecondsUntil(wake));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      char byte;
      const ByteRead read = ReadByte(&byte);
      if (read == ByteRead::kHungUp) break;
      if (read == ByteRead::kByte) take(input_.Feed(std::string_view(&byte, 1), Clock::now()));
    }
    for (char byte : typed) {
      if (ioctl(fd_, TIOCSTI, &byte) != 0) break;
    }
  }

 private:
  enum class ByteRead { kByte, kNone, kHungUp };
  // One byte, if one has come.
  ByteRead ReadByte(char* byte) {
    for (;;) {
      const ssize_t n = read(fd_, byte, 1);
      if (n == 1) return ByteRead::kByte;
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && errno == EAGAIN ? ByteRead::kNone : ByteRead::kHungUp;
    }
  }

  void Take(const std::vector<TerminalToken>& tokens) {
    for (const TerminalToken& token : tokens) {
      if (IsReply(token)) {
        on_reply(token);
        continue;
      }
      std::vector<Keystroke> keystrokes;
      AppendKeystrokes(token, keystrokes);
      for (Keystroke keystroke : keystrokes) {
        on_keystroke(keystroke);
        if (!IsSkippedByTheBios(keystroke)) wait_ended_ = true;
      }
    }
  }

  int fd_;
  TerminalInput input_;
  bool wait_ended_ = false;
};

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
      *why_not = "standard output is not a terminal";
      return false;
    }
    // A terminal that cannot place the cursor (Emacs' shell, some IDEs'
    // consoles) would show only the sequences.
    if (Environment("TERM") == "dumb") {
      *why_not = "the terminal (TERM=dumb) cannot place the cursor";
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
  // for the way back; waits for the answers at most kProbeWait, or until a
  // keystroke ends the wait. Call once, taken. Keystrokes read meanwhile go
  // to typed. Answers that come later still reach TakeReply.
  TerminalColours ProbeColours(std::optional<TerminalColours> forced, InputReader& reader,
                               std::vector<Keystroke>* typed) {
    const TerminalTraits traits{Environment("TERM"), Environment("TERM_PROGRAM")};
    batching_ = BatchingFor(traits);
    // Only palette mode needs what the probe finds out.
    if (forced && forced != TerminalColours::kPalette) return colours_ = *forced;
    if (!forced && UrxvtTerminal(traits)) return colours_ = TerminalColours::kTruecolor;
    reader.on_reply = [&](const TerminalToken& token) { probe_.Take(token); };
    reader.on_keystroke = [&](Keystroke keystroke) { typed->push_back(keystroke); };
    probed_ = true;
    const Clock::time_point deadline = Clock::now() + kProbeWait;
    WriteWithin(fd_, TerminalColourProbe::EntriesRequest(), kProbeWait);
    while (!probe_.ended() && !reader.wait_ended()) {
      if (probe_.entries_told() && !test_sent_) {
        test_sent_ = true;
        SetLeaveBytes(probe_.UndoTest());  // the test sets one entry
        WriteWithin(fd_, TerminalColourProbe::TestRequest(), kProbeWait);
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      // A lone Esc typed meanwhile must not swallow the replies after it.
      int timeout_ms = static_cast<int>(left);
      if (const std::optional<Clock::time_point> key_deadline = reader.deadline())
        timeout_ms = std::min(timeout_ms, MillisecondsUntil(*key_deadline));
      pollfd in{fd_, POLLIN, 0};
      const int ready = poll(&in, 1, timeout_ms);
      reader.Expire();
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (ready > 0 && !reader.ReadAvailable())) break;
    }
    colours_ = forced ? *forced : morvik::ChooseColours(traits, probe_);
    if (colours_ != TerminalColours::kPalette && test_sent_) {
      WriteWithin(fd_, probe_.UndoTest(), kLeaveWait);
    }
    UpdateLeaveBytes();
    return colours_;
  }
  PaletteBatching batching() const { return batching_; }
  // A round of the probe was sent and its end marker has not come back yet.
  bool ProbeAnswersDue() const {
    return probed_ && !(test_sent_ ? probe_.ended() : probe_.entries_told());
  }

  // A reply after the probe's wait: the colours it tells still count for the
  // way back.
  void TakeReply(const TerminalToken& reply) {
    if (!ProbeAnswersDue()) return;
    probe_.Take(reply);
    if (reply.kind == TerminalToken::Kind::kOsc) UpdateLeaveBytes();
  }

  // Puts back the palette, the screen, the cursor and the modes, as far as
  // the terminal takes them. False when it did not read.
  bool GiveBack() {
    const bool taken = LeaveScreen();
    RestoreSettings();
    return taken;
  }
  // The palette, the screen and the cursor only; raw mode stays, so that
  // answers still on their way are not echoed. False when it did not read.
  bool LeaveScreen() {
    if (!terminal_taken.exchange(false)) return true;
    left_screen_ = true;
    const std::string_view leave(restoration.leave, restoration.leave_size);
    return WriteWithin(fd_, leave, kLeaveWait) ||
           WriteLeaveBytes(fd_, restoration.leave, restoration.leave_size);
  }
  void RestoreSettings() {
    if (!left_screen_) return;
    left_screen_ = false;
    tcsetattr(fd_, TCSANOW, &saved_);
  }

 private:
  static std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }

  void UpdateLeaveBytes() {
    if (colours_ == TerminalColours::kPalette) {
      SetLeaveBytes(probe_.PaletteRestore(batching_));
    } else {
      SetLeaveBytes(test_sent_ ? probe_.UndoTest() : "");
    }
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
  TerminalColourProbe probe_;
  bool probed_ = false, test_sent_ = false;
  TerminalColours colours_ = TerminalColours::kTruecolor;
  PaletteBatching batching_ = PaletteBatching::kBatched;
  bool left_screen_ = false;
};

// The upper half-block as the user's locale writes it (UTF-8, or a code
// page's own such as KOI8-R's), or nothing where it has none: then the
// picture is spaces on their colours, and no byte the locale cannot show.
std::string LocaleHalfBlock() {
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) {
    // Not installed here (a locale from the other end of SSH): its name tells.
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') {
        name = value;
        break;
      }
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool utf8 =
        name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
    return utf8 ? std::string(kUtf8HalfBlock) : "";
  }
  const locale_t previous = uselocale(user);
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t size = std::wcrtomb(bytes, L'\u2580', &state);
  uselocale(previous);
  freelocale(user);
  return size == static_cast<size_t>(-1) ? "" : std::string(bytes, size);
}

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
                         const std::string& console_output, std::string_view half_block) {
  TerminalFrameEncoder encoder(TerminalColours::kTruecolor, PaletteBatching::kBatched, half_block);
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
// the terminal, and sends a frame only once the terminal has taken the last
// one (it answered the status request after it), so a slow terminal or link
// skips frames instead of falling behind, and one that stops reading holds up
// nothing else.
class TerminalLoop {
 public:
  TerminalLoop(Terminal& terminal, LiveRun& run, EventPipe& events, InputReader& reader,
               TerminalColours colours, std::string_view half_block)
      : terminal_(terminal),
        run_(run),
        events_(events),
        reader_(reader),
        encoder_(colours, terminal.batching(), half_block) {
    int columns, rows;
    TerminalSize(terminal_.fd(), &columns, &rows);
    encoder_.Resize(columns, rows);
    reader_.on_reply = [this](const TerminalToken& reply) { TakeReply(reply); };
    reader_.on_keystroke = [this](Keystroke keystroke) { run_.PostKeystroke(keystroke); };
  }

  void Run(const std::vector<Keystroke>& typed_before) {
    for (Keystroke keystroke : typed_before) run_.PostKeystroke(keystroke);
    while (!run_.ended()) {
      Wait();
      reader_.Expire();
      HandleEvents();
      WriteQueued();
      PresentNewScreen();
    }
    // The last frame whole if the terminal takes it; else cut, and cancelled
    // on the way out.
    if (!queued_.empty() &&
        WriteWithin(terminal_.fd(), std::string_view(queued_).substr(queued_from_), kLeaveWait)) {
      queued_.clear();
      ++unanswered_;
    }
  }

  // Reads the answers still on their way, so that none reaches the shell.
  void DrainReplies() {
    const milliseconds wait = std::clamp(std::chrono::ceil<milliseconds>(2 * slowest_answer_),
                                         kAnswersWait, kLongestAnswersWait);
    reader_.DrainReplies([this] { return unanswered_ > 0 || terminal_.ProbeAnswersDue(); },
                         Clock::now() + wait);
  }

 private:
  void TakeReply(const TerminalToken& reply) {
    // Terminals answer in order: the probe's own DA1 comes before any frame's.
    const bool attributes = reply.kind == TerminalToken::Kind::kCsi && reply.byte == 'c';
    if (!attributes || terminal_.ProbeAnswersDue()) {
      terminal_.TakeReply(reply);
      return;
    }
    if (unanswered_ == 0) return;
    answering_ = true;
    if (--unanswered_ == 0) slowest_answer_ = std::max(slowest_answer_, Clock::now() - sent_at_);
  }

  // Whether the last frame is out and the terminal has taken it.
  bool Ready(Clock::time_point now) const {
    return queued_.empty() &&
           (unanswered_ == 0 || (!answering_ && now - sent_at_ >= kUnansweredWait));
  }

  void Wait() {
    const bool reading = input_open_ && !reader_.wait_ended();
    short terminal_events = 0;
    if (reading) terminal_events |= POLLIN;
    if (!queued_.empty()) terminal_events |= POLLOUT;
    pollfd fds[2] = {{terminal_events != 0 ? terminal_.fd() : -1, terminal_events, 0},
                     {events_.read_fd(), POLLIN, 0}};
    std::optional<Clock::time_point> wake;
    if (reading) wake = reader_.deadline();
    if (queued_.empty() && unanswered_ > 0 && !answering_) {
      const Clock::time_point give_up = sent_at_ + kUnansweredWait;
      wake = wake ? std::min(*wake, give_up) : give_up;
    }
    if (poll(fds, 2, wake ? MillisecondsUntil(*wake) : -1) <= 0) return;
    if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !reader_.ReadAvailable()) {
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
            // SIGCONT brings the terminal back. The shell gets the terminal
            // with no answer of ours still to come.
            queued_.clear();
            queued_from_ = 0;
            DrainReplies();
            terminal_.GiveBack();
            kill(0, SIGSTOP);
            break;
          case kContinued:
            // Whatever stopped us, the shell has had the terminal since, and
            // may have read an answer.
            queued_.clear();
            queued_from_ = 0;
            unanswered_ = 0;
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
    if (!queued_.empty() && queued_from_ == queued_.size()) {
      queued_.clear();
      queued_from_ = 0;
      ++unanswered_;  // its status request is out
    }
  }

  void PresentNewScreen() {
    const Clock::time_point now = Clock::now();
    if (run_.ended() || !Ready(now)) return;
    if (!run_.TakeNewScreen() && !redraw_) return;
    const LiveScreen& screen = run_.screen();
    if (screen.state.video_mode != kGraphicsMode) return;
    redraw_ = false;
    const std::string& frame = encoder_.Encode(screen.state.frame, screen.colours);
    if (frame.empty()) return;
    queued_ = frame;
    queued_ += kStatusRequest;
    sent_at_ = now;
    run_.CountPresent(queued_.size());
    WriteQueued();
  }

  Terminal& terminal_;
  LiveRun& run_;
  EventPipe& events_;
  InputReader& reader_;
  TerminalFrameEncoder encoder_;
  bool input_open_ = true;
  bool redraw_ = false;
  std::string queued_;  // a frame the terminal has not taken all of yet
  size_t queued_from_ = 0;
  // Status requests sent and not answered yet; whether the terminal answers
  // them at all; the last one's time, and the slowest answer.
  int unanswered_ = 0;
  bool answering_ = false;
  Clock::time_point sent_at_;
  Clock::duration slowest_answer_{};
};

}  // namespace

std::optional<int> RunTerminalDisplay(std::string* why_not) {
  std::optional<TerminalColours> forced;
  if (const char* setting = std::getenv("MORVIK_TERMINAL_COLOURS");
      setting != nullptr && *setting != '\0') {
    forced = ForcedColours(setting);
    if (!forced) {
      *why_not = "MORVIK_TERMINAL_COLOURS must be palette, truecolor or 256";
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
  InputReader reader(terminal.fd());
  std::vector<Keystroke> typed;
  const TerminalColours colours = terminal.ProbeColours(forced, reader, &typed);
  const std::string half_block = LocaleHalfBlock();
  TerminalLoop loop(terminal, run, events, reader, colours, half_block);
  run.Start();
  loop.Run(typed);

  const LiveRunResult& result = run.Finish("the terminal display stopped");
  const ScreenState& screen = result.last_screen;
  if (terminal.LeaveScreen()) {
    int columns, rows;
    TerminalSize(terminal.fd(), &columns, &rows);
    WriteWithin(terminal.fd(),
                screen.video_mode == kGraphicsMode
                    ? FinalPicture(columns, rows, screen, result.console_output, half_block)
                    : "\x1b[H\x1b[2J" + TextScreenForTerminal(screen),
                kLeaveWait);
    loop.DrainReplies();
  }
  terminal.RestoreSettings();
  if (!result.stop_reason.empty()) {
    std::fprintf(stderr, "morvik-ad: %s\n", result.stop_reason.c_str());
  }
  return result.exit_code;
}

}  // namespace morvik
