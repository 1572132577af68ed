// The advertisement in a terminal: half-block cells on the alternate screen,
// raw keyboard input. The loop and its wiring; the terminal itself, its
// input, the conversation at the start, the pacing and the final screen
// have files of their own.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "programs/morvik-ad/displays.h"
#include "programs/morvik-ad/event_pipe.h"
#include "programs/morvik-ad/live_run.h"
#include "programs/morvik-ad/signals.h"
#include "programs/morvik-ad/terminal_conversation.h"
#include "programs/morvik-ad/terminal_final_screen.h"
#include "programs/morvik-ad/terminal_frame.h"
#include "programs/morvik-ad/terminal_link.h"
#include "programs/morvik-ad/terminal_reader.h"
#include "programs/morvik-ad/terminal_tty.h"

namespace morvik {
namespace {

// The way out waits this long at least, and at most the longer, for the
// start-up questions' answers still on their way, twice as long as the
// slowest came.
constexpr milliseconds kAnswersWait{300}, kLongestAnswersWait{5000};
// From the end of the run to the ^C and the prompt: the final picture goes
// only where the measured link carries it within this.
constexpr milliseconds kWayOut{2000};
// What the link's pieces and answers may add to the estimate, before a
// final picture the link should carry is abandoned all the same.
constexpr milliseconds kWayOutSlack{300};

// Events for the display loop, as single bytes on a pipe. A break signal's
// only wakes the wait: LiveRun has typed Ctrl-Break.
enum Event : char { kResized = 'r', kSuspend = 'z', kContinued = 'c', kBreakSignal = 'b' };

// The display loop: keys in, screens out, events between, turning in the
// program's waits (LiveRun::RunHere). It never blocks on the terminal, and
// sends a frame only once the terminal has taken the last one, so a slow
// terminal or link skips frames instead of falling behind, and one that
// stops reading holds up nothing else.
class TerminalLoop {
 public:
  TerminalLoop(TerminalTty& tty, TerminalReader& reader, TerminalConversation& conversation,
               LiveRun& run, EventPipe& events, const TerminalSetup& setup)
      : tty_(tty),
        reader_(reader),
        conversation_(conversation),
        run_(run),
        events_(events),
        link_(tty.fd(), setup.answers, setup.round_trip),
        encoder_(setup.colours, setup.batching, setup.half_block, setup.palette_black) {
    int columns, rows;
    tty_.Size(&columns, &rows);
    encoder_.Resize(columns, rows);
  }

  void Run(const std::vector<Keystroke>& typed_before) {
    for (Keystroke keystroke : typed_before) run_.PostKeystroke(keystroke);
    run_.RunHere();
    // A frame cut part way is closed by the cancel on the way out.
    link_.DropQueued();
  }

  // One turn, in the program's wait until `until`: the newest screen out,
  // then the wait, the terminal read as it comes.
  void Turn(Clock::time_point until) {
    HandleEvents();
    link_.Write();
    PresentNewScreen();
    Wait(until);
    Take(reader_.Expire());
  }

  // After the run: until the answers to what is in flight are in, or their
  // deadlines have passed, or `until`. False where the terminal took
  // nothing meanwhile (it stopped reading) or the link is still busy.
  // Whether the terminal has taken nothing since a request's deadline.
  bool Stalled() {
    link_.Write();  // counts what is past its deadline as lost
    return link_.stalled();
  }

  bool WaitIdle(Clock::time_point until) {
    for (;;) {
      link_.Write();  // counts what is past its deadline as lost
      if (link_.stalled()) return false;
      if (!link_.in_flight()) return true;
      if (Clock::now() >= until) return false;
      Wait(until);
    }
  }

  // Whether the measured link carries `bytes` (and their answers) by `until`;
  // where it was never measured, whether it may be tried.
  bool Carries(size_t bytes, Clock::time_point until) const {
    const std::optional<Clock::duration> takes = link_.TimeFor(bytes);
    return takes ? Clock::now() + *takes <= until : !link_.stalled();
  }

  // After the run: bytes paced as frames are, until the deadline; false
  // when they had to be abandoned.
  bool Send(std::string_view bytes, const std::vector<FrameBreak>& breaks,
            Clock::time_point deadline) {
    link_.Queue(bytes, breaks);
    for (;;) {
      if (!link_.Write()) return false;
      if (!link_.queued()) return true;
      if (Clock::now() >= deadline) break;
      Wait(deadline);
    }
    link_.DropQueued();
    return false;
  }

