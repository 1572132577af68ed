// The run-time's pseudo-random source: Marsaglia's xorshift32, seeded from
// the DOS time of day, with rejection sampling so that every value below n is
// equally likely. Both platforms draw through these.
#ifndef MORVIK_PLATFORMS_RANDOM_SOURCE_H
#define MORVIK_PLATFORMS_RANDOM_SOURCE_H

#include <stdint.h>

#include "machine/platform.h"

inline uint32_t RandomSeedFromTime(DosTime time) {
  const uint32_t centiseconds =
      ((time.hours * 60u + time.minutes) * 60u + time.seconds) * 100u + time.hundredths;
  // Neighbouring times must give unrelated states; xorshift needs a non-zero one.
  const uint32_t state = centiseconds * 2654435761u + 0x6D2B79F5u;
  return state != 0 ? state : 1;
}

inline uint32_t NextRandomState(uint32_t state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// A draw from 0 to n - 1 (0 when n is 0, which has no such range).
inline uint16_t RandomBelowFromState(uint32_t* state, uint16_t n) {
  if (n == 0) return 0;
  // The largest multiple of n that 16 random bits can reach; above it, draw again.
  const uint32_t limit = 0x10000u - 0x10000u % n;
  uint32_t bits;
  do {
    *state = NextRandomState(*state);
    bits = *state >> 16;
  } while (bits >= limit);
  return static_cast<uint16_t>(bits % n);
}

#endif
