/*
 * Runs the program from console start to exit: palette, background and texts are drawn once, then
 * only the DAC changes, one step a retrace, until a key is pressed. The background must come
 * before the texts, which flip a bit of the pixels already there. The credit waits for text mode,
 * since a mode change would clear it.
 */
#include "driver/advertisement.h"

#include "effects/background.h"
#include "effects/palette.h"
#include "effects/text_overlay.h"
#include "machine/machine.h"

namespace {

constexpr auto kCall = MakeTextLiteral("Call");
constexpr auto kBoardName = MakeTextLiteral("MORVIK BBS");
constexpr auto kFirstNumber = MakeTextLiteral("046-5550173");
constexpr auto kSecondNumber = MakeTextLiteral("046-5550174");
constexpr auto kCredit = MakeTextLiteral("Made by KVD for Da:ruv");

}  // namespace

// The board name fills the width exactly: 10 characters × 8 × 4 = 320.
const TextPlacement AdvertisementTexts[kAdvertisementTextCount] = {
    {{kCall.bytes}, 131, 8, 2, 1},
    {{kBoardName.bytes}, 0, 24, 4, 4},
    {{kFirstNumber.bytes}, 24, 136, 3, 4},
    {{kSecondNumber.bytes}, 24, 168, 3, 4},
};

const DisplayText CreditText = {kCredit.bytes};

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
