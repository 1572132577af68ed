// The red-and-blue sine gradient in the DAC and its cycling.
#ifndef MORVIK_EFFECTS_PALETTE_H
#define MORVIK_EFFECTS_PALETTE_H

#include <stdint.h>

// Six-bit intensities, 0 to 63.
struct PaletteEntry {
  uint8_t red, green, blue;
};

void BuildGradientPalette();
void RotatePalette();

#endif
