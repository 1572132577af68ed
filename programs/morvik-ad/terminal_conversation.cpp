#include "programs/morvik-ad/terminal_conversation.h"

#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cwchar>

namespace morvik {
namespace {

// A round ends without its end marker once nothing has come for this long.
// Before any answer, several seconds: a far link's round trip is seconds.
// Once one came, it tells the round trip: twice that, at least kSilence;
// any answer coming (a slow link's long one) waits on.
constexpr milliseconds kFirstSilence{6000}, kSilence{2000};

// Where the width of a half-block is tried: the second row, for a report of
// the first could read as a modified F3. Erased once the cursor is told.
constexpr std::string_view kWidthTrialPlace = "\x1b[2;1H";
constexpr std::string_view kCursorPositionRequest = "\x1b[6n", kErase = "\x1b[2;1H\x1b[K";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string LocaleHalfBlock() {
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) {
    // Not installed here (a locale from the other end of SSH): its name tells.
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      name = Environment(variable);
      if (!name.empty()) break;
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool utf8 =
        name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
    return utf8 ? std::string(kUtf8HalfBlock) : "";
  }
  const locale_t previous = uselocale(user);
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t size = std::wcrtomb(bytes, L'\u2580', &state);
  uselocale(previous);
  freelocale(user);
  return size == static_cast<size_t>(-1) ? "" : std::string(bytes, size);
}

TerminalSetup TerminalConversation::Hold(std::optional<TerminalColours> forced, int interrupt_fd,
                                         std::vector<Keystroke>* typed) {
  TerminalTraits traits{Environment("TERM"), Environment("TERM_PROGRAM"), TerminfoColours()};
  setup_.batching = BatchingFor(traits);
  setup_.half_block = LocaleHalfBlock();
  // Where East Asian ambiguous characters are drawn wide, the half-block
  // takes two cells: the cursor tells. Asked without one too: whether the
  // terminal reports the cursor at all.
  std::string first = std::string(kWidthTrialPlace) + setup_.half_block +
                      std::string(kCursorPositionRequest) + std::string(kErase);
  // Only palette mode needs the palette's answers.
  const bool ask_palette = forced ? forced == TerminalColours::kPalette : !UrxvtTerminal(traits);
  first += ask_palette ? TerminalColourProbe::TestEntryRequest() : std::string(kStatusRequest);
  bool answered = Round(first, interrupt_fd, typed);
  if (answered && ask_palette) {
    test_sent_ = true;
    tty_.SetPaletteRestore(probe_.UndoTest());  // the test sets one entry
    answered = Round(TerminalColourProbe::TestRequest(), interrupt_fd, typed);
  }
  setup_.answers = probe_.rounds_answered() > 0 ? LinkAnswers::kAttributes
                   : half_block_column_         ? LinkAnswers::kCursorReports
                                                : LinkAnswers::kNone;
  setup_.colours = forced ? *forced : ChooseColours(traits, probe_);
  setup_.palette_black = ShowsTruecolorBlack(traits, probe_);
  setup_.emacs_terminal = traits.term.starts_with("eterm");
  if (half_block_column_ && *half_block_column_ > 2) setup_.half_block.clear();
  if (setup_.colours == TerminalColours::kPalette && answered && probe_.TellsPalette()) {
    Round(TerminalColourProbe::EntriesRequest(), interrupt_fd, typed);
  }
  if (setup_.colours != TerminalColours::kPalette && test_sent_) {
    WriteWithin(tty_.fd(), probe_.UndoTest(), kLeaveWait);
  }
  UpdatePaletteRestore();
  return setup_;
}

bool TerminalConversation::Round(const std::string& request, int interrupt_fd,
                                 std::vector<Keystroke>* typed) {
  if (ended_) return false;
  ++rounds_sent_;
  // Each round asks for the cursor once, the first with the half-block's
  // trial: a round's end marker counts only after its own cursor report,
  // so that a repeated answer cannot end rounds before theirs come.
  WriteWithin(tty_.fd(), rounds_sent_ > 1 ? std::string(kCursorReportRequest) + request : request,
              kLeaveWait);
  round_sent_at_ = Clock::now();
  Clock::time_point last_heard = round_sent_at_;
  while (AnswersDue()) {
    const Clock::duration silence =
        setup_.round_trip    ? std::max<Clock::duration>(kSilence, 2 * *setup_.round_trip)
        : half_block_column_ ? kSilence
                             : kFirstSilence;
    const Clock::time_point give_up = last_heard + silence;
    if (Clock::now() >= give_up) return false;
    // A lone Esc typed meanwhile must not swallow the replies after it.
    std::optional<Clock::time_point> wake = give_up;
    if (const std::optional<Clock::time_point> key_end = reader_.deadline())
      wake = std::min(*wake, *key_end);
    pollfd fds[2] = {{tty_.fd(), POLLIN, 0}, {interrupt_fd, POLLIN, 0}};
    PollUntil(fds, 2, wake);
    if (fds[1].revents & POLLIN) ended_ = true;
    TerminalEvents events = reader_.Expire();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      TerminalEvents more = reader_.ReadAvailable(0);  // answers of every size
      events.replies.insert(events.replies.end(), more.replies.begin(), more.replies.end());
      events.keystrokes.insert(events.keystrokes.end(), more.keystrokes.begin(),
                               more.keystrokes.end());
      if (more.any_byte) last_heard = Clock::now();
      if (more.hung_up) ended_ = true;
    }
    for (const TerminalToken& reply : events.replies) Take(reply);
    typed->insert(typed->end(), events.keystrokes.begin(), events.keystrokes.end());
    if (reader_.wait_ended()) ended_ = true;
    if (ended_) return false;
  }
  return true;
}

