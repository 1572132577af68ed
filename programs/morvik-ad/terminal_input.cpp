#include "programs/morvik-ad/terminal_input.h"

#include <algorithm>
#include <charconv>

namespace morvik {

namespace {

// A modified F3 (CSI 1;m R with xterm's modifier parameter m), not a report.
bool ModifiedF3(std::string_view parameters) {
  if (!parameters.starts_with("1;")) return false;
  parameters.remove_prefix(2);
  int modifier = 0;
  const auto result =
      std::from_chars(parameters.data(), parameters.data() + parameters.size(), modifier);
  return result.ec == std::errc() && result.ptr == parameters.data() + parameters.size() &&
         modifier >= 2 && modifier <= 16;
}

}  // namespace

bool IsReply(const TerminalToken& token) {
  using Kind = TerminalToken::Kind;
  if (token.kind == Kind::kOsc || token.kind == Kind::kDcs) return true;
  if (token.kind != Kind::kCsi) return false;
  if (token.byte == 'c' || token.byte == 'n') return true;
  if (!token.text.empty() && (token.text[0] == '?' || token.text[0] == '>')) return true;
  return token.byte == 'R' && token.text.find(';') != std::string::npos && !ModifiedF3(token.text);
}

std::string TokenBytes(const TerminalToken& token) {
  using Kind = TerminalToken::Kind;
  switch (token.kind) {
    case Kind::kByte:
      return std::string(1, token.byte);
    case Kind::kCharacter:
      return token.text;
    case Kind::kEscaped:
      return std::string("\x1b") + token.byte;
    case Kind::kCsi:
      return "\x1b[" + token.text + token.byte;
    case Kind::kSs3:
      return "\x1bO" + token.text + token.byte;
    case Kind::kOsc:
      return "\x1b]" + token.text + "\x1b\\";
    case Kind::kDcs:
      return "\x1bP" + token.text + "\x1b\\";
  }
  return {};
}

std::vector<TerminalToken> TerminalInput::Feed(std::string_view bytes, Clock::time_point now) {
  const size_t waiting = pending_.size();
  pending_.append(bytes);
  const size_t total = pending_.size();
  std::vector<TerminalToken> tokens;
  CutAll(tokens, false);
  // The deadline counts from the first byte of what still waits, or from
  // the last byte dropped.
  if (total - pending_.size() >= waiting || dropping_ || dropping_string_) pending_since_ = now;
  return tokens;
}

std::vector<TerminalToken> TerminalInput::Expire(Clock::time_point now) {
  std::vector<TerminalToken> tokens;
  if (deadline() && now >= *deadline()) {
    if (dropping_string_) pending_.clear();  // an Esc kept for an ST that never came
    dropping_ = dropping_string_ = false;
    CutAll(tokens, true);
  }
  return tokens;
}

std::optional<TerminalInput::Clock::time_point> TerminalInput::deadline() const {
  if (pending_.empty() && !dropping_ && !dropping_string_) return std::nullopt;
  return pending_since_ + (dropping_string_ ? kDroppedStringWait : kSequenceWait);
}

bool TerminalInput::in_string() const {
  return dropping_string_ || (pending_.size() >= 2 && pending_[0] == '\x1b' &&
                              (pending_[1] == ']' || pending_[1] == 'P'));
}

void TerminalInput::CutAll(std::vector<TerminalToken>& tokens, bool at_end) {
  while (!pending_.empty() && CutOne(tokens, at_end)) {
  }
  // A token cut ends a string's search; the next string is searched anew.
  if (!in_string()) string_scanned_ = 2;
}

bool TerminalInput::DropString() {
  for (size_t at = 0; at < pending_.size(); ++at) {
    if (pending_[at] == '\a') {
      pending_.erase(0, at + 1);
      dropping_string_ = false;
      return true;
    }
    if (pending_[at] != '\x1b') continue;
    if (at + 1 == pending_.size()) {
      pending_.erase(0, at);  // perhaps the start of ST
      return false;
    }
    // ST ends it; Esc before anything else ends it too, and starts a token.
    pending_.erase(0, pending_[at + 1] == '\\' ? at + 2 : at);
    dropping_string_ = false;
    return true;
  }
  pending_.clear();
  return false;
}

bool TerminalInput::CutOne(std::vector<TerminalToken>& tokens, bool at_end) {
  using Kind = TerminalToken::Kind;
  auto cut = [&](Kind kind, char byte, size_t text_from, size_t text_size, size_t consumed) {
    tokens.push_back({kind, byte, pending_.substr(text_from, text_size)});
    pending_.erase(0, consumed);
    return true;
  };
  auto drop = [&](size_t consumed) {
    pending_.erase(0, consumed);
    return true;
  };
  if (dropping_string_ && !DropString()) return false;
  if (pending_.empty()) return false;
  const uint8_t first = static_cast<uint8_t>(pending_[0]);
  if (dropping_) {
    if (first >= 0x20 && first <= 0x3F) return drop(1);
    dropping_ = false;  // its final byte, or a key: either way a token of its own
  }
  if (first != 0x1B) {
    if (first < 0x80) return cut(Kind::kByte, pending_[0], 0, 0, 1);
    // The lead byte tells the length; a character cut short ends early.
    const size_t expected = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    size_t length = 1;
    while (length < expected && length < pending_.size() &&
           (static_cast<uint8_t>(pending_[length]) & 0xC0) == 0x80)
      ++length;
    if (length < expected && length == pending_.size() && !at_end) return false;
    return cut(Kind::kCharacter, 0, 0, length, length);
  }
  const char kEsc = '\x1b';
  if (pending_.size() == 1) {
    if (!at_end) return false;
    return cut(Kind::kByte, kEsc, 0, 0, 1);
  }
  const char introducer = pending_[1];
  if (introducer == '[' || introducer == 'O') {
    // Parameters, then a final byte from @ to ~.
    size_t end = 2;
    auto is_final = [&](size_t at) { return pending_[at] >= 0x40 && pending_[at] <= 0x7E; };
    while (end < pending_.size() && end < kLongestSequence && !is_final(end)) ++end;
    if (end == kLongestSequence) {
      dropping_ = true;
      return drop(end);
    }
    if (end == pending_.size()) {
      if (!at_end) return false;
      return cut(Kind::kByte, kEsc, 0, 0, 1);  // cut off: only its Esc counts
    }
    return cut(introducer == '[' ? Kind::kCsi : Kind::kSs3, pending_[end], 2, end - 2, end + 1);
  }
  if (introducer == ']' || introducer == 'P') {
    // A string, ended by BEL or ST; searched only where it was not yet.
    for (size_t end = std::max<size_t>(2, string_scanned_); end < pending_.size(); ++end) {
      if (pending_[end] == '\a' ||
          (pending_[end] == kEsc && end + 1 < pending_.size() && pending_[end + 1] == '\\')) {
        const size_t terminator = pending_[end] == '\a' ? 1 : 2;
        string_scanned_ = 2;
        if (end - 2 > kLongestString) return drop(end + terminator);
        return cut(introducer == ']' ? Kind::kOsc : Kind::kDcs, 0, 2, end - 2, end + terminator);
      }
    }
    // An Esc at the end may begin its ST: searched again with the next byte.
    string_scanned_ = pending_.back() == kEsc ? pending_.size() - 1 : pending_.size();
    if (pending_.size() - 2 > kLongestString) {
      string_scanned_ = 2;
      dropping_string_ = true;
      return drop(2);  // the rest goes as a dropped string's
    }
    if (!at_end) return false;
    string_scanned_ = 2;
    return cut(Kind::kEscaped, introducer, 0, 0, 2);  // cut off: as Esc before a byte
  }
  if (static_cast<uint8_t>(introducer) >= 0x80) return cut(Kind::kByte, kEsc, 0, 0, 1);
  return cut(Kind::kEscaped, introducer, 0, 0, 2);
}

}  // namespace morvik
