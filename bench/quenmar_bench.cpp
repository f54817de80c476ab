// The browser's title column over a folder of 5,000 tagged MP3 files, process against process:
// quenmar_titles (the browser widget with the program's title callback, on the offscreen
// platform) against /usr/bin/python3 with mutagen reading TIT2 of the same files in the same
// order, both from the page cache. "FirstScreen" reads the files of the first screen (the row
// count the browser reports), "AllTitles" every file. The counter "inner_ms" is the browser's own
// time from its creation to the titles, without the process start.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "vocamo/id3v2.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 5000;

class Folder {
 public:
  Folder() {
    const fs::path wav = temp_ / "tone.wav", mp3 = temp_ / "tone.mp3";
    vocamo::test::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav.string(), "synth", "2", "sine", "440"});
    vocamo::test::Run({"lame", "--quiet", wav.string(), mp3.string()});
    fs::create_directories(folder_);
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Dictation %04d.mp3", i);
      const fs::path path = folder_ / name;
      fs::copy_file(mp3, path);
      vocamo::id3::TID3v2Tag tag;
      tag.SetUnicodeText(u"TIT2", u"Letter number " + std::u16string(1, char16_t(u'A' + i % 26)));
      tag.SetUnicodeComment(u"COMM", u"Notes of the dictation", vocamo::id3::StringToLanguageID(u"eng"), u"Notes");
      tag.SaveToFile(path);
    }
  }
  const fs::path& Path() const { return folder_; }

 private:
  vocamo::test::TempDir temp_;
  fs::path folder_ = temp_ / "recordings";
};

const Folder& Recordings() {
  static Folder folder;
  return folder;
}

constexpr const char* kMutagen = R"PY(
import os, sys
from mutagen.id3 import ID3
folder, count = sys.argv[1], int(sys.argv[2])
names = sorted(n for n in os.listdir(folder) if n.lower().endswith('.mp3'))[:count]
read = 0
for n in names:
    t = ID3(os.path.join(folder, n))
    if 'TIT2' in t: read += 1
print(read)
)PY";

struct BrowserRun {
  int onScreen = 0;
  long long ms = 0;
  int read = 0;
};

BrowserRun RunBrowser(const char* mode) {
  const auto r = vocamo::test::Run({QUENMAR_TITLES, Recordings().Path().string(), mode});
  BrowserRun run;
  std::istringstream(r.output) >> run.onScreen >> run.ms >> run.read;
  return run;
}

void BrowserBenchmark(benchmark::State& state, const char* mode) {
  Recordings();  // made before the clock runs
  BrowserRun run;
  double inner = 0;
  for (auto _ : state) {
    run = RunBrowser(mode);
    if (run.read == 0) state.SkipWithError("the browser read no title");
    inner += double(run.ms);
  }
  state.counters["inner_ms"] = inner / double(state.iterations());
  state.counters["titles"] = run.read;
}

void MutagenBenchmark(benchmark::State& state, bool all) {
  const int count = all ? kFiles : RunBrowser("first").onScreen;
  int read = 0;
  for (auto _ : state) {
    const auto r = vocamo::test::Run({vocamo::test::kPython, "-c", kMutagen, Recordings().Path().string(),
                                      std::to_string(count)});
    read = std::atoi(r.output.c_str());
    if (read == 0) state.SkipWithError("mutagen read no title");
  }
  state.counters["titles"] = read;
}

void BM_Browser_FirstScreen(benchmark::State& state) { BrowserBenchmark(state, "first"); }
void BM_Mutagen_FirstScreen(benchmark::State& state) { MutagenBenchmark(state, false); }
void BM_Browser_AllTitles(benchmark::State& state) { BrowserBenchmark(state, "all"); }
void BM_Mutagen_AllTitles(benchmark::State& state) { MutagenBenchmark(state, true); }

BENCHMARK(BM_Browser_FirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Mutagen_FirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Browser_AllTitles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Mutagen_AllTitles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
