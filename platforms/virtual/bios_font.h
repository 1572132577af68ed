// The virtual PC's 8x8 ROM font, the PC BIOS's own glyphs: 8 bytes per code
// for codes 0 to 127, top row first, bit 7 the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace morvik {

using FontTable = std::array<uint8_t, 1024>;

const FontTable& BiosFont();

}  // namespace morvik