  // Reads the answers still on their way, so that none reaches the shell:
  // until each has come or its deadline has passed. A terminal that stopped
  // reading gets kLeaveWait, for what it read before its output was dropped.
  void DrainReplies() {
    const bool stalled = link_.stalled();
    Clock::time_point deadline = stalled ? Clock::now() + kLeaveWait : link_.AnswersGoneAt();
    if (conversation_.AnswersDue()) {
      const milliseconds wait =
          std::clamp(std::chrono::ceil<milliseconds>(2 * conversation_.slowest_answer()),
                     kAnswersWait, kLongestAnswersWait);
      deadline = std::max(deadline, Clock::now() + wait);
    }
    const Clock::time_point latest = Clock::now() + kLongestAnswersWait;
    reader_.DrainReplies(
        [this, stalled] {
          return link_.AnswersExpected() || (stalled && link_.unanswered() > 0) ||
                 conversation_.AnswersDue();
        },
        [this](const TerminalToken& reply) { TakeReply(reply); }, deadline);
    // A terminal slower than its estimate (Emacs' with a whole picture to
    // draw) still answers: while its answers keep coming, each gets another
    // deadline, so that none reaches the shell.
    for (int taken = 0; link_.unanswered() > 0 && link_answers_ > taken && Clock::now() < latest;) {
      taken = link_answers_;
      reader_.DrainReplies([this] { return link_.unanswered() > 0; },
                           [this](const TerminalToken& reply) { TakeReply(reply); },
                           std::min(latest, Clock::now() + link_.round_trip().Deadline()));
    }
  }

 private:
  void TakeReply(const TerminalToken& reply) {
    // Terminals answer in order: the conversation's own DA1 comes before any
    // frame's.
    const bool link_answer =
        reply.kind == TerminalToken::Kind::kCsi && reply.byte == link_.answer_end();
    if (!link_answer || (reply.byte == 'c' && conversation_.AnswersDue())) {
      conversation_.TakeReply(reply);
    } else {
      link_.TakeAnswer();
      ++link_answers_;
    }
  }

  void Take(const TerminalEvents& events) {
    for (const TerminalToken& reply : events.replies) TakeReply(reply);
    for (Keystroke keystroke : events.keystrokes) run_.PostKeystroke(keystroke);
    if (events.hung_up && input_open_) {
      input_open_ = false;  // the terminal hung up: as Ctrl-Break
      run_.PostCtrlBreak();
    }
  }

  // Until the terminal has something to read, room for the link's piece, an
  // event, or a deadline (an unfinished key's, the link's, `limit`). Answers
  // are read as they come, so that none waits in the terminal's input when
  // the program is stopped from outside and the shell reads it.
  void Wait(std::optional<Clock::time_point> limit) {
    short terminal_events = input_open_ ? POLLIN : 0;
    if (link_.waits_for_room()) terminal_events |= POLLOUT;
    pollfd fds[2] = {{terminal_events != 0 ? tty_.fd() : -1, terminal_events, 0},
                     {events_.read_fd(), POLLIN, 0}};
    std::optional<Clock::time_point> wake = limit;
    for (const std::optional<Clock::time_point>& other : {reader_.deadline(), link_.wake()}) {
      if (other) wake = wake ? std::min(*wake, *other) : *other;
    }
    const bool ready = PollUntil(fds, 2, wake);
    events_ready_ = ready && (fds[1].revents & POLLIN);
    if (input_open_ && ready && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      // Once a key has ended the wait, only answers are read, keys given back.
      const int due = LinkAnswersDue();
      Take(reader_.wait_ended() ? reader_.ReadAnswers(due) : reader_.ReadAvailable(due));
    }
  }

  // The link's status answers awaited, where nothing else may come before
  // them (the conversation's answers are of other sizes).
  int LinkAnswersDue() const {
    if (conversation_.AnswersDue() || link_.answer_end() != 'c') return 0;
    return link_.unanswered();
  }

  // The events the last wait found: none, where only the terminal woke it.
  void HandleEvents() {
    if (!events_ready_) return;
    events_ready_ = false;
    char received[64];
    ssize_t n = sizeof received;
    // A short read has emptied the pipe.
    while (n == sizeof received && (n = read(events_.read_fd(), received, sizeof received)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        switch (received[i]) {
          case kResized: {
            int columns, rows;
            tty_.Size(&columns, &rows);
            encoder_.Resize(columns, rows);
            redraw_ = true;
            break;
          }
          case kSuspend:
            // Stop the whole job, as the terminal's own suspend would;
            // SIGCONT brings the terminal back. The shell gets the terminal
            // with no answer of ours still to come.
            link_.DropQueued();
            DrainReplies();
            tty_.GiveBack();
            given_back_ = true;  // until SIGCONT's event: nothing drawn on the shell's screen
            kill(0, SIGSTOP);
            break;
          case kContinued:
            // Whatever stopped us, the shell has had the terminal since, and
            // may have read an answer.
            link_.Forget();
            given_back_ = false;
            tty_.Take();
            encoder_.Invalidate();
            redraw_ = true;
            break;
          default:
            break;
        }
      }
    }
  }

