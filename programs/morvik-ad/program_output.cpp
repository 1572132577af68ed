/*
 * Writes the console's text and the stop reason once, under a mutex, and keeps the exit status for
 * later callers.
 */
#include "programs/morvik-ad/program_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace morvik {
namespace {

// The console's CR LF as the host's line ends.
std::string HostText(const std::string& console_output) {
  std::string text;
  for (char c : console_output) {
    // Each CR is dropped wherever it stands and LF is kept, so "AB\r\n" becomes "AB\n".
    if (c == '\n') {
      text += '\n';
    } else if (c != '\r') {
      text += c;
    }
  }
  return text;
}

}  // namespace

int ProgramOutput::Write(const LiveRunResult& result) {
  std::lock_guard lock(mutex_);
  if (status_) return *status_;
  const std::string text = HostText(result.console_output);
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                       std::fflush(stdout) == 0 && !std::ferror(stdout);
  // Saved at once, because the fprintf for the stop reason may change errno before strerror uses
  // it.
  const int error = errno;
  if (!result.stop_reason.empty())
    std::fprintf(stderr, "morvik-ad: %s\n", result.stop_reason.c_str());
  if (!written)
    std::fprintf(stderr, "morvik-ad: cannot write to standard output: %s\n", std::strerror(error));
  status_ = written ? result.exit_code : 1;
  return *status_;
}

}  // namespace morvik
