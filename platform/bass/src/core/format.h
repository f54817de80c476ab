// The sample format of a channel and the layer's own sample conversions (factor 32768 both
// ways, rounding to nearest and clipping when going to 16-bit, so 16 -> float -> 16 is exact).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vocamo/bass.h"

namespace vocamo::bass {

struct SampleFormat {
  DWORD rate = 0;
  DWORD chans = 0;
  bool isFloat = false;

  DWORD BytesPerSample() const { return isFloat ? 4 : 2; }
  DWORD FrameBytes() const { return chans * BytesPerSample(); }
  // Rounds a byte count down to whole frames.
  uint64_t WholeFrames(uint64_t bytes) const { return FrameBytes() ? bytes - bytes % FrameBytes() : 0; }
};

void Int16ToFloat(const int16_t* in, float* out, size_t samples);
void FloatToInt16(const float* in, int16_t* out, size_t samples);

}  // namespace vocamo::bass
