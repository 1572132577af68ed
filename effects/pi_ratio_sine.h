// Sines and cosines of the effects' angles, all of the form n × π / d, in
// exact integer arithmetic: the machine needs no maths coprocessor, and every
// platform computes the same integers. The results are rounded to integers in
// one step at the end, halves away from zero, and give the same integers as
// IEEE double precision with the C library's sin and cos for every angle and
// scale the effects use (a test compares them all).
#ifndef MORVIK_EFFECTS_PI_RATIO_SINE_H
#define MORVIK_EFFECTS_PI_RATIO_SINE_H

#include <stdint.h>

// A real number from -1 to 1 in steps of 2^-30.
using Fraction = int32_t;
constexpr Fraction kFractionOne = Fraction{1} << 30;

// sin(numerator × π / denominator) and cos(numerator × π / denominator), for
// a numerator from 0 and a denominator from 1 up to 16383, within 2e-8.
Fraction SineOfPiRatio(uint16_t numerator, uint16_t denominator);
Fraction CosineOfPiRatio(uint16_t numerator, uint16_t denominator);

Fraction MultiplyFractions(Fraction a, Fraction b);

// |x × scale| rounded to the nearest integer, halves away from zero.
uint8_t RoundScaledMagnitude(Fraction x, uint8_t scale);

#endif
