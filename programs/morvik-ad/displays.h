// The live displays of morvik-ad. Each runs the advertisement until it ends
// and gives the exit status, or gives nothing and says why it cannot start.
#pragma once

#include <optional>
#include <string>

namespace morvik {

std::optional<int> RunWindowDisplay(std::string* why_not);
std::optional<int> RunTerminalDisplay(std::string* why_not);

}  // namespace morvik
