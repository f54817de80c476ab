// Loading a tagged MP3 and a tagged FLAC file, which sit in the page cache, into a list of all
// their fields, one file per iteration: our TTags (every format object tries the file, the
// loaded ones are merged into the common list with the pictures, the MPEG audio header is read)
// against TagLib's FileRef with audio properties and its PropertyMap of the same file. The
// files are made by lame/id3v2 and flac/metaflac at start-up.
#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "test_support.h"
#include "vocamo/tags.h"

namespace {

namespace fs = std::filesystem;

using vocamo::bench::RunOrThrow;

struct Files {
  vocamo::test::TempDir dir;
  fs::path mp3, flac;
  Files() {
    const auto [wav, picture] = vocamo::bench::MakeToneAndCover(dir.Path(), 44100);
    mp3 = dir / "music.mp3";
    flac = dir / "music.flac";
    RunOrThrow({"lame", "--quiet", "--ti", picture.string(), wav.string(), mp3.string()});
    RunOrThrow({"id3v2", "-t", "Morning dictation", "-a", "Artist", "-A", "Album", "-y", "2026", "-T", "3/12", "-g",
                "101", "-c", "Notes on the meeting, second part", "--TCOM", "Composer", "--TPUB", "Publisher",
                mp3.string()});
    std::vector<std::string> flacArgs = {"flac", "-s", "-f", "--picture", picture.string()};
    for (std::string f : {"TITLE=Morning dictation", "ARTIST=Artist", "ALBUM=Album", "DATE=2026", "TRACKNUMBER=3/12",
                          "GENRE=Speech", "COMMENT=Notes on the meeting, second part", "COMPOSER=Composer"})
      flacArgs.insert(flacArgs.end(), {"-T", f});
    for (int i = 0; i < 12; ++i) flacArgs.insert(flacArgs.end(), {"-T", "FIELD" + std::to_string(i) + "=value"});
    flacArgs.insert(flacArgs.end(), {"-o", flac.string(), wav.string()});
    RunOrThrow(flacArgs);
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void Vocamo(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) {
    vocamo::tags::TTags set;
    if (set.LoadFromFile(file) != 0 || set.Count() == 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(set.GetTag(u"TITLE"));
  }
}

void TagLibRef(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) {
    TagLib::FileRef f(file.c_str(), true, TagLib::AudioProperties::Average);
    if (f.isNull()) state.SkipWithError("load failed");
    TagLib::PropertyMap map = f.file()->properties();
    if (map.isEmpty()) state.SkipWithError("no properties");
    benchmark::DoNotOptimize(map["TITLE"].toString());
  }
}

void BM_MP3_TTags(benchmark::State& state) { Vocamo(state, TheFiles().mp3); }
void BM_MP3_TagLib(benchmark::State& state) { TagLibRef(state, TheFiles().mp3); }
void BM_FLAC_TTags(benchmark::State& state) { Vocamo(state, TheFiles().flac); }
void BM_FLAC_TagLib(benchmark::State& state) { TagLibRef(state, TheFiles().flac); }

}  // namespace

BENCHMARK(BM_MP3_TTags);
BENCHMARK(BM_MP3_TagLib);
BENCHMARK(BM_FLAC_TTags);
BENCHMARK(BM_FLAC_TagLib);

BENCHMARK_MAIN();
