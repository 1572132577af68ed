// The run-time's random numbers on the virtual PC: the shared random source,
// or a script of draws that a test or capture fixes in advance. Every draw
// is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/platform.h"

namespace morvik {

class RandomDraws {
 public:
  explicit RandomDraws(std::optional<std::vector<uint16_t>> script) : script_(std::move(script)) {}

  void Seed(DosTime time);
  // Ends the run (throws RunStopped) when a script runs out or gives a draw
  // that is not below n.
  uint16_t Below(uint16_t n);
  const std::vector<uint16_t>& draws() const { return draws_; }

 private:
  std::optional<std::vector<uint16_t>> script_;
  uint32_t state_ = 1;
  std::vector<uint16_t> draws_;
};

}  // namespace morvik