  void PresentNewScreen() {
    if (run_.ended() || given_back_ || !link_.Ready()) return;
    if (!run_.TakeNewScreen() && !redraw_) return;
    const LiveScreen& screen = run_.screen();
    if (screen.state.video_mode != kGraphicsMode) return;
    redraw_ = false;
    const std::string& frame = encoder_.Encode(screen.state.frame, screen.colours);
    if (frame.empty()) return;
    link_.Queue(frame, encoder_.breaks());
    run_.CountPresent(frame.size() + link_.request().size());
    link_.Write();
  }

  TerminalTty& tty_;
  TerminalReader& reader_;
  TerminalConversation& conversation_;
  LiveRun& run_;
  EventPipe& events_;
  TerminalLink link_;
  TerminalFrameEncoder encoder_;
  bool input_open_ = true;
  bool redraw_ = false;
  bool given_back_ = false;    // suspended, the terminal the shell's
  bool events_ready_ = false;  // the last wait found an event in the pipe
  int link_answers_ = 0;
};

}  // namespace

std::optional<int> RunTerminalDisplay(std::string* why_not) {
  std::optional<TerminalColours> forced;
  if (const char* setting = std::getenv("MORVIK_TERMINAL_COLOURS");
      setting != nullptr && *setting != '\0') {
    forced = ForcedColours(setting);
    if (!forced) {
      *why_not = "MORVIK_TERMINAL_COLOURS must be palette, truecolor or 256";
      return std::nullopt;
    }
  }
  TerminalTty tty;
  if (!tty.Open(why_not)) return std::nullopt;
  EventPipe events, breaks;
  LiveRun::Display display;
  std::optional<TerminalLoop> loop;
  display.sleep_until = [&](Clock::time_point until) { loop->Turn(until); };
  display.signals = {SIGWINCH, SIGTSTP, SIGCONT};
  display.on_signal = [&](int signal) {
    switch (signal) {
      case SIGWINCH:
        events.Send(kResized);
        break;
      case SIGTSTP:
        events.Send(kSuspend);
        break;
      case SIGCONT:
        events.Send(kContinued);
        break;
      default:
        // A break signal: LiveRun types Ctrl-Break; the waits end.
        breaks.Send(kBreakSignal);
        events.Send(kBreakSignal);
        break;
    }
  };
  LiveRun run(std::move(display));
  InstallFatalSignalHandlers(RestoreTerminalFromSignal);
  tty.Take();
  TerminalReader reader(tty.fd());
  TerminalConversation conversation(tty, reader);
  std::vector<Keystroke> typed;
  const TerminalSetup setup = conversation.Hold(forced, breaks.read_fd(), &typed);
  loop.emplace(tty, reader, conversation, run, events, setup);
  loop->Run(typed);

  const Clock::time_point out_by = Clock::now() + kWayOut;
  const LiveRunResult& result = run.Finish("the terminal display stopped");
  int columns, rows;
  tty.Size(&columns, &rows);
  const FinalScreen final_screen =
      FinalScreenFor(columns, rows, result.last_screen, result.console_output, setup.colours,
                     setup.half_block, setup.emacs_terminal);
  const size_t picture_bytes =
      tty.palette_restore().size() + final_screen.picture.size() + final_screen.closing.size();
  // A picture to follow waits for the answers to what is in flight first:
  // they tell the link, and whether the terminal still reads. Not where the
  // link could not carry it in time anyway (a round trip of seconds).
  const bool idle = !final_screen.picture.empty() && loop->Carries(picture_bytes, out_by) &&
                    loop->WaitIdle(out_by);
  // What a terminal that stopped reading has not read yet is dropped, so
  // that the way back fits and no request of ours reaches it later.
  if (loop->Stalled()) tty.DropUnread();
  if (tty.LeaveScreen()) {
    // The credit first, the palette after it: on a slow link the palette
    // takes seconds. A picture needs the palette first, and goes only where
    // the link carries it in time; where not, the screen keeps what it has,
    // with the ^C where the picture's top left is.
    const bool picture = idle && loop->Carries(picture_bytes, out_by);
    if (picture) {
      tty.WriteAfterLeaving(tty.palette_restore());
      loop->Send(final_screen.picture, final_screen.breaks, out_by + kWayOutSlack);
    }
    tty.WriteAfterLeaving(picture ? final_screen.closing : final_screen.closing_without_picture);
    if (!picture) tty.WriteAfterLeaving(tty.palette_restore());
    loop->DrainReplies();
  } else {
    // The way back went only once what the terminal had not read was
    // dropped (one reading slowly, as Emacs' on a loaded machine): the ^C
    // and the cursor all the same, behind it, where there is room now.
    tty.WriteAfterLeaving(final_screen.closing_without_picture);
  }
  tty.RestoreSettings();
  if (!result.stop_reason.empty()) {
    std::fprintf(stderr, "morvik-ad: %s\n", result.stop_reason.c_str());
  }
  return result.exit_code;
}

}  // namespace morvik
