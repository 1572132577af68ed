#include "platforms/virtual/keyboard.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace morvik {
namespace {

TEST(KeyboardBuffer, HoldsFifteenAndDropsTheRest) {
  KeyboardBuffer buffer;
  for (int i = 0; i < 17; ++i) EXPECT_EQ(buffer.Store(static_cast<Keystroke>(0x1E61 + i)), i < 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer.Take(), 0x1E61 + i);
  EXPECT_FALSE(buffer.Take());
  // The ring keeps working after wrapping.
  EXPECT_TRUE(buffer.Store(0x3062));
  EXPECT_EQ(buffer.Peek(), 0x3062);
  EXPECT_EQ(buffer.Take(), 0x3062);
}

TEST(KeyboardBuffer, CtrlBreakEmptiesItAndStoresTheBreakKeystroke) {
  KeyboardBuffer buffer;
  buffer.Store(0x1E61);
  buffer.Store(0x3062);
  buffer.StoreBreak();
  EXPECT_EQ(buffer.Contents(), (std::vector<Keystroke>{0x0000}));
}

TEST(KeyboardBuffer, StandardFunctionsSkipKeysOnlyAnEnhancedKeyboardHas) {
  // Every scan code above 84h; 84h itself (Ctrl-PgUp) an 84-key keyboard has.
  const std::pair<const char*, Keystroke> kSkipped[] = {
      {"F11", 0x8500},     {"F12", 0x8600},      {"Ctrl-F12", 0x8A00}, {"Alt-F12", 0x8C00},
      {"Ctrl-Up", 0x8D00}, {"Ctrl-Tab", 0x9400}, {"Alt-Tab", 0xA500},  {"Alt-Enter", 0xA600},
      {"Alt-Del", 0xA300}, {"highest", 0xFF00},
  };
  for (const auto& [name, keystroke] : kSkipped) {
    SCOPED_TRACE(name);
    KeyboardBuffer buffer;
    buffer.Store(keystroke);
    EXPECT_FALSE(buffer.Peek());
    buffer.Store(keystroke);
    buffer.Store(0x8400);  // Ctrl-PgUp
    buffer.Store(keystroke);
    buffer.Store(0x3B00);  // F1
    EXPECT_EQ(buffer.Peek(), 0x8400);
    EXPECT_EQ(buffer.Take(), 0x8400);
    EXPECT_EQ(buffer.Take(), 0x3B00);
    EXPECT_TRUE(buffer.Empty());
  }
}

TEST(KeystrokeForName, GivesWhatAPcBiosGives) {
  const std::pair<const char*, Keystroke> kCases[] = {
      {"a", 0x1E61},          {"A", 0x1E41},    {"z", 0x2C7A},     {"1", 0x0231},
      {"!", 0x0221},          {":", 0x273A},    {"~", 0x297E},     {" ", 0x3920},
      {"Enter", 0x1C0D},      {"Esc", 0x011B},  {"Space", 0x3920}, {"Tab", 0x0F09},
      {"Backspace", 0x0E08},  {"F1", 0x3B00},   {"F10", 0x4400},   {"F11", 0x8500},
      {"F12", 0x8600},        {"Up", 0x4800},   {"Down", 0x5000},  {"Left", 0x4B00},
      {"Right", 0x4D00},      {"Home", 0x4700}, {"End", 0x4F00},   {"PgUp", 0x4900},
      {"PgDn", 0x5100},       {"Ins", 0x5200},  {"Del", 0x5300},   {"Ctrl-C", 0x2E03},
      {"Ctrl-Break", 0x0000},
  };
  for (const auto& [name, keystroke] : kCases) {
    EXPECT_EQ(KeystrokeForName(name), keystroke) << name;
  }
  for (const char* unknown : {"", "F0", "F13", "F01", "Ctrl-X", "enter", "ab", "\x7f"}) {
    EXPECT_FALSE(KeystrokeForName(unknown)) << unknown;
  }
}

TEST(KeystrokeForKey, ModifiersChangeTheKeystroke) {
  struct Case {
    uint8_t scan_code, modifiers;
    std::optional<Keystroke> keystroke;
  };
  const Case kCases[] = {
      {0x1E, kShift, 0x1E41},        {0x1E, kCtrl, 0x1E01},
      {0x1E, kAlt, 0x1E00},          {0x03, kCtrl, 0x0300},
      {0x02, kCtrl, std::nullopt},   {0x02, kAlt, 0x7800},
      {scan::kF1, kShift, 0x5400},   {scan::kF1, kCtrl, 0x5E00},
      {scan::kF1, kAlt, 0x6800},     {scan::kTab, kShift, 0x0F00},
      {scan::kEnter, kCtrl, 0x1C0A}, {scan::kUp, kShift, 0x4800},
      {scan::kLeft, kCtrl, 0x7300},  {scan::kBackspace, kCtrl, 0x0E7F},
      {0x2B, kCtrl, 0x2B1C},         {0x2A, kNoModifier, std::nullopt},  // left Shift alone
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(KeystrokeForKey(c.scan_code, c.modifiers), c.keystroke)
        << std::hex << int{c.scan_code} << " with " << int{c.modifiers};
  }
}

}  // namespace
}  // namespace morvik
