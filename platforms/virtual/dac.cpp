/*
 * Keeps separate index and component positions for writing and reading over one colour table, so
 * that setting one leaves the other where it was.
 */
#include "platforms/virtual/dac.h"

namespace morvik {
namespace {

uint8_t& Component(Rgb6& entry, uint8_t component) {
  return component == 0 ? entry.red : component == 1 ? entry.green : entry.blue;
}

// One component done: after the third, the next entry.
void Advance(uint8_t& index, uint8_t& component) {
  if (++component == 3) {
    component = 0;
    // Being 8 bits wide, the index wraps from 255 to 0, within the table.
    ++index;
  }
}

}  // namespace

void Dac::SetWriteIndex(uint8_t index) {
  write_index_ = index;
  // Starts again at red, even if the previous entry was left half written.
  write_component_ = 0;
  reading_ = false;
}

void Dac::SetReadIndex(uint8_t index) {
  read_index_ = index;
  read_component_ = 0;
  reading_ = true;
}

void Dac::WriteData(uint8_t value) {
  Component(table_[write_index_], write_component_) = value & 0x3F;
  Advance(write_index_, write_component_);
}

uint8_t Dac::ReadData() {
  const uint8_t value = Component(table_[read_index_], read_component_);
  Advance(read_index_, read_component_);
  return value;
}

}  // namespace morvik
