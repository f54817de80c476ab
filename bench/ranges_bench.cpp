// Cutting the middle third out of a 317 MB WAV (30 minutes, 44.1 kHz stereo 16-bit) and out of a
// one-hour 128 kbit/s MP3, each run as a process writing the rest and the cut-out part, with the
// written files flushed to disk on every side:
// - the program's cut (ranges_cut: the WAV range copier, or the frame library after counting);
// - cp of a file that holds just the remaining bytes, then sync (the floor for writing them), and
//   cp of both files the cut writes;
// - sox trim (WAV) and ffmpeg -c copy (both), one run for the rest and one for the cut-out part,
//   then sync of both files.
// And the manager's whole command on a one-hour MP3 and a one-hour mono WAV: open, cut ten seconds
// out of the middle, Save over the file (manager_save_run, one process, the saved file flushed by
// the save itself) against ffmpeg -c copy and sox trim writing the same rest to a new file, then
// sync of that file. The program's side also writes the cut-out part (its clipboard) and its work
// file; the file it saves over is a fresh copy of the source for each run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using vocamo::bench::MadeBy;
using vocamo::bench::Warm;
using vocamo::test::Run;

const fs::path& Wav() {
  static const fs::path f = MadeBy("ranges-30-minutes.wav", {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{o}",
                                                             "synth", "1800", "sine", "200-2000", "sine", "300"});
  return f;
}

const fs::path& Mp3() { return vocamo::bench::OneHourMp3(); }

const fs::path& HourWav() {
  static const fs::path f = MadeBy("manager-one-hour-mono.wav", {"sox", "-n", "-r", "44100", "-c", "1", "-b", "16",
                                                                 "{o}", "synth", "3600", "sine", "200-2000"});
  return f;
}

bool Ready(benchmark::State& state, const fs::path& source, std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (!vocamo::test::HaveTool(t)) {
      state.SkipWithError((std::string(t) + " is missing").c_str());
      return false;
    }
  if (source.empty() || !Warm(source)) {
    state.SkipWithError("the source could not be made (sox, ffmpeg)");
    return false;
  }
  return true;
}

double Seconds(const fs::path& file) {
  auto r = Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  return r.exitCode == 0 ? std::stod(r.output) : 0;
}

