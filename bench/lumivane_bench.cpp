// One spectrum frame on the CPU: the 4096-point FFT of the audio layer for a playing stream and
// the 2047 vertices built from it (goal: under 50 microseconds together).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vocamo/bass.h"
#include "vocamo/lumivane_frame.h"
#include "wav_image.h"

namespace {

void BM_SpectrumLine(benchmark::State& state) {
  std::vector<float> values(2048);
  for (int i = 0; i < 2048; ++i) values[i] = float(std::abs(std::sin(i * 0.01)));
  vocamo::lumivane::FFTVertexes out{};
  for (auto _ : state) {
    vocamo::lumivane::BuildFFTVertexes(values.data(), 1.0, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SpectrumLine);

void BM_SpectrumFrame(benchmark::State& state) {
  BASS_Init(0, 44100, 0, nullptr, nullptr);
  std::vector<int16_t> pcm(44100 * 60);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(10000 * std::sin(i * 0.05));
  const auto wav = vocamo::test::WavImage(pcm, 44100, 1);
  const HSTREAM h = BASS_StreamCreateFile(TRUE, wav.data(), 0, wav.size(), 0);
  BASS_ChannelPlay(h, FALSE);
  std::vector<float> values(2048);
  vocamo::lumivane::FFTVertexes out{};
  for (auto _ : state) {
    BASS_ChannelGetData(h, values.data(), BASS_DATA_FFT4096);
    vocamo::lumivane::BuildFFTVertexes(values.data(), 1.0, out);
    benchmark::DoNotOptimize(out.data());
  }
  BASS_Free();
}
BENCHMARK(BM_SpectrumFrame);

}  // namespace
