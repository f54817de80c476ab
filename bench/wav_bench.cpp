// WAV tags. Reading: the INFO list (and bext) of WAV files in the page cache, one file per
// iteration, by TWAVTag and by TagLib in the same process. Both open the file, walk its chunks,
// read the INFO items and the audio format; TWAVTag also reads the bext and cart records, which
// TagLib does not know. Saving: a new title into a 317 MB WAV by TWAVTag (the whole file rebuilt
// beside the old one, fsync, rename) against cp of the same file (plain copy, no fsync), and cp,
// sync and mv (the same work as the save: copy beside, durable, renamed over the old file).
#include <benchmark/benchmark.h>
#include <taglib/infotag.h>
#include <taglib/wavfile.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"
#include "vocamo/wav_tag.h"

namespace {

namespace fs = std::filesystem;
using vocamo::wav::TWAVTag;

constexpr int kFiles = 32;

void Run(const std::vector<std::string>& argv) {
  if (vocamo::test::Run(argv).exitCode != 0) throw std::runtime_error(argv[0] + " failed");
}

// kFiles recordings of 2 s with title, comment, artist, date and a bext record, made by ffmpeg.
struct ReadFiles {
  vocamo::test::TempDir dir;
  std::vector<fs::path> files;
  ReadFiles() {
    for (int i = 0; i < kFiles; ++i) {
      files.push_back(dir / ("take" + std::to_string(i) + ".wav"));
      Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-ac", "2",
           "-metadata", "title=Morning dictation " + std::to_string(i), "-metadata", "comment=Notes on the meeting, second part",
           "-metadata", "artist=Speaker", "-metadata", "date=2026-12-27", "-write_bext", "1", "-metadata",
           "description=Take " + std::to_string(i), files.back().string()});
    }
  }
};

ReadFiles& TheReadFiles() {
  static ReadFiles files;
  return files;
}

void BM_ReadInfoVocamo(benchmark::State& state) {
  auto& files = TheReadFiles().files;
  size_t i = 0;
  for (auto _ : state) {
    TWAVTag tag;
    if (tag.LoadFromFile(files[i++ % files.size()]) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(tag.ReadFrameByNameAsText(u"INAM"));
    benchmark::DoNotOptimize(tag.ReadFrameByNameAsText(u"ICMT"));
    benchmark::DoNotOptimize(tag.ReadFrameByNameAsText(u"IART"));
    benchmark::DoNotOptimize(tag.BEXT.Description());
    benchmark::DoNotOptimize(tag.SampleCount);
  }
}
BENCHMARK(BM_ReadInfoVocamo);

void BM_ReadInfoTagLib(benchmark::State& state) {
  std::vector<std::string> files;
  for (auto& f : TheReadFiles().files) files.push_back(f.string());
  size_t i = 0;
  for (auto _ : state) {
    TagLib::RIFF::WAV::File f(files[i++ % files.size()].c_str(), true, TagLib::AudioProperties::Fast);
    if (!f.isValid()) state.SkipWithError("TagLib failed");
    TagLib::RIFF::Info::Tag* info = f.InfoTag();
    benchmark::DoNotOptimize(info->title());
    benchmark::DoNotOptimize(info->comment());
    benchmark::DoNotOptimize(info->artist());
    benchmark::DoNotOptimize(f.audioProperties()->lengthInMilliseconds());
  }
}
BENCHMARK(BM_ReadInfoTagLib);

// 1800 s of 16-bit stereo at 44100 Hz: 317.5 MB of audio that is not sparse.
struct BigFile {
  vocamo::test::TempDir dir;
  fs::path file = dir / "long.wav";
  BigFile() {
    Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "tone.wav").string(), "synth", "1800", "sine", "440"});
    fs::rename(dir / "tone.wav", file);
  }
};

BigFile& TheBigFile() {
  static BigFile file;
  return file;
}

void BM_SaveInto317MB(benchmark::State& state) {
  const fs::path& file = TheBigFile().file;
  int n = 0;
  for (auto _ : state) {
    TWAVTag tag;
    tag.SetTextFrameText(u"INAM", u"Title " + std::u16string(1, char16_t(u'0' + n++ % 10)));
    tag.BEXT.SetDescription(u"Long recording");
    if (tag.SaveToFile(file) != 0) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}
BENCHMARK(BM_SaveInto317MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Cp317MB(benchmark::State& state) {
  const fs::path& file = TheBigFile().file;
  const std::string copy = (TheBigFile().dir / "copy.wav").string();
  for (auto _ : state) Run({"cp", file.string(), copy});
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}
BENCHMARK(BM_Cp317MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// What the save does, by the shell tools: a copy beside the file, made durable, renamed over it.
void BM_CpSyncMv317MB(benchmark::State& state) {
  const fs::path& file = TheBigFile().file;
  const std::string copy = (TheBigFile().dir / "copy.wav").string();
  for (auto _ : state) {
    Run({"cp", file.string(), copy});
    Run({"sync", copy});
    Run({"mv", copy, file.string()});
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}
BENCHMARK(BM_CpSyncMv317MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
