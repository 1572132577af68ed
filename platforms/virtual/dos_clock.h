// The DOS time of day (INT 21h 2Ch) on the virtual PC.
#pragma once

#include <cstdint>

#include "machine/platform.h"

namespace morvik {

// The host's local time of day as DOS would give it (a leap second counts
// as the 59th).
DosTime HostTimeOfDay();

// The time of day when dots of the dot clock have passed since start,
// wrapping at midnight.
DosTime DosTimeAfter(DosTime start, int64_t dots);

}  // namespace morvik