// Runs `commands` once per iteration; the files in `outputs` are removed between iterations.
void RunEach(benchmark::State& state, const std::vector<std::vector<std::string>>& commands,
             const std::vector<fs::path>& outputs) {
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& c : commands) {
      auto r = Run(c);
      if (r.exitCode != 0) {
        state.SkipWithError((c[0] + " failed: " + r.errors).c_str());
        return;
      }
    }
    state.PauseTiming();
    bytes = 0;
    for (const fs::path& o : outputs) {
      std::error_code ec;
      bytes += int64_t(fs::file_size(o, ec));
      fs::remove(o, ec);
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void ProgramCut(benchmark::State& state, const fs::path& (*source)(), const char* kind) {
  if (!Ready(state, source(), {})) return;
  vocamo::test::TempDir dir;
  RunEach(state, {{RANGES_CUT, kind, source().string(), (dir / "rest").string(), (dir / "clip").string()}},
          {dir / "rest", dir / "clip"});
}

// cp of the files the program's cut wrote: the rest alone (as many bytes as the cut keeps), or
// the rest and the cut-out part (the same bytes as the program writes).
void Cp(benchmark::State& state, const fs::path& (*source)(), const char* kind, bool withCutOutPart) {
  if (!Ready(state, source(), {"cp", "sync"})) return;
  vocamo::test::TempDir dir;
  if (Run({RANGES_CUT, kind, source().string(), (dir / "rest").string(), (dir / "clip").string()}).exitCode != 0) {
    state.SkipWithError("ranges_cut failed");
    return;
  }
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> sync = {"sync"};
  std::vector<fs::path> outputs;
  for (const char* name : {"rest", "clip"}) {
    if (name == std::string("clip") && !withCutOutPart) break;
    Warm(dir / name);
    outputs.push_back(dir / (std::string(name) + ".copy"));
    commands.push_back({"cp", (dir / name).string(), outputs.back().string()});
    sync.push_back(outputs.back().string());
  }
  commands.push_back(sync);
  RunEach(state, commands, outputs);
}
void CpRemaining(benchmark::State& state, const fs::path& (*source)(), const char* kind) { Cp(state, source, kind, false); }
void CpWritten(benchmark::State& state, const fs::path& (*source)(), const char* kind) { Cp(state, source, kind, true); }

void SoxTrim(benchmark::State& state) {
  if (!Ready(state, Wav(), {"sox", "sync", "ffprobe"})) return;
  vocamo::test::TempDir dir;
  const double third = Seconds(Wav()) / 3;
  const std::string a = "=" + std::to_string(third), b = "=" + std::to_string(2 * third);
  const fs::path rest = dir / "rest.wav", clip = dir / "clip.wav";
  RunEach(state,
          {{"sox", Wav().string(), rest.string(), "trim", "0", a, b},
           {"sox", Wav().string(), clip.string(), "trim", a, b},
           {"sync", rest.string(), clip.string()}},
          {rest, clip});
}

// The rest through the concat demuxer's in and out points, the middle with -ss/-to.
void FfmpegCopy(benchmark::State& state, const fs::path& (*source)(), const char* extension) {
  if (!Ready(state, source(), {"ffmpeg", "sync", "ffprobe"})) return;
  vocamo::test::TempDir dir;
  const double third = Seconds(source()) / 3;
  const fs::path list = dir / "list.txt", rest = dir / (std::string("rest") + extension),
                 clip = dir / (std::string("clip") + extension);
  std::ofstream(list) << "file '" << source().string() << "'\noutpoint " << third << "\nfile '" << source().string()
                      << "'\ninpoint " << 2 * third << "\n";
  RunEach(state,
          {{"ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", rest.string()},
           {"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(third), "-to", std::to_string(2 * third), "-i",
            source().string(), "-c", "copy", clip.string()},
           {"sync", rest.string(), clip.string()}},
          {rest, clip});
}

// Ten seconds out of the middle: where they start and end, in seconds.
std::pair<double, double> MiddleTenSeconds(const fs::path& file) {
  const double middle = Seconds(file) / 2;
  return {middle - 5, middle + 5};
}

void ManagerSave(benchmark::State& state, const fs::path& (*source)(), const char* extension) {
  if (!Ready(state, source(), {})) return;
  vocamo::test::TempDir dir;
  const fs::path target = dir / (std::string("opened") + extension);
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(source(), target, fs::copy_options::overwrite_existing);
    Warm(target);
    state.ResumeTiming();
    auto r = Run({MANAGER_SAVE_RUN, target.string()});
    if (r.exitCode != 0) {
      state.SkipWithError(("manager_save_run failed: " + r.errors).c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(target)));
}

// The same rest made by the peers, one command each, then flushed.
void RunRest(benchmark::State& state, const std::vector<std::string>& command, const fs::path& rest) {
  for (auto _ : state) {
    auto r = Run(command);
    if (r.exitCode != 0 || Run({"sync", rest.string()}).exitCode != 0) {
      state.SkipWithError((command[0] + " failed: " + r.errors).c_str());
      return;
    }
    state.PauseTiming();
    fs::remove(rest);
    state.ResumeTiming();
  }
}

void FfmpegCopyTen(benchmark::State& state, const fs::path& (*source)(), const char* extension) {
  if (!Ready(state, source(), {"ffmpeg", "sync", "ffprobe"})) return;
  vocamo::test::TempDir dir;
  const auto [from, to] = MiddleTenSeconds(source());
  const fs::path list = dir / "list.txt", rest = dir / (std::string("rest") + extension);
  std::ofstream(list) << "file '" << source().string() << "'\noutpoint " << from << "\nfile '" << source().string()
                      << "'\ninpoint " << to << "\n";
  RunRest(state, {"ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", rest.string()},
          rest);
}

void SoxTrimTen(benchmark::State& state) {
  if (!Ready(state, HourWav(), {"sox", "sync", "ffprobe"})) return;
  vocamo::test::TempDir dir;
  const auto [from, to] = MiddleTenSeconds(HourWav());
  const fs::path rest = dir / "rest.wav";
  RunRest(state, {"sox", HourWav().string(), rest.string(), "trim", "0", "=" + std::to_string(from), "=" + std::to_string(to)},
          rest);
}

BENCHMARK_CAPTURE(ManagerSave, mp3, Mp3, ".mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(FfmpegCopyTen, mp3, Mp3, ".mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(ManagerSave, wav, HourWav, ".wav")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SoxTrimTen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(FfmpegCopyTen, wav, HourWav, ".wav")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_CAPTURE(ProgramCut, wav, Wav, "wav")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(CpRemaining, wav, Wav, "wav")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(CpWritten, wav, Wav, "wav")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SoxTrim)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(FfmpegCopy, wav, Wav, ".wav")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(ProgramCut, mp3, Mp3, "mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(CpRemaining, mp3, Mp3, "mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(CpWritten, mp3, Mp3, "mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(FfmpegCopy, mp3, Mp3, ".mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
