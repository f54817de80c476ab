// One frame of the waveform display drawn by Mesa's llvmpipe under Xvfb: a one-hour 48 kHz
// stereo recording (two rows of 172,800,000 points) at the default budget of 500000 vertices per
// series, static buffers, the grid, selection and cursor, in an 820 x 300 drawing panel. The
// display's render thread draws without a pause between frames; each iteration waits for one
// whole frame of it: the per-frame builders, the draws and the buffer swap.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "vocamo/wavoria.h"

namespace {

using namespace vocamo;

constexpr int64_t kPoints = int64_t(48000) * 3600;
std::atomic<uint64_t> frames{0};

wavoria::TWavoria* TheDisplay() {
  static wavoria::TWavoria* display = [] {
    auto* d = new wavoria::TWavoria;
    d->Animate = false;
    d->SleepBetweenFrames = 0;
    if (const char* aa = std::getenv("WAVORIA_BENCH_AA")) d->Antialiasing = uint32_t(std::atoi(aa));
    d->AfterD3DRender = [](wavoria::TWavoriaItem*) { ++frames; };
    d->ShowCursor = true;
    d->OnNeedPlaybackPosition = [](wavoria::TWavoriaItem* item) { return item->Length() / 3; };
    d->resize(820, 330);
    d->show();
    QElapsedTimer timer;
    timer.start();
    while (!d->PanelSample->window()->windowHandle()->isExposed() && timer.elapsed() < 10000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    wavoria::TWavoriaItem* item = d->Items.Add();
    item->DisplayType = wavoria::wvtMulti;
    item->MultiCount = 2;
    for (int channel = 0; channel < 2; ++channel) {
      wavoria::TWavoriaGraphItem* series = item->GraphItems.Add();
      series->Group = channel;
      series->SetSamplesLength(kPoints);
      float* v = series->Values();
      for (int64_t i = 0; i < kPoints; ++i) v[i] = float(std::sin(double(i) * 0.001 + channel)) * 0.5f;
    }
    item->SetLength(double(kPoints) * 8);
    item->SelectionStart = item->Length() / 4;
    item->SelectionEnd = item->Length() / 2;
    d->Initialize(0);
    d->StartRendering();
    timer.restart();
    // Until a frame has really reached the window (an unexposed window skips the GL work).
    for (bool drawn = false; !drawn && timer.elapsed() < 30000;) {
      std::future<QImage> image = d->RequestFrameImage();
      while (image.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && timer.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
      drawn = image.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready && !image.get().isNull();
    }
    return d;
  }();
  return display;
}

// The argument is the budget of vertices per series: the display's default, and the program's
// for a stereo recording (its budget of 500000 split between the channels).
void BM_WaveformFrameLlvmpipe(benchmark::State& state) {
  wavoria::TWavoria* display = TheDisplay();
  if (!display->HasRenderer() || frames.load() < 3) {
    state.SkipWithError("no OpenGL 3.3 core here");
    return;
  }
  if (display->MaximumVertexCount != uint32_t(state.range(0))) {
    display->StopRendering();
    display->MaximumVertexCount = uint32_t(state.range(0));
    display->InitializeGeometries(0);
    display->StartRendering();
  }
  for (auto _ : state) {
    const uint64_t seen = frames.load();
    while (frames.load() == seen) std::this_thread::yield();
  }
  state.counters["vertices"] = double(display->Items.GetItem(0)->GraphItems.GetItem(0)->VertexCountSamples) * 2;
}
BENCHMARK(BM_WaveformFrameLlvmpipe)->Arg(500000)->Arg(250000)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  TheDisplay()->StopRendering();
  benchmark::Shutdown();
  return 0;
}
