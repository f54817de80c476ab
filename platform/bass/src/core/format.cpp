/*
 * Scales samples between 16-bit and float one by one, without any state.
 */
#include "core/format.h"

#include <cmath>

namespace vocamo::bass {

void Int16ToFloat(const int16_t* in, float* out, size_t samples) {
  constexpr float kScale = 1.0f / 32768.0f;
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<float>(in[i]) * kScale;
}

void FloatToInt16(const float* in, int16_t* out, size_t samples) {
  for (size_t i = 0; i < samples; ++i) {
    float s = in[i] * 32768.0f;
    // The negated test also catches NaN, which becomes 0. At the other end 1.0f scales to 32768
    // and is clipped to 32767.
    if (!(s > -32768.0f)) s = std::isnan(s) ? 0.0f : -32768.0f;
    if (s > 32767.0f) s = 32767.0f;
    out[i] = static_cast<int16_t>(std::lrintf(s));
  }
}

}  // namespace vocamo::bass
