#include "platforms/virtual/bios_font.h"

namespace morvik {

const FontTable& BiosFont() {
  // Codes 0 to 127 of Debian's console-data font iso01a-8x8, the PC BIOS's
  // own glyphs, read from the installed font when the build is configured.
  static constexpr FontTable kFont = {
#include "pc_font.inc"
  };
  return kFont;
}

}  // namespace morvik
