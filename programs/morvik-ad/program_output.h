// The program's output, for a display that leaves the terminal to it (the
// window): what the console wrote goes to standard output, with the host's
// line ends, and why the run stopped, if it did, to standard error. Written
// once, by whichever comes first: the display's end, or the stuck-display
// deadline after a break (which then ends the process).
#pragma once

#include <mutex>
#include <optional>

#include "programs/morvik-ad/live_run.h"

namespace morvik {

class ProgramOutput {
 public:
  // The exit status: the run's, or 1 (with a line on standard error) when
  // standard output could not be written. Called again, writes nothing and
  // gives the same status.
  int Write(const LiveRunResult& result);

 private:
  std::mutex mutex_;  // a second caller waits for the first's status
  std::optional<int> status_;
};

}  // namespace morvik
