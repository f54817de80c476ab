// libFramwise.so on a one-hour MP3 from the page cache: counting its frames against mp3val's
// check of the same file, and copying its second half against cp of as many bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "test_library.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using vocamo::test::Run;

const vocamo::framwise::test::Library& Framwise() { return vocamo::framwise::test::Library::Get(FRAMWISE_LIBRARY_PATH); }

// The one-hour file is made once and kept under /tmp for later runs.
const fs::path& OneHourMp3() {
  static const fs::path path = [] {
    const fs::path folder = fs::temp_directory_path() / "vocamo-bench";
    const fs::path file = folder / "framwise-one-hour-128k.mp3";
    if (fs::exists(file)) return file;
    fs::create_directories(folder);
    const fs::path partial = folder / ("framwise-one-hour." + std::to_string(::getpid()) + ".mp3");
    const auto r = Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:beep_factor=4:sample_rate=44100:duration=3600", "-ac", "2", "-c:a",
                        "libmp3lame", "-b:a", "128k", partial.string()});
    if (r.exitCode != 0) return fs::path();
    fs::rename(partial, file);
    return file;
  }();
  return path;
}

// Reading the file once puts it into the page cache.
bool Warm(const fs::path& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  static char block[1 << 20];
  while (std::fread(block, 1, sizeof block, in) == sizeof block) {
  }
  std::fclose(in);
  return true;
}

TFramwiseResult Count(const fs::path& path) { return vocamo::framwise::test::CountFile(Framwise(), path); }

TFramwiseResult Copy(const fs::path& source, const fs::path& dest, int64_t start) {
  return vocamo::framwise::test::CopyFile(Framwise(), source, dest, start, -1);
}

bool Ready(benchmark::State& state) {
  if (!Framwise().CountFrames || OneHourMp3().empty() || !Warm(OneHourMp3())) {
    state.SkipWithError("libFramwise.so or the one-hour MP3 (ffmpeg) is missing");
    return false;
  }
  return true;
}

void CountOneHour(benchmark::State& state) {
  if (!Ready(state)) return;
  int64_t frames = 0;
  for (auto _ : state) {
    const TFramwiseResult r = Count(OneHourMp3());
    if (r.Status != FramwiseStatusDone) state.SkipWithError("count failed");
    frames = r.Frames;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(OneHourMp3())));
}
BENCHMARK(CountOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

void Mp3valOneHour(benchmark::State& state) {
  if (!Ready(state)) return;
  if (!vocamo::test::HaveTool("mp3val")) {
    state.SkipWithError("mp3val is missing");
    return;
  }
  for (auto _ : state) {
    if (Run({"mp3val", OneHourMp3().string()}).exitCode != 0) state.SkipWithError("mp3val failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(OneHourMp3())));
}
BENCHMARK(Mp3valOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// Copies of the second half: the library's (counting first, as the program's paste does, then
// a new file written beside the destination and renamed over it) and cp's of a file holding
// just those bytes.
void CopySecondHalf(benchmark::State& state) {
  if (!Ready(state)) return;
  vocamo::test::TempDir dir;
  const int64_t half = Count(OneHourMp3()).Frames / 2;
  int64_t bytes = 0;
  for (auto _ : state) {
    const TFramwiseResult r = Copy(OneHourMp3(), dir / "half.mp3", half);
    if (r.Status != FramwiseStatusDone) state.SkipWithError("copy failed");
    state.PauseTiming();
    bytes = static_cast<int64_t>(fs::file_size(dir / "half.mp3"));
    fs::remove(dir / "half.mp3");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(CopySecondHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

// With `sync`, cp is followed by the flush to disk that a safe replacement makes before its
// rename.
void CpSameBytes(benchmark::State& state, bool sync) {
  if (!Ready(state)) return;
  vocamo::test::TempDir dir;
  Copy(OneHourMp3(), dir / "half.mp3", Count(OneHourMp3()).Frames / 2);
  Warm(dir / "half.mp3");
  for (auto _ : state) {
    if (Run({"cp", (dir / "half.mp3").string(), (dir / "copy.mp3").string()}).exitCode != 0 ||
        (sync && Run({"sync", (dir / "copy.mp3").string()}).exitCode != 0))
      state.SkipWithError("cp or sync failed");
    state.PauseTiming();
    fs::remove(dir / "copy.mp3");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(dir / "half.mp3")));
}
BENCHMARK_CAPTURE(CpSameBytes, cp, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CpSameBytes, cp_and_sync, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
