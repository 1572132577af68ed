// Large text over the picture: 8x8 ROM glyphs enlarged by whole factors,
// drawn by flipping bit 7 of every pixel under a set glyph bit.
#ifndef MORVIK_EFFECTS_TEXT_OVERLAY_H
#define MORVIK_EFFECTS_TEXT_OVERLAY_H

#include <stdint.h>

#include "machine/display_text.h"

// Both scales run from 1 to 32, the text area must lie inside the screen
// and the codes inside the font (0 to 127). A call that breaks any of these
// limits draws nothing and touches no pixel.
void DrawScaledText(uint16_t x, uint8_t y, uint8_t horizontal_scale, uint8_t vertical_scale,
                    DisplayText text);

#endif
