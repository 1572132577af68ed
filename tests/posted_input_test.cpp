// Input from outside the program's thread: it lands at the program's next
// machine access, whichever access that is, and a stop request ends the run
// there, with the host's threads or with a host's own sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "machine/machine.h"
#include "machine/platform.h"
#include "test_support.h"

namespace morvik {
namespace {

// Each access gets a fresh VirtualPc, because a key let in by one access would still be in the
// buffer for the next and hide a failure there.
TEST(PostedInput, LandsAtTheNextMachineAccessOfAnyKind) {
  const std::pair<const char*, std::function<void()>> kAccesses[] = {
      {"ReadFrameBuffer", [] { ReadFrameBuffer(0); }},
      {"WriteFrameBuffer", [] { WriteFrameBuffer(0, 1); }},
      {"InPort", [] { InPort(kDacWriteIndexPort); }},
      {"OutPort", [] { OutPort(kDacWriteIndexPort, 0); }},
      {"ReadFontByte", [] { ReadFontByte(0); }},
      {"SetVideoMode", [] { SetVideoMode(kTextMode); }},
      {"RandomBelow", [] { RandomBelow(2); }},
      {"SeedRandomFromClock", [] { SeedRandomFromClock(); }},
      {"BiosVideoMode", [] { BiosVideoMode(); }},
      {"BiosAttributeAtCursor", [] { BiosAttributeAtCursor(); }},
      {"BiosWriteCharacter", [] { BiosWriteCharacter('x', 7); }},
      {"BiosTeletype", [] { BiosTeletype('x', 7); }},
      {"BiosPeekKeystroke",
       [] {
         uint16_t keystroke;
         BiosPeekKeystroke(&keystroke);
       }},
      {"HookBreakInterrupt",
       [] {
         // Static, so that the address given to the hook stays valid after the lambda returns.
         static volatile uint8_t flag;
         HookBreakInterrupt(&flag);
       }},
      {"UnhookBreakInterrupt", [] { UnhookBreakInterrupt(); }},
      {"DosTimeOfDay", [] { DosTimeOfDay(); }},
  };
  for (const auto& [name, access] : kAccesses) {
    SCOPED_TRACE(name);
    VirtualPc pc{VirtualPc::Options{}};
    MachineBinding binding(pc);
    pc.PostKeystroke(0x1E61);
    // PostKeystroke runs on the program's own thread here, yet the key must still be held back
    // until access() runs.
    EXPECT_TRUE(pc.KeyboardContents().empty()) << "not before the program touches the machine";
    access();
    EXPECT_EQ(pc.KeyboardContents(), (std::vector<Keystroke>{0x1E61}));
  }
}

// Has no way out of its own: a run ends only when something inside WaitVerticalRetrace ends it.
void WaitForever() {
  for (;;) WaitVerticalRetrace();
}

// EndProgram is reached only after ReadKeystroke has returned, so exit code 0 shows that the
// posted key was read.
void WaitForAKey() {
  StartConsole();
  ReadKeystroke();
  EndProgram(0);
}

TEST(PostedInput, StopRequestEndsTheRunAtTheNextAccess) {
  VirtualPc pc{VirtualPc::Options{}};
  VirtualPc::Hooks hooks;
  hooks.retrace_started = [&](uint32_t retrace) {
    if (retrace == 3) pc.RequestStop("asked to stop");
    // Bounds the endless loop: if the request were lost, the run would end here instead of hanging
    // the test.
    if (retrace == 100) throw RunStopped("the stop request never landed");
  };
  pc.SetHooks(hooks);
  const RunResult result = RunOnVirtualPc(pc, WaitForever);
  EXPECT_FALSE(result.exit_code);
  EXPECT_EQ(result.stop_reason, "asked to stop");
  // Three, not four: the request made as retrace 3 starts takes effect before another retrace
  // begins.
  EXPECT_EQ(pc.retraces(), 3u);
}

TEST(PostedInput, ReachesAProgramWaitingOnTheHostsThreads) {
  VirtualPc::Options options;
  options.timing = Timing::kReal;
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop request" : "keystroke");
    VirtualPc pc(options);
    // Posted whenever the thread gets to it: before the wait or during it.
    std::thread poster([&] {
      if (stop) {
        pc.RequestStop("asked to stop");
      } else {
        pc.PostKeystroke(0x1E61);
      }
    });
    const RunResult result = RunOnVirtualPc(pc, stop ? WaitForever : WaitForAKey);
    // The thread uses pc and stop by reference, so it has to finish before this pass of the loop
    // destroys them.
    poster.join();
    // A stopped run has no exit code, while one ended by EndProgram has 0 and an empty stop
    // reason.
    EXPECT_EQ(result.exit_code, stop ? std::nullopt : std::optional<int>(0));
    EXPECT_EQ(result.stop_reason, stop ? "asked to stop" : "");
  }
}

TEST(PostedInput, ReachesAProgramThroughAHostsOwnSleep) {
  struct Case {
    const char* what;
    void (*program)();
    bool stop;
  };
  const Case kCases[] = {
      {"a keystroke read", WaitForAKey, false},
      {"retraces waited for", WaitForever, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Filled in after the machine is built: the options must already hold the sleep function then,
    // and its lambda, capturing by reference, sees the later value.
    VirtualPc* pc = nullptr;
    int sleeps = 0;
    VirtualPc::Options options;
    options.timing = Timing::kReal;
    // A host without threads, which sleeps in slices of at most a
    // millisecond: its input arrives while the program sleeps.
    options.sleep_until = [&](std::chrono::steady_clock::time_point deadline) {
      std::this_thread::sleep_until(
          std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
      // At a millisecond or so a sleep, a lost input ends the run after about a second.
      if (++sleeps > 1000) throw RunStopped("the input never landed");
      // Waiting for the second sleep puts the input inside the program's wait, not before it.
      if (sleeps != 2) return;
      if (c.stop) {
        pc->RequestStop("asked to stop");
      } else {
        pc->PostKeystroke(0x1E61);
      }
    };
    VirtualPc machine(options);
    pc = &machine;
    const RunResult result = RunOnVirtualPc(machine, c.program);
    EXPECT_EQ(result.exit_code, c.stop ? std::nullopt : std::optional<int>(0))
        << result.stop_reason;
    EXPECT_EQ(sleeps, 2) << "input is looked for after every sleep";
  }
}

}  // namespace
}  // namespace morvik
