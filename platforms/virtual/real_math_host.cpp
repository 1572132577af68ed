/*
 * Hands sine, cosine and rounding to the host's C++ math library.
 */
#include <cmath>

#include "machine/real_math.h"

double Sine(double x) {
  return std::sin(x);
}
double Cosine(double x) {
  return std::cos(x);
}
int32_t RoundHalfAwayFromZero(double x) {
  return static_cast<int32_t>(std::lround(x));
}
