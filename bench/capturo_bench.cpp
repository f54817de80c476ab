// The recording library: what capturing 48 kHz stereo into a WAV file costs in CPU time per
// second of audio, and converting a WAV through `flac` against running `flac` on it.
//
// Capture through a sound server, process against process: a private PulseAudio daemon whose
// pipe source is fed 48 kHz stereo in real time (10 ms at a time); capture_run (the library
// recording the default input into a WAV file, as the program does: SDL's callback, the ring,
// the layer's recording thread, the WAV writer) and parecord (48 kHz stereo s16 into a WAV
// file) each record it. The CPU time of each whole process (every thread) is read from /proc
// over the same 5 s of steady capture, one second after its start.
//
// The conversion and flac alone do the same work: the same 16-bit WAV file from the page cache,
// the same flac options, one flac process each, and the same FLAC file comes out. The
// conversion opens the file as a decode stream in this process and pipes a WAV header with the
// true length and the file's samples (spliced from the file) to flac; flac alone reads the
// file. Both are measured as CPU time of this process and its finished children, per run.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "vocamo/CapturoDefs.h"
#include "vocamo/bass.h"
#include "audio_devices.h"
#include "ramp_device.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
double ProcessCpuSeconds() { return CpuSeconds(RUSAGE_SELF); }
// This process and the children it has waited for, such as encoder processes.
double ProcessAndChildrenCpuSeconds() { return CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN); }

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

// The private sound server, fed for as long as the benchmark runs.
struct Server {
  Server() : daemon(dir.Path(), 48000, 2) {
    if (!daemon.Ready()) return;
    daemon.UseForSdl();
    std::vector<uint8_t> tone(48000 * 4 * 2);
    for (size_t i = 0; i < tone.size() / 2; ++i) {
      const auto v = int16_t(8000 * std::sin(double(i / 2) * 0.0576));
      tone[2 * i] = uint8_t(v), tone[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    daemon.Feed(std::move(tone));
    ready = true;
  }
  vocamo::test::TempDir dir;
  vocamo::test::PulseDaemon daemon;
  bool ready = false;
};
Server& PulseServer() {
  static Server server;
  return server;
}

// Nanoseconds on a CPU of every thread of a running process.
uint64_t ProcessCpuNs(pid_t pid) {
  uint64_t total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(task.path() / "schedstat");
    uint64_t ns = 0;
    if (stat >> ns) total += ns;
  }
  return total;
}

void CaptureAsProcess(benchmark::State& state, std::vector<std::string> argv) {
  if (!PulseServer().ready) return state.SkipWithError("no private PulseAudio daemon");
  vocamo::test::TempDir dir;
  argv.push_back((dir / "take.wav").string());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
      return state.SkipWithError("the recorder could not be started");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t before = ProcessCpuNs(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const uint64_t after = ProcessCpuNs(pid);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += double(after - before) / 1e9;
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The take must hold at least the measured seconds, or nothing was recorded.
    std::error_code error;
    if (fs::file_size(dir / "take.wav", error) < 5u * 48000 * 4)
      return state.SkipWithError("the take is shorter than the time measured");
  }
  state.counters["cpu_percent_of_a_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
}

void BM_CaptureThroughPulse(benchmark::State& state) { CaptureAsProcess(state, {CAPTURE_RUN}); }
BENCHMARK(BM_CaptureThroughPulse)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ParecordThroughPulse(benchmark::State& state) {
  if (!vocamo::test::HaveTool("parecord")) return state.SkipWithError("parecord is missing");
  CaptureAsProcess(state, {"parecord", "--rate=48000", "--channels=2", "--format=s16le", "--file-format=wav"});
}
BENCHMARK(BM_ParecordThroughPulse)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Ten minutes of 48 kHz stereo noise, made once by sox and read once into the page cache.
struct SourceWAV {
  SourceWAV() {
    path = dir / "ten-minutes.wav";
    ready = vocamo::test::Run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth", "600",
                               "pinknoise", "vol", "0.3"})
                .exitCode == 0 &&
            !vocamo::test::ReadFile(path).empty();
  }
  vocamo::test::TempDir dir;
  fs::path path;
  bool ready = false;
};
SourceWAV& Source() {
  static SourceWAV source;
  return source;
}

// Paired runs: every iteration converts the file and runs flac alone on it, back to back and
// each in turn first, so that both meet the same load. The figures are medians over the
// iterations of each side's CPU time and of the two runs' ratio, which a busy machine moves
// less than either time. The goal is a ratio of at most 1.05.
void BM_ConversionAgainstFlacAlone(benchmark::State& state) {
  if (!Source().ready) return state.SkipWithError("sox could not make the file");
  static const bool initialised = BASS_Init(0, 44100, 0, nullptr, nullptr) != 0;
  if (!initialised) return state.SkipWithError("no audio layer");
  CapturoHandle recorder = Capturo_Create();
  const std::u16string input = vocamo::test::Utf16Path(Source().path), output = vocamo::test::Utf16Path(Source().dir / "capturo.flac");
  TCapturoEncodingParams e{};
  e.FileName = output.c_str();
  e.Format = cfCommandLine;
  e.EncCmdLine = u"flac -s -f -o {o} -";
  e.EncoderPriority = NORMAL_PRIORITY_CLASS;
  const std::string alone = (Source().dir / "alone.flac").string();
  std::vector<double> conversion, flac, ratio;
  bool conversionFirst = false;
  for (auto _ : state) {
    double c = 0, f = 0;
    auto convert = [&] {
      const double before = ProcessAndChildrenCpuSeconds();
      const bool ok = Capturo_SaveWAVRecordingToFile(recorder, input.c_str(), e) != 0;
      c = ProcessAndChildrenCpuSeconds() - before;
      return ok;
    };
    auto flacAlone = [&] {
      const double before = ProcessAndChildrenCpuSeconds();
      const bool ok = vocamo::test::Run({"flac", "-s", "-f", "-o", alone, Source().path.string()}).exitCode == 0;
      f = ProcessAndChildrenCpuSeconds() - before;
      return ok;
    };
    const bool ok = conversionFirst ? convert() && flacAlone() : flacAlone() && convert();
    if (!ok) return state.SkipWithError("the conversion or flac failed");
    conversionFirst = !conversionFirst;
    conversion.push_back(c);
    flac.push_back(f);
    ratio.push_back(c / f);
  }
  Capturo_Free(recorder);
  state.counters["conversion_cpu_s"] = vocamo::test::Median(conversion);
  state.counters["flac_alone_cpu_s"] = vocamo::test::Median(flac);
  state.counters["cpu_ratio"] = vocamo::test::Median(ratio);
  // The results must be the same file, or the two did not do the same work.
  if (vocamo::test::ReadFile(Source().dir / "capturo.flac") != vocamo::test::ReadFile(alone))
    state.SkipWithError("the conversion's FLAC differs from flac's own");
}
BENCHMARK(BM_ConversionAgainstFlacAlone)->Iterations(15)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
