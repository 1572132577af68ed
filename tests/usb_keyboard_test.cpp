#include "platforms/virtual/usb_keyboard.h"

#include <gtest/gtest.h>

namespace morvik {
namespace {

TEST(KeystrokeForUsbKey, GivesWhatAPcBiosStores) {
  constexpr KeyLocks kNoLocks{}, kNumLock{true, false}, kCapsLock{false, true};
  constexpr uint16_t kLeftShift = 0xE1;
  struct Case {
    uint16_t usage;
    uint8_t modifiers;
    KeyLocks locks;
    std::optional<Keystroke> keystroke;
  };
  const Case kCases[] = {
      {usb::kA, kNoModifier, kNoLocks, 0x1E61},
      {usb::kA, kShift, kNoLocks, 0x1E41},
      {usb::kA, kNoModifier, kCapsLock, 0x1E41},
      {usb::kA, kShift, kCapsLock, 0x1E61},
      {usb::kZ, kNoModifier, kNoLocks, 0x2C7A},
      {usb::k1, kShift, kCapsLock, 0x0221},
      {usb::k0, kNoModifier, kNoLocks, 0x0B30},
      {usb::kSlash, kShift, kNoLocks, 0x353F},
      {usb::kSpace, kNoModifier, kNoLocks, 0x3920},
      {usb::kEnter, kNoModifier, kNoLocks, 0x1C0D},
      {usb::kKeypadEnter, kNoModifier, kNoLocks, 0x1C0D},
      {usb::kEsc, kNoModifier, kNoLocks, 0x011B},
      {usb::kF1, kNoModifier, kNoLocks, 0x3B00},
      {usb::kF10, kShift, kNoLocks, 0x5D00},
      {usb::kF11, kNoModifier, kNoLocks, 0x8500},
      {usb::kF12, kNoModifier, kNoLocks, 0x8600},
      {usb::kUp, kNoModifier, kNoLocks, 0x4800},
      {usb::kDelete, kNoModifier, kNoLocks, 0x5300},
      {usb::kC, kCtrl, kNoLocks, 0x2E03},
      {usb::kPause, kCtrl, kNoLocks, kBreakKeystroke},
      {usb::kScrollLock, kCtrl, kNoLocks, kBreakKeystroke},
      {usb::kPause, kNoModifier, kNoLocks, std::nullopt},
      {usb::kKeypad1 + 6, kNoModifier, kNumLock, 0x4737},
      {usb::kKeypad1 + 6, kNoModifier, kNoLocks, 0x4700},
      {usb::kKeypad1 + 4, kNoModifier, kNoLocks, std::nullopt},
      {usb::kKeypadPeriod, kNoModifier, kNumLock, 0x532E},
      {usb::kKeypadPlus, kNoModifier, kNoLocks, 0x4E2B},
      {kLeftShift, kShift, kNoLocks, std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(KeystrokeForUsbKey(c.usage, c.modifiers, c.locks), c.keystroke)
        << "usage " << c.usage << ", modifiers " << int{c.modifiers};
  }
}

}  // namespace
}  // namespace morvik
