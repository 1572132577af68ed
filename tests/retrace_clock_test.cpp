// The retrace clock against the VGA's own figures for its 70 Hz modes,
// written out here rather than taken from the clock's constants.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "machine/machine.h"
#include "test_support.h"

namespace morvik {
namespace {

using test_support::GraphicsMachine;

constexpr double kDotClockHz = 25.175e6;
constexpr double kDotsPerLine = 800;      // 640 shown, 160 of blanking
constexpr double kFrameRateHz = 70.086;   // as published, to five figures
constexpr double kLinesBeforeSync = 412;  // 400 shown, then the bottom border and front porch
constexpr double kSyncLines = 2;

double LinesIn(double seconds) {
  return seconds * kDotClockHz / kDotsPerLine;
}

// Lines are whole: a measurement that is not is a fault in itself.
void ExpectWholeLines(double seconds, double lines) {
  EXPECT_NEAR(LinesIn(seconds), lines, 1e-6);
}

TEST(RetraceClock, FramesFollowAtTheVgaRate) {
  GraphicsMachine machine;
  WaitVerticalRetrace();
  // The frame's lines, as the dot clock and the frame rate give them: 449.
  const double lines_per_frame = std::round(kDotClockHz / kDotsPerLine / kFrameRateHz);
  const double first = machine.pc->elapsed_seconds();
  double previous = first;
  for (int frame = 1; frame <= 70; ++frame) {
    SCOPED_TRACE(frame);
    // Called during a retrace, the wait runs to the start of the next one.
    WaitVerticalRetrace();
    ExpectWholeLines(machine.pc->elapsed_seconds() - previous, lines_per_frame);
    previous = machine.pc->elapsed_seconds();
  }
  EXPECT_EQ(machine.pc->retraces(), 71u);
  const double frame_rate = 70 / (machine.pc->elapsed_seconds() - first);
  EXPECT_NEAR(frame_rate, 70.09, 0.005) << "70.086 Hz to four significant figures";
}

TEST(RetraceClock, TheFirstSyncFollowsTheShownLinesAndTheBorder) {
  GraphicsMachine machine;
  WaitVerticalRetrace();
  ExpectWholeLines(machine.pc->elapsed_seconds(), kLinesBeforeSync);
}

TEST(RetraceClock, StatusBitIsSetForTheVerticalSync) {
  GraphicsMachine machine;
  for (int retrace = 0; retrace < 3; ++retrace) {
    WaitVerticalRetrace();
    const double start = machine.pc->elapsed_seconds();
    while (InPort(kInputStatusPort) & kVerticalRetraceBit) {
    }
    ExpectWholeLines(machine.pc->elapsed_seconds() - start, kSyncLines);
  }
}

TEST(RetraceClock, DosTimeKeepsPaceWithTheFrames) {
  VirtualPc::Options options;
  options.start_time = {12, 0, 0, 0};
  VirtualPc pc(options);
  MachineBinding binding(pc);
  for (int retrace = 0; retrace < 1000; ++retrace) WaitVerticalRetrace();
  // 412 lines, then 999 frames at 70.086 Hz: 14.267 seconds.
  const DosTime time = pc.DosTimeOfDay();
  EXPECT_EQ((std::array<int, 4>{time.hours, time.minutes, time.seconds, time.hundredths}),
            (std::array<int, 4>{12, 0, 14, 26}));
}

TEST(RetraceClock, DosTimeWrapsAtMidnight) {
  VirtualPc::Options options;
  options.start_time = {23, 59, 59, 99};
  VirtualPc pc(options);
  MachineBinding binding(pc);
  WaitVerticalRetrace();  // 13 ms later
  const DosTime time = pc.DosTimeOfDay();
  EXPECT_EQ((std::array<int, 4>{time.hours, time.minutes, time.seconds, time.hundredths}),
            (std::array<int, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace morvik
