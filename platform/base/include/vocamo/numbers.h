// Number conversions that C++ leaves undefined or rounds differently from the displays' rules.
#pragma once

#include <cmath>
#include <cstdint>

namespace vocamo {

// Toward zero, as an integer; the fallback for a value that is not finite or lies outside the
// 64-bit range (a plain conversion of those is undefined).
inline int64_t TruncToInt64(double value, int64_t fallback) {
  if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return fallback;
  return int64_t(std::trunc(value));
}

// To the nearest integer, halves to even (the default rounding mode), with the same guard.
inline int64_t RoundToInt64(double value, int64_t fallback) {
  return TruncToInt64(std::nearbyint(value), fallback);
}

}  // namespace vocamo
