// How the virtual PC ends a run from inside: thrown out of the program.
#pragma once

#include <stdexcept>

namespace morvik {

struct RunStopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace morvik