void TerminalConversation::Take(const TerminalToken& reply) {
  if (reply.kind != TerminalToken::Kind::kCsi) {
    probe_.Take(reply);
    return;
  }
  if (reply.byte == 'R' && reply.text.starts_with("2;")) {
    ++cursor_reports_;
    int column = 0;
    const std::string_view text = std::string_view(reply.text).substr(2);
    if (!half_block_column_ &&
        std::from_chars(text.data(), text.data() + text.size(), column).ec == std::errc())
      half_block_column_ = column;
    return;
  }
  // An end marker beyond the rounds asked, or ahead of its round's cursor
  // report where the terminal reports the cursor, repeats an earlier one.
  const int answered = probe_.rounds_answered();
  if (reply.byte == 'c' && (!AnswersDue() || (half_block_column_ && cursor_reports_ <= answered)))
    return;
  probe_.Take(reply);
  if (probe_.rounds_answered() > answered) {
    const Clock::duration round_trip = Clock::now() - round_sent_at_;
    slowest_answer_ = std::max(slowest_answer_, round_trip);
    if (!setup_.round_trip) setup_.round_trip = round_trip;
  }
}

Clock::duration TerminalConversation::slowest_answer() const {
  // A round still due has taken this long so far, where the terminal answers.
  if (AnswersDue() && probe_.rounds_answered() > 0)
    return std::max(slowest_answer_, Clock::now() - round_sent_at_);
  return slowest_answer_;
}

void TerminalConversation::TakeReply(const TerminalToken& reply) {
  if (!AnswersDue()) return;
  Take(reply);
  if (reply.kind == TerminalToken::Kind::kOsc) UpdatePaletteRestore();
}

void TerminalConversation::UpdatePaletteRestore() {
  if (setup_.colours == TerminalColours::kPalette) {
    tty_.SetPaletteRestore(probe_.PaletteRestore(setup_.batching));
  } else {
    tty_.SetPaletteRestore(test_sent_ ? probe_.UndoTest() : "");
  }
}

}  // namespace morvik
