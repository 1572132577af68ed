// The real arithmetic the effects need. Each platform defines these: the
// host with its C library, DOS with the x87 instructions.
#ifndef MORVIK_MACHINE_REAL_MATH_H
#define MORVIK_MACHINE_REAL_MATH_H

#include <stdint.h>

constexpr double kPi = 3.14159265358979323846;

double Sine(double x);
double Cosine(double x);
// Nearest integer, halves away from zero; |x| stays far below 2^31 here.
int32_t RoundHalfAwayFromZero(double x);

inline double AbsoluteValue(double x) {
  return x < 0 ? -x : x;
}

#endif
