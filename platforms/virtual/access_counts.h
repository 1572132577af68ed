// How often the program touched each offset of a 64 KiB window, for tests
// that check what an operation reads and writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace morvik {

class AccessCounts {
 public:
  void Count(uint16_t offset) {
    uint8_t& count = counts_[offset];
    if (count != 0xFF) ++count;  // saturating
  }
  uint8_t operator[](uint16_t offset) const { return counts_[offset]; }
  void Reset() { std::fill(counts_.begin(), counts_.end(), 0); }

 private:
  std::vector<uint8_t> counts_ = std::vector<uint8_t>(65536);
};

}  // namespace morvik
