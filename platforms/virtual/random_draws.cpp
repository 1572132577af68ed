/*
 * Takes each draw from the script if there is one, else from the generator state. The count of
 * recorded draws doubles as the position in the script.
 */
#include "platforms/virtual/random_draws.h"

#include <string>

#include "platforms/random_source.h"
#include "platforms/virtual/run_stopped.h"

namespace morvik {

void RandomDraws::Seed(DosTime time) {
  // With a script in use this changes no draw.
  state_ = RandomSeedFromTime(time);
}

uint16_t RandomDraws::Below(uint16_t n) {
  uint16_t draw;
  if (script_) {
    if (draws_.size() >= script_->size())
      throw RunStopped("the program drew more numbers than scripted");
    draw = (*script_)[draws_.size()];
    if (draw >= n) {
      throw RunStopped("scripted draw " + std::to_string(draws_.size() + 1) + " is " +
                       std::to_string(draw) + ", not below " + std::to_string(n));
    }
  } else {
    draw = RandomBelowFromState(&state_, n);
  }
  // A refused draw has thrown before this and is not recorded.
  draws_.push_back(draw);
  return draw;
}

}  // namespace morvik
