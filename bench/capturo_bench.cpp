// The recording library: what capturing 48 kHz stereo into a WAV file costs in CPU time per
// second of audio, and converting a one-hour WAV through `flac` against running `flac` on it.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "vocamo/CapturoDefs.h"
#include "vocamo/bass.h"
#include "ramp_device.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Real-time capture from the layer's ramp device, two seconds a take. The CPU time is the whole
// process's (the device's thread, the layer's recording thread and the library's writes), so
// it is an upper bound of the library's own share.
void BM_CaptureToWAV(benchmark::State& state) {
  vocamo::test::TempDir dir;
  const std::u16string name = vocamo::test::Utf16Path(dir / "take.wav");
  CapturoHandle recorder = Capturo_Create();
  TCapturoParams p{};
  Capturo_GetParams(recorder, &p);
  p.Device = vocamo::test::RampRecordDevice();
  p.SampleRate = 48000;
  p.NoOfChannels = 2;
  p.Format = cfWAV;
  p.FileName = name.c_str();
  Capturo_SetParams(recorder, p);
  double cpu = 0, audio = 0;
  for (auto _ : state) {
    if (!Capturo_Record(recorder)) return state.SkipWithError("the capture did not start");
    // The steady state only: the device's start and stop are not the recording's cost.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double before = ProcessCpuSeconds();
    const auto sizeBefore = fs::file_size(dir / "take.wav");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    cpu += ProcessCpuSeconds() - before;
    audio += double(fs::file_size(dir / "take.wav") - sizeBefore) / (48000.0 * 4);
    Capturo_Stop(recorder, -1, -1);
  }
  Capturo_Free(recorder);
  state.counters["audio_s"] = audio;
  // The goal is below 1 % of one core.
  state.counters["cpu_percent_of_audio"] = audio > 0 ? 100.0 * cpu / audio : 0;
}
BENCHMARK(BM_CaptureToWAV)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One hour of 48 kHz stereo, made once by sox.
struct HourWAV {
  HourWAV() {
    path = dir / "hour.wav";
    ready = vocamo::test::Run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth", "3600",
                               "pinknoise", "vol", "0.3"})
                .exitCode == 0;
  }
  vocamo::test::TempDir dir;
  fs::path path;
  bool ready = false;
};
HourWAV& Hour() {
  static HourWAV hour;
  return hour;
}

void BM_ConvertHourThroughFlac(benchmark::State& state) {
  if (!Hour().ready) return state.SkipWithError("sox could not make the file");
  static const bool initialised = BASS_Init(0, 44100, 0, nullptr, nullptr) != 0;
  if (!initialised) return state.SkipWithError("no audio layer");
  CapturoHandle recorder = Capturo_Create();
  const std::u16string input = vocamo::test::Utf16Path(Hour().path), output = vocamo::test::Utf16Path(Hour().dir / "capturo.flac");
  TCapturoEncodingParams e{};
  e.FileName = output.c_str();
  e.Format = cfCommandLine;
  e.EncCmdLine = u"flac -s -f -o {o} -";
  e.EncoderPriority = NORMAL_PRIORITY_CLASS;
  for (auto _ : state)
    if (!Capturo_SaveWAVRecordingToFile(recorder, input.c_str(), e)) return state.SkipWithError("conversion failed");
  Capturo_Free(recorder);
}
BENCHMARK(BM_ConvertHourThroughFlac)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// The same encoder on the same file, alone: the conversion's goal is within 10 % of this.
void BM_FlacAloneOnTheHour(benchmark::State& state) {
  if (!Hour().ready) return state.SkipWithError("sox could not make the file");
  const std::string output = (Hour().dir / "alone.flac").string();
  for (auto _ : state)
    if (vocamo::test::Run({"flac", "-s", "-f", "-o", output, Hour().path.string()}).exitCode != 0)
      return state.SkipWithError("flac failed");
}
BENCHMARK(BM_FlacAloneOnTheHour)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
