// 80-bit extended floats, written out explicitly because long double differs between machines.
#pragma once

#include <cstdint>

namespace vocamo::float80 {

// x87 layout, little-endian: 64-bit mantissa with explicit integer bit, then sign and exponent.
double FromX87LE(const uint8_t bytes[10]);
void ToX87LE(double value, uint8_t bytes[10]);
// The same layout big-endian (IEEE 754 extended as in AIFF's sample rate).
double FromBE(const uint8_t bytes[10]);
void ToBE(double value, uint8_t bytes[10]);

}  // namespace vocamo::float80
