// The spectrum of BASS_DATA_FFT4096: 4096 frames mixed to mono, periodic Hann window, real FFT
// (kissfft, one configuration shared read-only by every caller), 2048 magnitudes scaled so a
// full-scale sine at a bin centre gives 1.0.
#pragma once

namespace vocamo::bass {

constexpr int kFftSize = 4096;
constexpr int kFftBins = 2048;

// `mono` holds kFftSize samples (zeros where fewer frames exist); writes kFftBins values.
void ComputeFft4096(const float* mono, float* out);

}  // namespace vocamo::bass
