// The advertisement from start to end on the virtual PC, along each of its
// paths: the keys are typed as morvik-capture's --key would type them.
#include <gtest/gtest.h>

#include <optional>

#include "test_support.h"

namespace morvik {
namespace {

using test_support::ScriptedRun;
using test_support::TextRow;

const std::string kCredit = "Made by KVD for Da:ruv";

// Script({"3:a"}) gives --draws 0,0,3,0,0,2 --key 3:a. The fixed draws keep the picture the same
// from run to run, so that runs can be compared.
std::vector<std::string> Script(std::vector<std::string> keys,
                                std::initializer_list<std::string> more = {}) {
  std::vector<std::string> arguments = {"--draws", "0,0,3,0,0,2"};
  for (const std::string& key : keys) arguments.insert(arguments.end(), {"--key", key});
  arguments.insert(arguments.end(), more);
  return arguments;
}

void ExpectCreditScreen(const VirtualPc& pc, uint8_t attribute) {
  EXPECT_EQ(pc.video_mode(), kTextMode);
  EXPECT_EQ(TextRow(pc, 0), kCredit);
  for (size_t column = 0; column < 80; ++column) {
    // Row 0 is cells 0 to 79. The credit's 22 characters take the given attribute, and the blank
    // cells from column 22 keep 0x07.
    EXPECT_EQ(pc.text()[column].attribute, column < kCredit.size() ? attribute : 0x07) << column;
  }
  for (int row = 1; row < 25; ++row) EXPECT_EQ(TextRow(pc, row), "") << row;
  EXPECT_EQ(pc.cursor_row(), 1);
  EXPECT_EQ(pc.cursor_col(), 0);
}

TEST(Advertisement, AKeyEndsItWithTheCreditAndExitCodeZero) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    uint32_t retraces;
    std::vector<Keystroke> left_for_shell = {};
    uint8_t credit_attribute = 0x07;
  };
  // A keystroke is a scan code over a character, so b is 0x3062. One key is read before the
  // program ends: of sixteen typed, the BIOS buffer holds fifteen, one is read and fourteen stay.
  // Start attribute 9E without the blink bit 0x80 is 1E.
  const Case kCases[] = {
      {"a key before the third retrace", Script({"3:a"}), 3},
      {"a key waiting at the start: one whole iteration", Script({"0:a"}), 1},
      {"an extended key ends it whole", Script({"4:F1"}), 4},
      {"a cursor key", Script({"4:Up"}), 4},
      {"Ctrl-C is an ordinary key", Script({"4:Ctrl-C"}), 4},
      {"Esc", Script({"4:Esc"}), 4},
      {"F11 and F12 are skipped", Script({"2:F11", "3:F12", "4:a"}), 4},
      {"the second key of an iteration stays for the shell", Script({"2:a", "2:b"}), 2, {0x3062}},
      {"a full buffer keeps fourteen for the shell", Script(std::vector<std::string>(16, "0:x")), 1,
       std::vector<Keystroke>(14, 0x2D78)},
      {"a graphics start mode is replaced by text mode first",
       Script({"1:a"}, {"--start-mode", "13"}), 1},
      {"the credit takes the start attribute without blink",
       Script({"1:a"}, {"--start-attribute", "9E"}),
       1,
       {},
       0x1E},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const ScriptedRun run(c.arguments);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.stop_reason;
    // A key typed at 0 still costs one retrace, because it is acted on after a whole iteration.
    EXPECT_EQ(run.pc->retraces(), c.retraces);
    ExpectCreditScreen(*run.pc, c.credit_attribute);
    EXPECT_EQ(run.pc->KeyboardContents(), c.left_for_shell);
    EXPECT_FALSE(run.pc->break_hooked()) << "the break hook must be removed";
  }
}

std::string SnapshotFrame(const std::string& name, const std::string& key) {
  // The frame is read into the returned string while scratch still exists.
  const test_support::ScratchDirectory scratch(name);
  const std::string& directory = scratch.path();
  const ScriptedRun run(Script({key}, {"--snapshot", "1:" + directory}));
  // The snapshot is due at retrace 1, so the run has to reach it, early key or not.
  EXPECT_EQ(run.pc->retraces(), 1u);
  return test_support::ReadFile(directory + "/frame.bin");
}

