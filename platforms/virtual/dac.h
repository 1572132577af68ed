// The VGA's DAC colour table behind its port protocol: an index to 3C8h (to
// write) or 3C7h (to read), then red, green and blue through 3C9h, the index
// advancing after each third component.
#pragma once

#include <cstdint>

#include "platforms/virtual/vga_palettes.h"

namespace morvik {

class Dac {
 public:
  void SetWriteIndex(uint8_t index);
  void SetReadIndex(uint8_t index);
  void WriteData(uint8_t value);  // keeps the low 6 bits
  uint8_t ReadData();
  uint8_t write_index() const { return write_index_; }
  // What 3C7h reads: 03h after a read index was set, 00h after a write index.
  uint8_t state() const { return reading_ ? 0x03 : 0x00; }

  // A mode set loads a whole table at once.
  void Load(const DacTable& table) { table_ = table; }
  const DacTable& table() const { return table_; }

 private:
  DacTable table_{};
  uint8_t write_index_ = 0, write_component_ = 0;
  uint8_t read_index_ = 0, read_component_ = 0;
  bool reading_ = false;
};

}  // namespace morvik
