// Reading the items of an M4A file that sits in the page cache, one file per iteration, by our
// reader and by TagLib's C++ API in the same process. Both read the items and take the title,
// artist and comment; neither reads audio properties (TagLib with readProperties false, ours
// with ParseMediaAttributes off). The files are made by ffmpeg at start-up: a 10-minute AAC
// recording with three items (moov in front) and a 60-minute one with twenty more items and a
// cover picture (moov behind the media). Last, a save that fits the padding.
#include <benchmark/benchmark.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"
#include "vocamo/mp4_tag.h"

namespace {

namespace fs = std::filesystem;

void Run(const std::vector<std::string>& argv) {
  auto r = vocamo::test::Run(argv);
  if (r.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + r.errors);
}

struct Files {
  vocamo::test::TempDir dir;
  fs::path m4a[2];
  Files() {
    fs::path picture = dir / "cover.jpg";
    Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=300x300", "-frames:v", "1", picture.string()});
    for (int shape = 0; shape < 2; ++shape) {
      m4a[shape] = dir / ("rec" + std::to_string(shape) + ".m4a");
      std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                       shape == 0 ? "sine=duration=600" : "sine=duration=3600"};
      if (shape == 1) argv.insert(argv.end(), {"-i", picture.string(), "-map", "0", "-map", "1", "-c:v", "copy",
                                               "-disposition:v", "attached_pic"});
      argv.insert(argv.end(), {"-c:a", "aac", "-b:a", "32k", "-metadata", "title=Morning dictation", "-metadata",
                               "artist=Vocamo", "-metadata", "comment=Notes on the meeting, second part"});
      if (shape == 0) argv.insert(argv.end(), {"-movflags", "+faststart"});
      if (shape == 1)
        for (int i = 0; i < 20; ++i) argv.insert(argv.end(), {"-metadata", "field" + std::to_string(i) + "=value " + std::to_string(i)});
      argv.push_back(m4a[shape].string());
      Run(argv);
    }
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void BM_M4AVocamo(benchmark::State& state) {
  const fs::path& file = TheFiles().m4a[state.range(0)];
  for (auto _ : state) {
    vocamo::mp4::TMP4Tag tag;
    tag.ParseMediaAttributes = false;
    if (tag.LoadFromFile(file) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(tag.GetText(u"\u00A9nam"));
    benchmark::DoNotOptimize(tag.GetText(u"\u00A9ART"));
    benchmark::DoNotOptimize(tag.GetText(u"\u00A9cmt"));
  }
}

void BM_M4ATagLib(benchmark::State& state) {
  const std::string file = TheFiles().m4a[state.range(0)].string();
  for (auto _ : state) {
    TagLib::MP4::File f(file.c_str(), false);
    if (!f.isValid()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(f.tag()->title());
    benchmark::DoNotOptimize(f.tag()->artist());
    benchmark::DoNotOptimize(f.tag()->comment());
  }
}

// A save that fits the padding: only the "moov" region is written (one write and an fsync),
// the media are neither read nor moved.
void BM_M4ASaveInPlace(benchmark::State& state) {
  fs::path file = TheFiles().dir / "save.m4a";
  fs::copy_file(TheFiles().m4a[0], file, fs::copy_options::overwrite_existing);
  vocamo::mp4::TMP4Tag tag;
  tag.LoadFromFile(file);
  tag.SetText(u"\u00A9nam", u"Title A");
  if (tag.SaveToFile(file) != 0) state.SkipWithError("first save failed");  // makes the padding
  bool flip = false;
  for (auto _ : state) {
    tag.SetText(u"\u00A9nam", (flip = !flip) ? u"Title B" : u"Title A");
    if (tag.SaveToFile(file) != 0) state.SkipWithError("save failed");
  }
}

BENCHMARK(BM_M4AVocamo)->Arg(0)->Arg(1);
BENCHMARK(BM_M4ASaveInPlace);
BENCHMARK(BM_M4ATagLib)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
