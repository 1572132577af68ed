/*
 * Gives the DOS time of day, either from the host's clock or from a start time plus elapsed dots,
 * counted in centiseconds.
 */
#include "platforms/virtual/dos_clock.h"

#include <ctime>

#include "platforms/virtual/retrace_clock.h"

namespace morvik {

DosTime HostTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
          static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
          static_cast<uint8_t>(now.tv_nsec / 10'000'000)};
}

DosTime DosTimeAfter(DosTime start, int64_t dots) {
  const int64_t start_centiseconds =
      ((start.hours * 60 + start.minutes) * 60 + start.seconds) * 100 + start.hundredths;
  // Multiplying before dividing keeps the fractions of a second.
  const int64_t elapsed_centiseconds = dots * 100 / RetraceTiming::kDotClockHz;
  // One centisecond after 23:59:59.99 is 8640000 % 8640000 = 0, which is midnight.
  const int64_t now = (start_centiseconds + elapsed_centiseconds) % (24 * 60 * 60 * 100);
  return {static_cast<uint8_t>(now / 360000), static_cast<uint8_t>(now / 6000 % 60),
          static_cast<uint8_t>(now / 100 % 60), static_cast<uint8_t>(now % 100)};
}

}  // namespace morvik
