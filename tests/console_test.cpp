// The console layer's contracts that a whole run cannot show: what
// ReadKeystroke gives for each kind of keystroke, and where a pending break
// is acted on.
#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"
#include "test_support.h"

namespace morvik {
namespace {

using test_support::TextRow;

// A virtual PC in text mode, bound as the machine, with keystrokes typed
// before the console layer starts.
struct Console {
  explicit Console(std::vector<Keystroke> typed_before_start = {}) : binding(pc) {
    for (Keystroke keystroke : typed_before_start) pc.TypeNow(keystroke);
    StartConsole();
  }
  VirtualPc pc{VirtualPc::Options{}};
  MachineBinding binding{pc};
};

TEST(ReadKeystroke, ExtendedKeyGivesZeroThenItsScanCode) {
  struct Case {
    const char* key;
    Keystroke keystroke;
    std::vector<uint8_t> reads;
  };
  const Case kCases[] = {
      {"a", 0x1E61, {'a'}},
      {"Ctrl-C", 0x2E03, {3}},
      {"F1", 0x3B00, {0, 0x3B}},
      {"Up", 0x4800, {0, 0x48}},
      {"Alt-X", 0x2D00, {0, 0x2D}},
      {"Alt-1", 0x7800, {0, 0x78}},
      {"Ctrl-PgUp", 0x8400, {0, 0x84}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    Console console;
    // A second key behind it: the held-back half comes before it.
    console.pc.TypeNow(c.keystroke);
    console.pc.TypeNow(0x3062);
    for (uint8_t expected : c.reads) {
      EXPECT_TRUE(KeystrokeWaiting());
      EXPECT_EQ(ReadKeystroke(), expected);
    }
    EXPECT_EQ(console.pc.KeyboardContents(), (std::vector<Keystroke>{0x3062}));
    EXPECT_EQ(ReadKeystroke(), 'b');
    EXPECT_FALSE(KeystrokeWaiting());
  }
}

TEST(ReadKeystroke, HeldBackHalfWaitsWithTheBiosBufferEmpty) {
  Console console;
  console.pc.TypeNow(0x3B00);
  EXPECT_EQ(ReadKeystroke(), 0);
  ASSERT_TRUE(console.pc.KeyboardContents().empty());
  EXPECT_TRUE(KeystrokeWaiting());
  EXPECT_EQ(ReadKeystroke(), 0x3B);
  EXPECT_FALSE(KeystrokeWaiting());
}

TEST(ReadKeystroke, BreakKeystrokeWithNoBreakPendingReadsAsCtrlC) {
  // Ctrl-Break before the break hook was in: the BIOS stored 0000, and no
  // break is pending.
  Console console({kBreakKeystroke});
  EXPECT_EQ(ReadKeystroke(), 3);
  EXPECT_FALSE(KeystrokeWaiting());
  EXPECT_EQ(TextRow(console.pc, 0), "") << "no ^C: the program goes on";
  EXPECT_TRUE(console.pc.break_hooked());
}

TEST(KeystrokeWaiting, IgnoresAPendingBreak) {
  Console console;
  console.pc.TypeNow(kBreakKeystroke);
  EXPECT_TRUE(KeystrokeWaiting());
  EXPECT_TRUE(KeystrokeWaiting());
  EXPECT_EQ(console.pc.KeyboardContents(), (std::vector<Keystroke>{kBreakKeystroke}));
}

constexpr auto kFirstLine = MakeTextLiteral("one");
constexpr auto kSecondLine = MakeTextLiteral("two");

void WriteTwoLines() {
  StartConsole();
  WriteTextLine({kFirstLine.bytes});
  WriteTextLine({kSecondLine.bytes});
  EndProgram(0);
}

void ReadAKeyThenWrite() {
  StartConsole();
  ReadKeystroke();
  WriteTextLine({kSecondLine.bytes});
  EndProgram(0);
}

TEST(PendingBreak, IsActedOnAfterTheLineOrKeystrokeInHand) {
  struct Case {
    const char* what;
    void (*program)();
    std::vector<Keystroke> typed_at_start;
    int exit_code;
    std::vector<std::string> rows;
    std::vector<Keystroke> left_for_shell;
  };
  const Case kCases[] = {
      {"lines, no break", WriteTwoLines, {}, 0, {"one", "two", ""}, {}},
      {"break before the first line", WriteTwoLines, {kBreakKeystroke}, 255, {"one", "^C", ""}, {}},
      {"break before the keystroke",
       ReadAKeyThenWrite,
       {0x1E61, kBreakKeystroke},
       255,
       {"^C", ""},
       {}},
      {"keystroke, no break", ReadAKeyThenWrite, {0x1E61, 0x3062}, 0, {"two", ""}, {0x3062}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    VirtualPc pc{VirtualPc::Options{}};
    VirtualPc::Hooks hooks;
    hooks.console_started = [&] {
      for (Keystroke keystroke : c.typed_at_start) pc.TypeNow(keystroke);
    };
    pc.SetHooks(hooks);
    const RunResult result = RunOnVirtualPc(pc, c.program);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.stop_reason;
    for (size_t row = 0; row < c.rows.size(); ++row) EXPECT_EQ(TextRow(pc, row), c.rows[row]);
    EXPECT_EQ(pc.cursor_row(), static_cast<int>(c.rows.size()) - 1);
    EXPECT_EQ(pc.cursor_col(), 0);
    EXPECT_FALSE(pc.break_hooked());
    EXPECT_EQ(pc.KeyboardContents(), c.left_for_shell);
  }
}

}  // namespace
}  // namespace morvik
