#include "vocamo/float80.h"

#include <cmath>

#include "vocamo/bytes.h"

namespace vocamo::float80 {

namespace {

constexpr int kBias = 16383;

// Infinities, NaNs and magnitudes beyond a double read as 0, so no caller ever divides by or
// multiplies with a non-finite value taken from a file.
double Compose(uint16_t signExponent, uint64_t mantissa) {
  int exponent = signExponent & 0x7FFF;
  bool negative = (signExponent & 0x8000) != 0;
  if (exponent == 0x7FFF) return 0.0;
  if (mantissa == 0) return negative ? -0.0 : 0.0;
  // Denormals (exponent 0) use the minimum exponent with the integer bit clear.
  int power = (exponent == 0 ? 1 : exponent) - kBias - 63;
  double value = std::ldexp(static_cast<double>(mantissa), power);
  if (!std::isfinite(value)) return 0.0;
  return negative ? -value : value;
}

void Decompose(double value, uint16_t& signExponent, uint64_t& mantissa) {
  signExponent = 0;
  mantissa = 0;
  if (!std::isfinite(value)) return;  // written as 0, as it would be read back
  if (std::signbit(value)) signExponent = 0x8000;
  if (value == 0.0) return;
  int exponent = 0;
  double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
  // A double's 53 bits fit the 64-bit mantissa exactly; its smallest exponent stays far above
  // the 80-bit format's, so every double is written normalised.
  mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
  signExponent = uint16_t(signExponent | uint16_t(exponent - 1 + kBias));
}

}  // namespace

double FromX87LE(const uint8_t bytes[10]) { return Compose(bytes::GetLE16(bytes + 8), bytes::GetLE64(bytes)); }

void ToX87LE(double value, uint8_t bytes[10]) {
  uint16_t signExponent;
  uint64_t mantissa;
  Decompose(value, signExponent, mantissa);
  bytes::PutLE64(bytes, mantissa);
  bytes::PutLE16(bytes + 8, signExponent);
}

double FromBE(const uint8_t bytes[10]) { return Compose(bytes::GetBE16(bytes), bytes::GetBE64(bytes + 2)); }

void ToBE(double value, uint8_t bytes[10]) {
  uint16_t signExponent;
  uint64_t mantissa;
  Decompose(value, signExponent, mantissa);
  bytes::PutBE16(bytes, signExponent);
  bytes::PutBE64(bytes + 2, mantissa);
}

}  // namespace vocamo::float80
