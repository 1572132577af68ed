#include "programs/morvik-ad/terminal_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "programs/morvik-ad/terminal_keys.h"

namespace morvik {
namespace {

// A string's bytes, at most, in one read.
constexpr size_t kLargestRead = 4096;

}  // namespace

bool PollUntil(pollfd* fds, nfds_t count, std::optional<Clock::time_point> wake) {
  for (;;) {
    const int ready = poll(fds, count, wake ? MillisecondsUntil(*wake) : -1);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

TerminalEvents TerminalReader::ReadAvailable(int answers_due) {
  TerminalEvents events;
  while (!wait_ended_ && !hung_up_) {
    const size_t size = NextReadSize(answers_due);
    if (!ReadSome(size, &events, false)) break;
    // The rest of an answer came whole: poll tells when more does.
    if (size > 1 && !input_.pending()) break;
  }
  events.hung_up = hung_up_;
  return events;
}

TerminalEvents TerminalReader::ReadAnswers(int answers_due) {
  TerminalEvents events;
  while (!hung_up_ && ReadSome(NextReadSize(answers_due), &events, true)) {
  }
  events.hung_up = hung_up_;
  return events;
}

TerminalEvents TerminalReader::Expire() {
  TerminalEvents events;
  Take(input_.Expire(Clock::now()), &events, false);
  return events;
}

size_t TerminalReader::NextReadSize(int answers_due) const {
  if (input_.in_string()) return kLargestRead;
  // Nothing of a sequence yet: a key typed meanwhile comes before the
  // answers, and whatever follows it is read past its end in any case.
  if (answers_due > 0 && status_reply_size_ > 0 && !input_.pending())
    return std::min(kLargestRead, static_cast<size_t>(answers_due) * status_reply_size_);
  // An answer with a private marker (CSI ? or CSI >), which no key sends, as
  // long as the last one.
  const std::string_view pending = input_.pending_bytes();
  if (pending.size() >= 3 && pending.starts_with("\x1b[") &&
      (pending[2] == '?' || pending[2] == '>') && status_reply_size_ > pending.size())
    return status_reply_size_ - pending.size();
  return 1;
}

bool TerminalReader::ReadSome(size_t size, TerminalEvents* events, bool draining) {
  char bytes[kLargestRead];
  ssize_t n;
  do {
    n = read(fd_, bytes, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EAGAIN) return false;
  if (n <= 0) {
    hung_up_ = true;
    events->hung_up = true;
    return false;
  }
  events->any_byte = true;
  Take(input_.Feed(std::string_view(bytes, static_cast<size_t>(n)), Clock::now()), events,
       draining);
  return true;
}

void TerminalReader::Take(const std::vector<TerminalToken>& tokens, TerminalEvents* events,
                          bool draining) {
  for (const TerminalToken& token : tokens) {
    if (IsReply(token)) {
      if (token.kind == TerminalToken::Kind::kCsi && !token.text.empty() &&
          (token.text[0] == '?' || token.text[0] == '>'))
        status_reply_size_ = TokenBytes(token).size();
      events->replies.push_back(token);
      continue;
    }
    // Read past the keystroke that ended the wait (with an answer's rest),
    // or at the end: the shell's.
    if (wait_ended_ || draining) {
      typed_back_ += TokenBytes(token);
      continue;
    }
    const size_t first = events->keystrokes.size();
    AppendKeystrokes(token, events->keystrokes);
    for (size_t i = first; i < events->keystrokes.size(); ++i) {
      if (!IsSkippedByTheBios(events->keystrokes[i])) wait_ended_ = true;
    }
  }
}

void TerminalReader::DrainReplies(const std::function<bool()>& expecting,
                                  const std::function<void(const TerminalToken&)>& on_reply,
                                  Clock::time_point deadline) {
  TerminalEvents events;
  auto deliver = [&] {
    for (const TerminalToken& reply : events.replies) on_reply(reply);
    events.replies.clear();
  };
  while (expecting() || input_.pending()) {
    Take(input_.Expire(Clock::now()), &events, true);
    deliver();
    if (Clock::now() >= deadline || hung_up_) break;
    std::optional<Clock::time_point> wake = deadline;
    if (const std::optional<Clock::time_point> sequence_end = input_.deadline())
      wake = std::min(*wake, *sequence_end);
    pollfd in{fd_, POLLIN, 0};
    if (!PollUntil(&in, 1, wake)) continue;
    while (ReadSome(NextReadSize(0), &events, true)) {
    }
    deliver();
  }
  TypeIntoInput(fd_, typed_back_);
  typed_back_.clear();
}

}  // namespace morvik
