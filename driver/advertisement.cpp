#include "driver/advertisement.h"

#include "effects/background.h"
#include "effects/palette.h"
#include "effects/text_overlay.h"
#include "machine/machine.h"

namespace {

// Length byte first, then the characters.
constexpr uint8_t kCall[] = "\x04"
                            "Call";
constexpr uint8_t kBoardName[] = "\x0A"
                                 "MORVIK BBS";
constexpr uint8_t kFirstNumber[] = "\x0B"
                                   "046-5550173";
constexpr uint8_t kSecondNumber[] = "\x0B"
                                    "046-5550174";
constexpr uint8_t kCredit[] = "\x16"
                              "Made by KVD for Da:ruv";

}  // namespace

const TextPlacement AdvertisementTexts[kAdvertisementTextCount] = {
    {{kCall}, 131, 8, 2, 1},
    {{kBoardName}, 0, 24, 4, 4},
    {{kFirstNumber}, 24, 136, 3, 4},
    {{kSecondNumber}, 24, 168, 3, 4},
};

const DisplayText CreditText = {kCredit};

void RunAdvertisement() {
  StartConsole();
  SetVideoMode(kGraphicsMode);
  BuildGradientPalette();
  DrawInterferenceBackground();
  for (const TextPlacement& placement : AdvertisementTexts) {
    DrawScaledText(placement.x, placement.y, placement.horizontal_scale, placement.vertical_scale,
                   placement.text);
  }
  do {
    RotatePalette();
    WaitVerticalRetrace();
  } while (!KeystrokeWaiting());
  ReadKeystroke();
  SetVideoMode(kTextMode);
  WriteTextLine(CreditText);
  EndProgram(0);
}
