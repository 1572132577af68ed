/*
 * Turns the text of the two run arguments into values, or into a one-line message that starts with
 * the argument's name. The error string is written only when a parser returns none.
 */
#include "programs/morvik-capture/run_arguments.h"

#include <algorithm>

#include "programs/common/command_line.h"

namespace morvik {
namespace {

// The bounds of the six draws, in the order the background makes them.
constexpr uint16_t kDrawBounds[6] = {2, 2, 4, 2, 2, 4};

}  // namespace

std::optional<std::vector<uint16_t>> ParseDraws(std::string_view text, std::string_view name,
                                                std::string& error) {
  std::vector<std::string_view> parts;
  for (size_t comma; (comma = text.find(',')) != std::string_view::npos;) {
    parts.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  // The rest after the last comma is a part too, so a trailing comma or empty text gives an empty
  // part, which the digit check rejects.
  parts.push_back(text);
  if (parts.size() != 6 || !std::all_of(parts.begin(), parts.end(), IsWholeNumber)) {
    error = std::string(name) + " takes six numbers separated by commas, such as 0,0,3,0,0,2";
    return std::nullopt;
  }
  std::vector<uint16_t> draws;
  for (size_t i = 0; i < parts.size(); ++i) {
    // A number too large for a draw is shown as given.
    const auto draw = ParseNumber<uint16_t>(parts[i]);
    // The parts are known to be digits, so a failed parse means overflow: 70000 gets the same
    // message as a 2 where the bound is 2.
    if (!draw || *draw >= kDrawBounds[i]) {
      error = std::string(name) + ": draw " + std::to_string(i + 1) + " is " +
              EscapeForMessage(parts[i]) + ", which is not below " + std::to_string(kDrawBounds[i]);
      return std::nullopt;
    }
    draws.push_back(*draw);
  }
  return draws;
}

std::optional<DosTime> ParseTime(std::string_view text, std::string_view name, std::string& error) {
  std::optional<uint8_t> hours, minutes, seconds, hundredths;
  // Fixed positions make both digits of each field compulsory: 9:30:00.00 is refused. Any other
  // shape leaves the four values unset.
  if (text.size() == 11 && text[2] == ':' && text[5] == ':' && text[8] == '.') {
    hours = ParseNumber<uint8_t>(text.substr(0, 2));
    minutes = ParseNumber<uint8_t>(text.substr(3, 2));
    seconds = ParseNumber<uint8_t>(text.substr(6, 2));
    hundredths = ParseNumber<uint8_t>(text.substr(9, 2));
  }
  // Hundredths need no range check, since two digits cannot exceed 99.
  if (!hours || !minutes || !seconds || !hundredths || *hours > 23 || *minutes > 59 ||
      *seconds > 59) {
    error = std::string(name) + " takes HH:MM:SS.CC, such as 21:30:00.00, not \"" +
            EscapeForMessage(text) + "\"";
    return std::nullopt;
  }
  return DosTime{*hours, *minutes, *seconds, *hundredths};
}

}  // namespace morvik
