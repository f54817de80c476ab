// libFramwise.so against other programs on one-hour MP3 files in the page cache, process against
// process (framwise_run is the library run on its own), wall time:
// - counting the frames: framwise_run count (one walk over every frame header) against mp3val
//   (a walk over every frame header with its checks and report);
// - copying the second half (from the middle frame to the end: the library counts first, as the
//   program's paste does) and the middle third (an explicit frame count), each written to a new
//   file, synced and renamed over the destination, against cp of a file that holds just those
//   bytes followed by sync of the copy: the floor for writing them safely (two process starts
//   on that side, one on the library's, about a millisecond each);
// - on two sources: a real file from LAME (through ffmpeg) with its Info frame, and a synthetic
//   one of bare 128 kbit/s frames with no Info frame.
// The counts are separate benchmarks; for paired figures of those run with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using vocamo::bench::Warm;
using vocamo::test::Run;

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 and 418-byte frames as an encoder pads them.
const fs::path& SyntheticFile() {
  static const fs::path file = vocamo::bench::MadeOnce("framwise-one-hour-bare.mp3", [](const fs::path& out) {
    std::ofstream stream(out, std::ios::binary);
    std::vector<char> frame(418, 0);
    int64_t rest = 0;
    for (int i = 0; i < 137813; ++i) {
      rest += 128000 * 144 % 44100;
      const bool padded = rest >= 44100;
      if (padded) rest -= 44100;
      frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(padded ? 0x92 : 0x90), frame[3] = 0x44;
      stream.write(frame.data(), padded ? 418 : 417);
    }
    return bool(stream.flush());
  });
  return file;
}

int64_t Frames(const fs::path& path) {
  const auto r = Run({FRAMWISE_RUN, "count", path.string()});
  return r.exitCode == 0 ? std::stoll(r.output) : -1;
}

const fs::path& Source(int which) { return which == 0 ? vocamo::bench::OneHourMp3() : SyntheticFile(); }
const char* SourceName(int which) { return which == 0 ? "lame" : "bare"; }

bool Ready(benchmark::State& state, int which) {
  state.SetLabel(SourceName(which));
  static bool warmed[2] = {false, false};
  if (!warmed[which] && !(warmed[which] = Warm(Source(which)))) {
    state.SkipWithError("the source could not be made (ffmpeg)");
    return false;
  }
  return true;
}

void CountFramwise(benchmark::State& state) {
  if (!Ready(state, int(state.range(0)))) return;
  for (auto _ : state)
    if (Run({FRAMWISE_RUN, "count", Source(int(state.range(0))).string()}).exitCode != 0) state.SkipWithError("count failed");
}
BENCHMARK(CountFramwise)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void CountMp3val(benchmark::State& state) {
  if (!Ready(state, int(state.range(0)))) return;
  if (!vocamo::test::HaveTool("mp3val")) return state.SkipWithError("mp3val is missing");
  for (auto _ : state)
    if (Run({"mp3val", Source(int(state.range(0))).string()}).exitCode != 0) state.SkipWithError("mp3val failed");
}
BENCHMARK(CountMp3val)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ranges: the second half to the end (count -1), the middle third by its frame count.
struct Range {
  int64_t start, count;
};
Range RangeOf(int which, int kind) {
  const int64_t n = Frames(Source(which));
  return kind == 0 ? Range{n / 2, -1} : Range{n / 3, n / 3};
}
const char* RangeName(int kind) { return kind == 0 ? "second half" : "middle third"; }

// Paired runs: every iteration makes the library's copy and cp + sync of the same bytes back to
// back, each in turn first, so that both meet the same load on a busy machine. The figures
// are medians over the iterations: of each side's wall time and of the two runs' ratio, which
// load moves less than either time. The goal is a ratio of at most 1.2.
void CopyAgainstCpAndSync(benchmark::State& state) {
  const int which = int(state.range(0)), kind = int(state.range(1));
  if (!Ready(state, which)) return;
  state.SetLabel(std::string(SourceName(which)) + ", " + RangeName(kind));
  const Range range = RangeOf(which, kind);
  vocamo::test::TempDir dir;
  const fs::path same = dir / "same-bytes.mp3", dest = dir / "copy.mp3";
  const std::vector<std::string> copy = {FRAMWISE_RUN, "copy", Source(which).string(), dest.string(),
                                         std::to_string(range.start), std::to_string(range.count)};
  if (Run({FRAMWISE_RUN, "copy", Source(which).string(), same.string(), std::to_string(range.start),
           std::to_string(range.count)})
          .exitCode != 0 ||
      !Warm(same))
    return state.SkipWithError("the bytes to copy could not be made");
  using Clock = std::chrono::steady_clock;
  // Wall time, and the CPU time of the processes run (which load stretches less).
  auto childCpuMs = [] {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
  };
  double cpuMs = 0;
  auto timed = [&](auto&& run) {
    const double cpuBefore = childCpuMs();
    const auto start = Clock::now();
    const bool ok = run();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    cpuMs = childCpuMs() - cpuBefore;
    std::error_code error;
    fs::remove(dest, error);
    return ok ? ms : -1.0;
  };
  auto library = [&] { return Run(copy).exitCode == 0; };
  auto cpAndSync = [&] {
    return Run({"cp", same.string(), dest.string()}).exitCode == 0 && Run({"sync", dest.string()}).exitCode == 0;
  };
  std::vector<double> framwise, cp, ratio, framwiseCpu, cpCpu;
  bool cpFirst = false;
  for (auto _ : state) {
    double ours = -1, floor = -1, oursCpu = 0, floorCpu = 0;
    auto runOurs = [&] {
      ours = timed(library);
      oursCpu = cpuMs;
    };
    auto runFloor = [&] {
      floor = timed(cpAndSync);
      floorCpu = cpuMs;
    };
    if (cpFirst) {
      runFloor();
      runOurs();
    } else {
      runOurs();
      runFloor();
    }
    if (ours < 0 || floor < 0) return state.SkipWithError("a copy failed");
    cpFirst = !cpFirst;
    framwise.push_back(ours);
    cp.push_back(floor);
    ratio.push_back(ours / floor);
    framwiseCpu.push_back(oursCpu);
    cpCpu.push_back(floorCpu);
  }
  state.counters["framwise_ms"] = vocamo::test::Median(framwise);
  state.counters["cp_sync_ms"] = vocamo::test::Median(cp);
  state.counters["ratio"] = vocamo::test::Median(ratio);
  state.counters["framwise_cpu_ms"] = vocamo::test::Median(framwiseCpu);
  state.counters["cp_sync_cpu_ms"] = vocamo::test::Median(cpCpu);
}
BENCHMARK(CopyAgainstCpAndSync)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(61)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
