// A one-hour mono take at 44100 Hz (16-bit WAV, as the recorder writes it) from Stop to the
// waveform display: the playback stream opened, the item laid out, every N-th frame of a float
// decode kept at the default budget of 500000 points (track bar 2); then, on a live display
// (run under Xvfb: tests/support/with-xvfb.sh), its set-up with the geometry of the whole take
// and the first frame drawn by its render thread, as the recorder does after every stop (the
// program's settings: start-up rotation on, 4-fold multisampling). Wall time, with the file in
// the page cache; the process's peak resident memory is reported as "peak_MiB".
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <chrono>
#include <future>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "WaveformLoading.h"
#include "test_support.h"
#include "vocamo/bass.h"
#include "vocamo/wavoria.h"
#include "wav_image.h"

namespace {

namespace fs = std::filesystem;
using namespace vocamo::app;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 3600;

// A wandering tone, written a second at a time.
const fs::path& HourTake() {
  static vocamo::test::TempDir dir;
  static const fs::path file = [] {
    const fs::path f = dir / "Vocamo recording1.wav";
    std::ofstream out(f, std::ios::binary);
    const auto header = vocamo::test::WavHeader(kRate, 1, false, kRate * kSeconds * 2);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::vector<int16_t> second(kRate);
    double phase = 0;
    for (uint32_t s = 0; s < kSeconds; ++s) {
      for (uint32_t i = 0; i < kRate; ++i) {
        phase += 2 * M_PI * (300 + 100 * std::sin((s * kRate + i) * 1e-5)) / kRate;
        second[i] = int16_t(12000 * std::sin(phase));
      }
      out.write(reinterpret_cast<const char*>(second.data()), std::streamsize(second.size() * 2));
    }
    return f;
  }();
  return file;
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024;
}

void BM_StopToFilledDisplay(benchmark::State& state) {
  BASS_Init(0, 44100, 0, nullptr, nullptr);
  const std::string file = HourTake().string();
  const ErrorBox box = [](const std::string& text, bool) { std::fprintf(stderr, "%s\n", text.c_str()); };
  for (auto _ : state) {
    const HSTREAM channel = OpenRecordingChannel(file, box);
    vocamo::wavoria::TWavoriaCore display;
    display.MaximumVertexCount = 500000;
    AddWaveformItem(display, 1, 96);
    if (!SampleRecordingFile(display, file, SaveProgress{}, box)) state.SkipWithError("not sampled");
    benchmark::DoNotOptimize(display.Items.GetItem(0)->GraphItems.GetItem(0)->SampleCount);
    BASS_StreamFree(channel);
  }
  state.counters["peak_MiB"] = PeakMiB();
  BASS_Free();
}
BENCHMARK(BM_StopToFilledDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();

QApplication& Application() {
  static int argc = 1;
  static char name[] = "waveform_load_bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

void BM_StopToFirstFrame(benchmark::State& state) {
  Application();
  if (!vocamo::render::OpenGLAvailable(4)) {
    state.SkipWithError("no OpenGL 3.3 core: run under Xvfb (tests/support/with-xvfb.sh)");
    return;
  }
  BASS_Init(0, 44100, 0, nullptr, nullptr);
  const std::string file = HourTake().string();
  const ErrorBox box = [](const std::string& text, bool) { std::fprintf(stderr, "%s\n", text.c_str()); };
  vocamo::wavoria::TWavoria display;
  display.SetShowControls(true);
  display.ShowCursor = true;
  display.resize(990, 380);
  display.show();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  for (auto _ : state) {
    const HSTREAM channel = OpenRecordingChannel(file, box);
    display.StopRendering();
    display.Items.Clear();
    display.MaximumVertexCount = 500000;
    AddWaveformItem(display, 1, 96);
    if (!SampleRecordingFile(display, file, SaveProgress{}, box) || !display.Initialize(0)) {
      state.SkipWithError("not shown");
      break;
    }
    std::future<QImage> frame = display.RequestFrameImage();
    display.StartRendering();
    while (frame.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) QApplication::processEvents();
    benchmark::DoNotOptimize(frame.get().width());
    state.PauseTiming();
    BASS_StreamFree(channel);
    state.ResumeTiming();
  }
  display.StopRendering();
  state.counters["peak_MiB"] = PeakMiB();
  BASS_Free();
}
BENCHMARK(BM_StopToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
