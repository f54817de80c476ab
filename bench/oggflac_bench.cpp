// Reading the comments of an Opus and a FLAC file that sit in the page cache, one file per
// iteration, by our readers and by TagLib in the same run. Each side opens the file, parses its
// comment header (and, in FLAC, the other metadata blocks) and takes the same three fields;
// neither reads audio properties beyond the stream header (TagLib with readProperties false).
// The files are made by opusenc and flac at start-up.
#include <benchmark/benchmark.h>
#include <taglib/flacfile.h>
#include <taglib/opusfile.h>
#include <taglib/xiphcomment.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "test_support.h"
#include "vocamo/flac_tag.h"
#include "vocamo/opus_tag.h"

namespace {

namespace fs = std::filesystem;

using vocamo::bench::RunOrThrow;

// Two shapes of file: a recording as the program saves it (title, notes, date), and a music file
// with a larger comment set and a cover picture.
struct Files {
  vocamo::test::TempDir dir;
  fs::path opus[2], flac[2];
  Files() {
    const auto [wav, picture] = vocamo::bench::MakeToneAndCover(dir.Path(), 48000);
    std::vector<std::string> fields = {"TITLE=Morning dictation", "COMMENT=Notes on the meeting, second part",
                                       "RECORDINGDATE=2026-12-21T09:30:00"};
    for (int shape = 0; shape < 2; ++shape) {
      if (shape == 1)
        for (int i = 0; i < 20; ++i) fields.push_back("FIELD" + std::to_string(i) + "=value number " + std::to_string(i));
      opus[shape] = dir / ("rec" + std::to_string(shape) + ".opus");
      flac[shape] = dir / ("rec" + std::to_string(shape) + ".flac");
      std::vector<std::string> opusArgs = {"opusenc", "--quiet"};
      std::vector<std::string> flacArgs = {"flac", "-s", "-f"};
      for (auto& f : fields) {
        opusArgs.insert(opusArgs.end(), {"--comment", f});
        flacArgs.insert(flacArgs.end(), {"-T", f});
      }
      if (shape == 1) {
        opusArgs.insert(opusArgs.end(), {"--picture", picture.string()});
        flacArgs.insert(flacArgs.end(), {"--picture", picture.string()});
      }
      opusArgs.insert(opusArgs.end(), {wav.string(), opus[shape].string()});
      flacArgs.insert(flacArgs.end(), {"-o", flac[shape].string(), wav.string()});
      RunOrThrow(opusArgs);
      RunOrThrow(flacArgs);
    }
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void BM_OpusVocamo(benchmark::State& state) {
  const fs::path& file = TheFiles().opus[state.range(0)];
  for (auto _ : state) {
    vocamo::ogg::TOpusTag tag;
    if (tag.LoadFromFile(file) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(tag.ReadFrameByNameAsText(u"TITLE"));
    benchmark::DoNotOptimize(tag.ReadFrameByNameAsText(u"COMMENT"));
    benchmark::DoNotOptimize(tag.ReadFrameByNameAsText(u"RECORDINGDATE"));
  }
}

void BM_OpusTagLib(benchmark::State& state) {
  const std::string file = TheFiles().opus[state.range(0)].string();
  for (auto _ : state) {
    TagLib::Ogg::Opus::File f(file.c_str(), false);
    if (!f.isValid()) state.SkipWithError("load failed");
    const auto& fields = f.tag()->fieldListMap();
    benchmark::DoNotOptimize(fields["TITLE"].toString());
    benchmark::DoNotOptimize(fields["COMMENT"].toString());
    benchmark::DoNotOptimize(fields["RECORDINGDATE"].toString());
  }
}

void BM_FlacVocamo(benchmark::State& state) {
  const fs::path& file = TheFiles().flac[state.range(0)];
  for (auto _ : state) {
    vocamo::flac::TFlacTag tag;
    if (tag.LoadFromFile(file, true) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(tag.ReadFrameByNameAsText(u"TITLE"));
    benchmark::DoNotOptimize(tag.ReadFrameByNameAsText(u"COMMENT"));
    benchmark::DoNotOptimize(tag.ReadFrameByNameAsText(u"RECORDINGDATE"));
  }
}

void BM_FlacTagLib(benchmark::State& state) {
  const std::string file = TheFiles().flac[state.range(0)].string();
  for (auto _ : state) {
    TagLib::FLAC::File f(file.c_str(), false);
    if (!f.isValid()) state.SkipWithError("load failed");
    const auto& fields = f.xiphComment()->fieldListMap();
    benchmark::DoNotOptimize(fields["TITLE"].toString());
    benchmark::DoNotOptimize(fields["COMMENT"].toString());
    benchmark::DoNotOptimize(fields["RECORDINGDATE"].toString());
  }
}

}  // namespace

// Argument 0: a recording; 1: a music file with 23 fields and a cover picture.
BENCHMARK(BM_OpusVocamo)->Arg(0)->Arg(1);
BENCHMARK(BM_OpusTagLib)->Arg(0)->Arg(1);
BENCHMARK(BM_FlacVocamo)->Arg(0)->Arg(1);
BENCHMARK(BM_FlacTagLib)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
