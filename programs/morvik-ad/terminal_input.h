// Everything a terminal sends, cut into tokens: plain bytes, characters
// beyond ASCII, Esc before a byte, and the sequences CSI, SS3, OSC and DCS.
// The one place that knows what a sequence looks like: the key decoder and
// the colour probe both read these tokens, and IsReply tells a terminal's
// answer from a key.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik {

struct TerminalToken {
  enum class Kind {
    kByte,       // one ASCII byte; a lone Esc is the byte 1Bh
    kCharacter,  // a UTF-8 character beyond ASCII, in text
    kEscaped,    // Esc, then the byte
    kCsi,        // Esc [, the parameter bytes in text, then the final byte
    kSs3,        // Esc O, likewise
    kOsc,        // Esc ], the string in text, then BEL or ST
    kDcs,        // Esc P, likewise
  };
  Kind kind = Kind::kByte;
  char byte = 0;  // kByte, kEscaped: the byte; kCsi, kSs3: the final byte
  std::string text;
  bool operator==(const TerminalToken&) const = default;
};

// Whether a token is a terminal's answer rather than a key: every OSC and DCS
// string, device attributes (CSI ... c), status reports (CSI ... n), reports
// with a private marker (CSI ? ..., CSI > ...) and cursor position reports
// (CSI row;column R). A cursor report for row 1 and columns 2 to 16 reads the
// same as F3 with modifiers, so it is F3: the cursor is asked for elsewhere.
bool IsReply(const TerminalToken& token);

// The bytes a token came as (a string ended by ST), to give them back.
std::string TokenBytes(const TerminalToken& token);

class TerminalInput {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an unfinished sequence may wait for its rest, from its first
  // byte: a lone Esc can only be told from a sequence's start by the pause.
  static constexpr std::chrono::milliseconds kSequenceWait{50};
  // A string being dropped (past its 4,096 bytes) is no key: its rest may
  // pause longer (a paste through a loaded machine) before the bytes after
  // it count as keys.
  static constexpr std::chrono::milliseconds kDroppedStringWait{1000};
  // No key's CSI or SS3 sequence, nor a reply a terminal might send late, is
  // longer. A longer one is dropped with the parameter bytes that follow it
  // within the wait, however the bytes arrive; the next other byte starts a
  // token of its own.
  static constexpr size_t kLongestSequence = 64;
  // An OSC or DCS string longer than this (VTE's bound) is dropped, and the
  // bytes after it up to its terminator.
  static constexpr size_t kLongestString = 4096;

  std::vector<TerminalToken> Feed(std::string_view bytes, Clock::time_point now);
  // Gives up an unfinished sequence whose time is over: a lone Esc is the
  // byte Esc; a cut-off CSI or SS3 is its Esc and then its bytes as they
  // stand; a cut-off string is Esc before its introducer, then its bytes.
  std::vector<TerminalToken> Expire(Clock::time_point now);
  // When Expire has something to do, if anything waits.
  std::optional<Clock::time_point> deadline() const;
  bool pending() const { return !pending_.empty(); }
  // The bytes of the unfinished token, as far as they came.
  std::string_view pending_bytes() const { return pending_; }
  // Whether the bytes now coming belong to a string (or the rest of an
  // overlong one), which no key sends.
  bool in_string() const;

 private:
  // Cuts a whole token from the front of pending_; false when more bytes
  // are needed.
  bool CutOne(std::vector<TerminalToken>& tokens, bool at_end);
  void CutAll(std::vector<TerminalToken>& tokens, bool at_end);

  // Drops an overlong string's rest up to its terminator; false when more
  // bytes are needed.
  bool DropString();

  std::string pending_;
  bool dropping_ = false;         // the rest of an overlong sequence
  bool dropping_string_ = false;  // the rest of an overlong string
  size_t string_scanned_ = 2;     // how far the pending string was searched for its end
  Clock::time_point pending_since_;
};

}  // namespace morvik
