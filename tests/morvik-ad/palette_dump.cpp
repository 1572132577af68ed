// Prints the controlling terminal's 256 palette entries as it reports them
// (OSC 4 queries, a DA1 request as the end marker), one "N SPEC" a line.
// Exit 1 when the terminal did not tell all of them within 5 seconds. An
// answer ends with ST, BEL, or (urxvt) a lone Esc.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>

int main() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
  termios saved;
  if (fd < 0 || tcgetattr(fd, &saved) != 0) return 1;
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  std::string request;
  for (int i = 0; i < 256; ++i) request += "\x1b]4;" + std::to_string(i) + ";?\x1b\\";
  request += "\x1b[c";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 1;
  std::string replies;
  // The end marker's answer after the last entry's: an answer to some
  // earlier request (a program's before this one) may come first.
  const std::regex kEnd("\x1b\\]4;255;[^\x1b\a]*(\x1b\\\\?|\a)[^]*\x1b\\[\\?[0-9;]*c");
  while (!std::regex_search(replies, kEnd)) {
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 5000) <= 0) break;
    char bytes[4096];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    replies.append(bytes, static_cast<size_t>(n));
  }
  tcsetattr(fd, TCSANOW, &saved);
  const std::regex kEntry("\x1b\\]4;(\\d+);([^\x1b\a]*)(\x1b\\\\?|\a)");
  std::map<int, std::string> entries;
  for (std::sregex_iterator it(replies.begin(), replies.end(), kEntry), end; it != end; ++it) {
    entries[std::stoi((*it)[1])] = (*it)[2];
  }
  for (const auto& [index, spec] : entries) std::printf("%d %s\n", index, spec.c_str());
  return entries.size() == 256 ? 0 : 1;
}