TEST(Advertisement, KeyWaitingAtStartStillDrawsTheWholePicture) {
  EXPECT_EQ(SnapshotFrame("early", "0:a"), SnapshotFrame("on-time", "1:a"));
}

TEST(Advertisement, CtrlBreakLeavesThePictureWithCaretC) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    uint32_t retraces;
    // Left empty where the case says nothing about the palette.
    std::optional<Rgb6> entry_6 = std::nullopt;
  };
  const Case kCases[] = {
      // The palette is as the fifth pass left it: former entry 0 has reached entry 6.
      {"in the wait", {"5:Ctrl-Break", "5:a"}, 5, Rgb6{6, 0, 1}},
      {"while drawing: acted on after one iteration", {"0:Ctrl-Break"}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const ScriptedRun run(Script(c.keys));
    // 255 tells this end from the one by a key, which gives 0; the 5:a typed after the break must
    // not turn it into that.
    EXPECT_EQ(run.result.exit_code, 255) << run.result.stop_reason;
    EXPECT_EQ(run.pc->retraces(), c.retraces);
    EXPECT_EQ(run.pc->video_mode(), kGraphicsMode);
    test_support::ExpectCaretCInTopLeftCells(*run.pc);
    EXPECT_EQ(run.pc->cursor_row(), 1);
    EXPECT_EQ(run.pc->cursor_col(), 0);
    EXPECT_TRUE(run.pc->KeyboardContents().empty()) << "waiting keystrokes are discarded";
    EXPECT_FALSE(run.pc->break_hooked());
    if (c.entry_6) {
      EXPECT_EQ(run.pc->dac()[6], *c.entry_6);
    }
  }
}

// The break comes with the key already read, so the credit is still written; ^C goes on row 1,
// where the credit left the cursor, and moves it to row 2. The b typed before the break is
// discarded, and the exit code is 255 all the same.
TEST(Advertisement, CtrlBreakAfterTheKeyReadFollowsTheCredit) {
  const ScriptedRun run(Script({"2:a", "read:b", "read:Ctrl-Break"}));
  EXPECT_EQ(run.result.exit_code, 255);
  EXPECT_EQ(run.pc->video_mode(), kTextMode);
  EXPECT_EQ(TextRow(*run.pc, 0), kCredit);
  EXPECT_EQ(TextRow(*run.pc, 1), "^C");
  EXPECT_EQ(run.pc->cursor_row(), 2);
  EXPECT_EQ(run.pc->cursor_col(), 0);
  EXPECT_TRUE(run.pc->KeyboardContents().empty());
  EXPECT_FALSE(run.pc->break_hooked());
}

TEST(Advertisement, PaletteAdvancesOncePerRetraceWhilePictureStaysPut) {
  const test_support::ScratchDirectory scratch("cycling");
  const std::string& directory = scratch.path();
  // The key at 300 keeps the run going past the last snapshot. Snapshot 256 comes 255 steps after
  // the first, a full turn of the palette; snapshot 2 must differ, or a palette that never moved
  // would pass.
  const ScriptedRun run(
      Script({"300:a"}, {"--snapshot", "1:" + directory + "/1", "--snapshot",
                         "256:" + directory + "/256", "--snapshot", "2:" + directory + "/2"}));
  EXPECT_EQ(run.result.exit_code, 0);
  const std::string first = test_support::ReadFile(directory + "/1/dac.bin");
  // The length is given because the literal holds zero bytes; without it the string would end
  // after its first byte.
  EXPECT_EQ(first.substr(0, 9), std::string("\x06\x00\x00\x06\x00\x01\x06\x00\x01", 9));
  EXPECT_NE(test_support::ReadFile(directory + "/2/dac.bin"), first);
  EXPECT_EQ(test_support::ReadFile(directory + "/256/dac.bin"), first);
  EXPECT_EQ(test_support::ReadFile(directory + "/256/frame.bin"),
            test_support::ReadFile(directory + "/1/frame.bin"));
}

}  // namespace
}  // namespace morvik
