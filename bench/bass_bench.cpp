// Decoding speed of the audio layer: a one-hour MP3 to float against Debian's `mpg123 -e f32 -s`
// on the same file (goal: no slower), and a one-hour WAV to float from the page cache (goal:
// >= 1 GB/s of WAV data). Both MP3 sides decode every frame of the same file from the page
// cache with libmpg123 to 32-bit float and gapless trimming: the layer in this process, its
// samples dropped; mpg123 as a process of its own (a start of about a millisecond), its samples
// written to /dev/null. The files are made once by sox and lame and kept in
// /tmp/vocamo-bass-bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vocamo/bass.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kDir = "/tmp/vocamo-bass-bench";

int Spawn(std::vector<std::string> args, const char* out = "/dev/null") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Made under a temporary name and renamed, so that an interrupted set-up leaves nothing half.
fs::path Cached(const char* name, const std::vector<std::string>& make) {
  fs::path target = kDir / name;
  if (fs::exists(target)) return target;
  fs::create_directories(kDir);
  fs::path part = kDir / (std::string(name) + ".part");
  std::vector<std::string> args = make;
  for (auto& a : args)
    if (a == "OUT") a = part.string();
  if (Spawn(args) != 0) return {};
  fs::rename(part, target);
  return target;
}

fs::path HourWav() {
  return Cached("hour.wav", {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", "OUT", "synth", "3600",
                             "sine", "440", "sine", "660", "gain", "-3"});
}

fs::path HourMp3() {
  fs::path wav = HourWav();
  if (wav.empty()) return {};
  return Cached("hour.mp3", {"lame", "--quiet", "-b", "128", wav.string(), "OUT"});
}

void WarmPageCache(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
  }
}

// Decodes the whole file to float; the frames decoded.
uint64_t DecodeToFloat(const fs::path& file) {
  HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  if (!h) return 0;
  std::vector<float> buf(2 * 4194304 / 4);
  uint64_t bytes = 0;
  DWORD got;
  while ((got = BASS_ChannelGetData(h, buf.data(), 2 * 4194304)) != 0xFFFFFFFFu && got) bytes += got;
  BASS_StreamFree(h);
  return bytes / 8;
}

void InitOnce() {
  static bool done = BASS_Init(0, 44100, 0, nullptr, nullptr);
  (void)done;
}

void BM_Mp3HourToFloat(benchmark::State& state) {
  InitOnce();
  fs::path mp3 = HourMp3();
  if (mp3.empty()) return state.SkipWithError("sox or lame is missing");
  WarmPageCache(mp3);
  uint64_t frames = 0;
  for (auto _ : state) frames = DecodeToFloat(mp3);
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(mp3)));
}
BENCHMARK(BM_Mp3HourToFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Mp3HourByMpg123Program(benchmark::State& state) {
  fs::path mp3 = HourMp3();
  if (mp3.empty()) return state.SkipWithError("sox or lame is missing");
  WarmPageCache(mp3);
  for (auto _ : state)
    if (Spawn({"mpg123", "-q", "-e", "f32", "-s", mp3.string()}) != 0) return state.SkipWithError("mpg123 is missing");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(mp3)));
}
BENCHMARK(BM_Mp3HourByMpg123Program)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_WavHourToFloat(benchmark::State& state) {
  InitOnce();
  fs::path wav = HourWav();
  if (wav.empty()) return state.SkipWithError("sox is missing");
  WarmPageCache(wav);
  uint64_t frames = 0;
  for (auto _ : state) frames = DecodeToFloat(wav);
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(wav)));
}
BENCHMARK(BM_WavHourToFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
