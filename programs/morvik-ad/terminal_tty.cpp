#include "programs/morvik-ad/terminal_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace morvik {
namespace {

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view kLeaveScreen = "\x1b[?25h\x1b[?1049l";

// What puts the terminal back, where a fatal signal's handler can reach it:
// it may use only these, with async-signal-safe calls. The cancel and the
// screen first, then the palette.
struct Restoration {
  int fd = -1;
  termios settings{};
  char leave[16384];
  size_t leave_size = 0;            // all of it
  size_t screen_size = 0;           // the cancel and the screen only
  std::atomic<int> answers_due{0};  // status requests the terminal has yet to answer
  std::atomic<char> answer_end{'c'};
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

void SetLeaveBytes(const std::string& palette_restore) {
  const bool taken = terminal_taken.exchange(false);
  std::string leave(kCancelFrame);
  leave += kLeaveScreen;
  restoration.screen_size = leave.size();
  leave += palette_restore;
  leave.resize(std::min(leave.size(), sizeof restoration.leave));
  std::memcpy(restoration.leave, leave.data(), leave.size());
  restoration.leave_size = leave.size();
  terminal_taken = taken;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

void RestoreTerminalFromSignal() {
  if (!terminal_taken.exchange(false)) return;
  const bool read_on = WriteLeaveBytes(restoration.fd, restoration.leave, restoration.leave_size);
  // The answers still on their way, read (raw mode still on) so that none
  // reaches the shell: as many as are due, by their final bytes,
  // for at most kLeaveWait.
  int due = restoration.answers_due.load();
  const char answer_end = restoration.answer_end.load();
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (read_on && due > 0) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= kLeaveWait.count()) break;
    pollfd in{restoration.fd, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(kLeaveWait.count() - spent)) <= 0) break;
    char bytes[256];
    const ssize_t n = read(restoration.fd, bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) due -= bytes[i] == answer_end;
  }
  tcsetattr(restoration.fd, TCSANOW, &restoration.settings);
}

void SetAnswersDue(int count, char answer_end) {
  restoration.answer_end = answer_end;
  restoration.answers_due = count;
}

bool OutputDrained(int fd) {
  int left = 0;
  return ioctl(fd, TIOCOUTQ, &left) != 0 || left == 0;
}

void TypeIntoInput(int fd, std::string_view bytes) {
  for (char byte : bytes) {
    if (ioctl(fd, TIOCSTI, &byte) != 0) break;
  }
}

int MillisecondsUntil(Clock::time_point wake) {
  const auto left = std::chrono::ceil<milliseconds>(wake - Clock::now()).count();
  return static_cast<int>(std::max<int64_t>(0, left));
}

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
    if (Clock::now() >= deadline) return false;
    pollfd out{fd, POLLOUT, 0};
    poll(&out, 1, MillisecondsUntil(deadline));
  }
  return true;
}

TerminalTty::~TerminalTty() {
  GiveBack();
  if (fd_ >= 0) close(fd_);
}

bool TerminalTty::Open(std::string* why_not) {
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

void TerminalTty::Size(int* columns, int* rows) const {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
}

void TerminalTty::Take() {
  termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
  terminal_taken = true;
  WriteWithin(fd_, kEnterScreen, kLeaveWait);
}

void TerminalTty::SetPaletteRestore(const std::string& restore) {
  SetLeaveBytes(restore);
}

std::string_view TerminalTty::palette_restore() const {
  return std::string_view(restoration.leave + restoration.screen_size,
                          restoration.leave_size - restoration.screen_size);
}

bool TerminalTty::GiveBack() {
  const bool screen_taken = terminal_taken;
  bool read = LeaveScreen();
  if (screen_taken && read) read = WriteWithin(fd_, palette_restore(), kLeaveWait);
  RestoreSettings();
  return read;
}

bool TerminalTty::LeaveScreen() {
  if (!terminal_taken.exchange(false)) return true;
  left_screen_ = true;
  if (WriteWithin(fd_, std::string_view(restoration.leave, restoration.screen_size), kLeaveWait))
    return true;
  // Dropped what the terminal had not read: the palette too, then.
  WriteLeaveBytes(fd_, restoration.leave, restoration.leave_size);
  return false;
}

bool TerminalTty::WriteAfterLeaving(std::string_view bytes) {
  if (WriteWithin(fd_, bytes, kLeaveWait)) return true;
  std::string again(restoration.leave, restoration.leave_size);
  again += bytes;
  WriteLeaveBytes(fd_, again.data(), again.size());
  return false;
}

void TerminalTty::DropUnread() {
  tcflush(fd_, TCOFLUSH);
}

void TerminalTty::RestoreSettings() {
  if (!left_screen_) return;
  left_screen_ = false;
  tcsetattr(fd_, TCSANOW, &saved_);
}

}  // namespace morvik
