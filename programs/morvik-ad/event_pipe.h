// One-byte events for a display loop that waits in poll(): sent from other
// threads and from signal handlers.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace morvik {

class EventPipe {
 public:
  EventPipe() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~EventPipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  EventPipe(const EventPipe&) = delete;
  EventPipe& operator=(const EventPipe&) = delete;

  // Never blocks, even on a full pipe; safe in a signal handler.
  void Send(char event) {
    const ssize_t ignored = write(fds_[1], &event, 1);
    (void)ignored;
  }
  int read_fd() const { return fds_[0]; }
  // Empties the pipe, for a loop that only needs to wake.
  void Drain() {
    char received[64];
    while (read(fds_[0], received, sizeof received) > 0) {
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace morvik
