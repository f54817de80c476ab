#include "core/fft.h"

#include <kiss_fftr.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vocamo::bass {

namespace {

// One configuration and one window for the whole library; a transform only reads them, so
// every thread may use them at once.
struct Shared {
  kiss_fftr_cfg config = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
  std::vector<float> window;
  Shared() : window(kFftSize) {
    for (int n = 0; n < kFftSize; ++n)
      window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFftSize));
  }
};

const Shared gShared;

}  // namespace

void ComputeFft4096(const float* mono, float* out) {
  std::vector<float> in(kFftSize);
  std::vector<kiss_fft_cpx> bins(kFftSize / 2 + 1);
  for (int n = 0; n < kFftSize; ++n) in[n] = mono[n] * gShared.window[n];
  kiss_fftr(gShared.config, in.data(), bins.data());
  for (int k = 0; k < kFftBins; ++k) {
    float magnitude = std::hypot(bins[k].r, bins[k].i);
    out[k] = (k == 0 ? 2.0f : 4.0f) * magnitude / kFftSize;
  }
}

}  // namespace vocamo::bass
