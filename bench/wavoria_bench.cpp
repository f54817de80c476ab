// Building the waveform geometry of a one-hour 48 kHz stereo recording (two series of
// 172,800,000 points) at the default budget of 500000 vertices (goal: under 50 ms). The buffers
// go to the recording device, which keeps a copy of each as the OpenGL back end does. A series
// measures its value range once, when its points are new; the first build pays that scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "recording_device.h"
#include "vocamo/wavoria_core.h"

namespace {

using namespace vocamo;

constexpr int64_t kPoints = int64_t(48000) * 3600;

struct Recording {
  std::shared_ptr<render::testing::DeviceLog> log = std::make_shared<render::testing::DeviceLog>();
  render::testing::RecordingDevice device{log};
  wavoria::TWavoriaCore display;
  Recording() {
    display.SetDevice(&device);
    wavoria::TWavoriaItem* item = display.Items.Add();
    item->SetLength(double(kPoints) * 4);
    for (int channel = 0; channel < 2; ++channel) {
      wavoria::TWavoriaGraphItem* series = item->GraphItems.Add();
      series->SetSamplesLength(kPoints);
      float* v = series->Values();
      for (int64_t i = 0; i < kPoints; ++i) v[i] = float(std::sin(double(i) * 0.001 + channel)) * 0.5f;
    }
  }
};

Recording& TheRecording() {
  static Recording recording;
  return recording;
}

// The whole recording, as the static mode builds it at every set-up (a resize included).
void BM_WaveformWholeRecording(benchmark::State& state) {
  Recording& r = TheRecording();
  for (auto _ : state)
    for (int channel = 0; channel < 2; ++channel) benchmark::DoNotOptimize(r.display.InitSamplesGeometryLines(0, channel));
}
BENCHMARK(BM_WaveformWholeRecording)->Unit(benchmark::kMillisecond);

// One window of a quarter of the recording, as the dynamic mode rebuilds it when the view moves.
void BM_WaveformWindow(benchmark::State& state) {
  Recording& r = TheRecording();
  for (auto _ : state)
    for (int channel = 0; channel < 2; ++channel)
      benchmark::DoNotOptimize(r.display.InitSamplesGeometryLines(0, channel, kPoints / 2, kPoints / 4));
}
BENCHMARK(BM_WaveformWindow)->Unit(benchmark::kMillisecond);

// The first build after the points were filled: the range scan of every point, then the build.
void BM_WaveformFirstBuild(benchmark::State& state) {
  Recording& r = TheRecording();
  for (auto _ : state)
    for (int channel = 0; channel < 2; ++channel) {
      // Taking the writable pointer counts as an edit: the next build measures again.
      benchmark::DoNotOptimize(r.display.Items.GetItem(0)->GraphItems.GetItem(channel)->Values());
      benchmark::DoNotOptimize(r.display.InitSamplesGeometryLines(0, channel));
    }
}
BENCHMARK(BM_WaveformFirstBuild)->Unit(benchmark::kMillisecond);

// For comparison: reading every point once, the least any build that measures the range does.
void BM_ReadWholeRecording(benchmark::State& state) {
  Recording& r = TheRecording();
  for (auto _ : state)
    for (int channel = 0; channel < 2; ++channel) {
      const float* v = r.display.Items.GetItem(0)->GraphItems.GetItem(channel)->Values();
      float largest = 0;
      for (int64_t i = 0; i < kPoints; ++i) largest = std::max(largest, std::fabs(v[i]));
      benchmark::DoNotOptimize(largest);
    }
}
BENCHMARK(BM_ReadWholeRecording)->Unit(benchmark::kMillisecond);

}  // namespace
