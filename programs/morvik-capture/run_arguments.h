// The two arguments that choose a run: the random source's draws and the DOS
// time of day at the start. morvik-capture takes them as --draws and --time,
// the web page as #draws= and #time=.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/platform.h"

namespace morvik {

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Digits only, however many: a number, if perhaps too large for its type.
inline bool IsWholeNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Six numbers separated by commas, each below its draw's bound; otherwise
// none, and error says what is wrong with the argument of that name.
std::optional<std::vector<uint16_t>> ParseDraws(std::string_view text, std::string_view name,
                                                std::string& error);

// HH:MM:SS.CC; otherwise none, and error says so for the argument of that
// name, with the text as given (escaped).
std::optional<DosTime> ParseTime(std::string_view text, std::string_view name, std::string& error);

}  // namespace morvik
