// A one-hour mono dictation at 44100 Hz saved as MP3 (128 kbit/s) and Opus (64 kbit/s) by the
// program's save, and the same WAV encoded by lame and opusenc alone with the same settings.
// The program's save decodes the WAV in this process, encodes it through libmp3lame (CBR, no
// ReplayGain analysis, the LAME tag frame written at the end) or libopusenc (free VBR), and
// writes its tags; lame (-b 128 --noreplaygain: libmp3lame's defaults otherwise) and opusenc
// (--bitrate 64) read the same WAV from the page cache and write their file. Wall time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "SaveRecording.h"
#include "vocamo/bass.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vocamo::app;

constexpr int kRate = 44100;
constexpr int kSeconds = 3600;

// Speech-like material: a wandering tone with noise, so that the encoders have work to do.
const fs::path& HourRecording() {
  static vocamo::test::TempDir dir;
  static const fs::path file = [] {
    const fs::path f = dir / "hour.wav";
    const uint32_t bytes = uint32_t(kRate) * kSeconds * 2;
    std::ofstream out(f, std::ios::binary);
    uint8_t h[44] = {};
    auto put = [&](size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) h[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(h, "RIFF", 4);
    put(4, 36 + bytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, kRate, 4);
    put(28, kRate * 2, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    put(40, bytes, 4);
    out.write(reinterpret_cast<const char*>(h), 44);
    std::mt19937 noise(7);
    std::vector<int16_t> block(kRate);
    double phase = 0;
    for (int s = 0; s < kSeconds; ++s) {
      for (int i = 0; i < kRate; ++i) {
        phase += 2 * M_PI * (200 + 150 * std::sin(2 * M_PI * (s * kRate + i) / (kRate * 3.0))) / kRate;
        block[size_t(i)] = int16_t(6000 * std::sin(phase) + int(noise() % 2001) - 1000);
      }
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 2));
    }
    return f;
  }();
  return file;
}

void SaveThroughTheProgram(benchmark::State& state, OutputFormat format) {
  const fs::path& wav = HourRecording();
  BASS_Init(0, kRate, 0, nullptr, nullptr);
  vocamo::test::TempDir out;
  SaveRequest request;
  request.recordingFileName = wav.string();
  request.recordingsFolder = out.Path().string() + "/";
  request.editText = "hour";
  request.settings.format = format;
  request.settings.mp3BitRate = 128;
  request.settings.opusBitRate = 64;
  SaveHost host;
  host.askOverwrite = [](const std::string&) { return true; };
  for (auto _ : state)
    if (SaveRecordingToFile(request, host) != SaveResult::Saved) state.SkipWithError("save failed");
}

void RunAlone(benchmark::State& state, const std::vector<std::string>& argv) {
  if (!vocamo::test::HaveTool(argv[0])) {
    state.SkipWithError("encoder missing");
    return;
  }
  for (auto _ : state)
    if (vocamo::test::Run(argv).exitCode != 0) state.SkipWithError("encoder failed");
}

void BM_SaveMP3(benchmark::State& state) { SaveThroughTheProgram(state, OutputFormat::MP3); }
void BM_LameAlone(benchmark::State& state) {
  vocamo::test::TempDir out;
  RunAlone(state, {"lame", "--quiet", "-b", "128", "--noreplaygain", HourRecording().string(), (out / "hour.mp3").string()});
}
void BM_SaveOpus(benchmark::State& state) { SaveThroughTheProgram(state, OutputFormat::Opus); }
void BM_OpusencAlone(benchmark::State& state) {
  vocamo::test::TempDir out;
  RunAlone(state, {"opusenc", "--quiet", "--bitrate", "64", HourRecording().string(), (out / "hour.opus").string()});
}

BENCHMARK(BM_SaveMP3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LameAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SaveOpus)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OpusencAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
