// The advertisement from start to end on the virtual PC, along each of its
// paths: the keys are typed as morvik-capture's --key would type them.
#include <gtest/gtest.h>

#include "platforms/virtual/bios_font.h"
#include "test_support.h"

namespace morvik {
namespace {

using test_support::ScriptedRun;

const std::string kCredit = "Made by KVD for Da:ruv";

std::vector<std::string> Script(std::initializer_list<std::string> keys,
                                std::initializer_list<std::string> more = {}) {
  std::vector<std::string> arguments = {"--draws", "0,0,3,0,0,2"};
  for (const std::string& key : keys) arguments.insert(arguments.end(), {"--key", key});
  arguments.insert(arguments.end(), more);
  return arguments;
}

void ExpectCreditScreen(const ScriptedRun& run, uint8_t attribute = 0x07) {
  EXPECT_EQ(run.pc->video_mode(), kTextMode);
  EXPECT_EQ(run.TextRow(0), kCredit + std::string(80 - kCredit.size(), ' '));
  for (size_t column = 0; column < 80; ++column) {
    EXPECT_EQ(run.pc->text()[column].attribute, column < kCredit.size() ? attribute : 0x07)
        << column;
  }
  for (int row = 1; row < 25; ++row) EXPECT_EQ(run.TextRow(row), std::string(80, ' ')) << row;
  EXPECT_EQ(run.pc->cursor_row(), 1);
  EXPECT_EQ(run.pc->cursor_col(), 0);
}

// "^C" drawn by the BIOS in colour 7 into the top-left cells of the picture.
void ExpectCaretCInPicture(const VirtualPc& pc) {
  EXPECT_EQ(pc.video_mode(), kGraphicsMode);
  test_support::ExpectCaretCInTopLeftCells(pc);
  EXPECT_EQ(pc.cursor_row(), 1);
  EXPECT_EQ(pc.cursor_col(), 0);
}

TEST(Advertisement, NormalRunEndsWithTheCreditAndExitCodeZero) {
  const ScriptedRun run(Script({"3:a"}));
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.pc->retraces(), 3u);
  ExpectCreditScreen(run);
  EXPECT_TRUE(run.pc->KeyboardContents().empty());
  EXPECT_FALSE(run.pc->break_hooked()) << "the break hook must be removed";
}

std::string SnapshotFrame(const std::string& name, std::initializer_list<std::string> keys) {
  const std::string directory = ::testing::TempDir() + "/" + name;
  const ScriptedRun run(Script(keys, {"--snapshot", "1:" + directory}));
  EXPECT_EQ(run.pc->retraces(), 1u);
  return test_support::ReadFile(directory + "/frame.bin");
}

TEST(Advertisement, KeyWaitingAtStartStillDrawsTheWholePictureAndRunsOneIteration) {
  const ScriptedRun run(Script({"0:a"}));
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.pc->retraces(), 1u);
  ExpectCreditScreen(run);
  EXPECT_EQ(SnapshotFrame("early", {"0:a"}), SnapshotFrame("on-time", {"1:a"}));
}

TEST(Advertisement, SecondKeyOfAnIterationStaysForTheShell) {
  const ScriptedRun run(Script({"2:a", "2:b"}));
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.pc->retraces(), 2u);
  EXPECT_EQ(run.pc->KeyboardContents(), (std::vector<Keystroke>{0x3062}));
  ExpectCreditScreen(run);
}

TEST(Advertisement, ExtendedKeyEndsItWholeAndCtrlCIsAnOrdinaryKey) {
  for (const char* key : {"4:F1", "4:Up", "4:Ctrl-C", "4:Esc"}) {
    SCOPED_TRACE(key);
    const ScriptedRun run(Script({key}));
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_TRUE(run.pc->KeyboardContents().empty());
    ExpectCreditScreen(run);
  }
}

TEST(Advertisement, FullKeyboardBufferKeepsFourteenForTheShell) {
  std::vector<std::string> arguments = Script({});
  for (int i = 0; i < 16; ++i) arguments.insert(arguments.end(), {"--key", "0:x"});
  const ScriptedRun run(arguments);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.pc->KeyboardContents().size(), 14u);
}

TEST(Advertisement, CtrlBreakInTheWaitLeavesThePictureWithCaretC) {
  const ScriptedRun run(Script({"5:Ctrl-Break", "5:a"}));
  EXPECT_EQ(run.result.exit_code, 255);
  EXPECT_EQ(run.pc->retraces(), 5u);
  ExpectCaretCInPicture(*run.pc);
  EXPECT_TRUE(run.pc->KeyboardContents().empty()) << "waiting keystrokes are discarded";
  EXPECT_FALSE(run.pc->break_hooked());
  // The palette is as the fifth pass left it: former entry 0 has reached entry 6.
  EXPECT_EQ(run.pc->dac()[6], (Rgb6{6, 0, 1}));
}

TEST(Advertisement, CtrlBreakWhileDrawingActsAfterOneIteration) {
  const ScriptedRun run(Script({"0:Ctrl-Break"}));
  EXPECT_EQ(run.result.exit_code, 255);
  EXPECT_EQ(run.pc->retraces(), 1u);
  ExpectCaretCInPicture(*run.pc);
}

TEST(Advertisement, CtrlBreakAfterTheKeyReadFollowsTheCredit) {
  const ScriptedRun run(Script({"2:a", "read:b", "read:Ctrl-Break"}));
  EXPECT_EQ(run.result.exit_code, 255);
  EXPECT_EQ(run.pc->video_mode(), kTextMode);
  EXPECT_EQ(run.TextRow(0).substr(0, kCredit.size() + 1), kCredit + " ");
  EXPECT_EQ(run.TextRow(1).substr(0, 3), "^C ");
  EXPECT_EQ(run.pc->cursor_row(), 2);
  EXPECT_EQ(run.pc->cursor_col(), 0);
  EXPECT_TRUE(run.pc->KeyboardContents().empty());
  EXPECT_FALSE(run.pc->break_hooked());
}

TEST(Advertisement, GraphicsStartModeIsReplacedByTextModeFirst) {
  const ScriptedRun run(Script({"1:a"}, {"--start-mode", "13"}));
  EXPECT_EQ(run.result.exit_code, 0);
  ExpectCreditScreen(run);
}

TEST(Advertisement, CreditTakesTheStartAttributeWithoutBlink) {
  const ScriptedRun run(Script({"1:a"}, {"--start-attribute", "9E"}));
  EXPECT_EQ(run.result.exit_code, 0);
  ExpectCreditScreen(run, 0x1E);
}

TEST(Advertisement, PaletteAdvancesOncePerRetraceWhilePictureStaysPut) {
  const std::string directory = ::testing::TempDir() + "/cycling";
  const ScriptedRun run(
      Script({"300:a"}, {"--snapshot", "1:" + directory + "/1", "--snapshot",
                         "256:" + directory + "/256", "--snapshot", "2:" + directory + "/2"}));
  EXPECT_EQ(run.result.exit_code, 0);
  const std::string first = test_support::ReadFile(directory + "/1/dac.bin");
  EXPECT_EQ(first.substr(0, 9), std::string("\x06\x00\x00\x06\x00\x01\x06\x00\x01", 9));
  EXPECT_NE(test_support::ReadFile(directory + "/2/dac.bin"), first);
  EXPECT_EQ(test_support::ReadFile(directory + "/256/dac.bin"), first);
  EXPECT_EQ(test_support::ReadFile(directory + "/256/frame.bin"),
            test_support::ReadFile(directory + "/1/frame.bin"));
}

}  // namespace
}  // namespace morvik
