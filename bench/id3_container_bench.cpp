// Loading the tag and the audio properties of MP3, WAV and AIFF files from the page cache, one
// file per iteration, by this library and by TagLib in the same run (both read the tag and the
// play time, TagLib at its "Average" accuracy); and a save that fits the padding, counted in
// bytes written. The MP3 files come twice: bare synthetic frames, whose play time both sides
// estimate from the first frame, and real LAME output with its Info frame, which both read.
#include <benchmark/benchmark.h>
#include <taglib/aifffile.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "vocamo/id3v2.h"

namespace {

constexpr int kFiles = 32;
constexpr int kKinds = 4;  // bare MP3, WAV, AIFF, MP3 from lame

void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
void Put32(std::vector<uint8_t>& b, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// Each kind: kFiles files of about 1 s of audio, each with a tag of title, artist and comment.
class Files {
 public:
  Files() {
    std::vector<uint8_t> mp3;
    for (int f = 0; f < 38; ++f) {
      const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
      mp3.insert(mp3.end(), header, header + 4);
      mp3.resize(mp3.size() + 413, uint8_t(f));
    }
    std::vector<uint8_t> pcm(88200, 3);
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
    Put32(wav, uint32_t(4 + 24 + 8 + pcm.size()), false);
    for (char c : std::string("WAVEfmt ")) wav.push_back(uint8_t(c));
    Put32(wav, 16, false);
    const uint8_t fmt[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    wav.insert(wav.end(), fmt, fmt + 16);
    for (char c : std::string("data")) wav.push_back(uint8_t(c));
    Put32(wav, uint32_t(pcm.size()), false);
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    std::vector<uint8_t> aiff = {'F', 'O', 'R', 'M'};
    Put32(aiff, uint32_t(4 + 26 + 16 + pcm.size()), true);
    for (char c : std::string("AIFFCOMM")) aiff.push_back(uint8_t(c));
    Put32(aiff, 18, true);
    const uint8_t comm[18] = {0, 2, 0, 0, 0x56, 0x22, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    aiff.insert(aiff.end(), comm, comm + 18);
    for (char c : std::string("SSND")) aiff.push_back(uint8_t(c));
    Put32(aiff, uint32_t(8 + pcm.size()), true);
    aiff.resize(aiff.size() + 8, 0);
    aiff.insert(aiff.end(), pcm.begin(), pcm.end());
    // The same second of audio encoded by lame, as a real file is.
    WriteBytes(folder_ / "lame.wav", wav);
    std::vector<uint8_t> lame;
    if (vocamo::test::Run({"lame", "--quiet", "-b", "128", (folder_ / "lame.wav").string(), (folder_ / "lame.mp3").string()})
            .exitCode == 0)
      lame = vocamo::test::ReadFile(folder_ / "lame.mp3");
    const std::vector<uint8_t>* audio[kKinds] = {&mp3, &wav, &aiff, &lame};
    const char* ext[kKinds] = {".mp3", ".wav", ".aiff", ".lame.mp3"};
    for (int k = 0; k < kKinds; ++k) {
      if (audio[k]->empty()) continue;
      for (int i = 0; i < kFiles; ++i) {
        auto path = folder_ / ("f" + std::to_string(i) + ext[k]);
        WriteBytes(path, *audio[k]);
        vocamo::id3::TID3v2Tag tag;
        tag.SetUnicodeText(u"TIT2", u"Title " + std::u16string(1, char16_t(u'A' + i % 26)));
        tag.SetUnicodeText(u"TPE1", u"Some Artist");
        tag.SetUnicodeComment(u"COMM", u"Notes", vocamo::id3::StringToLanguageID(u"eng"), u"Notes");
        tag.SaveToFile(path);
        paths_[k].push_back(path);
        vocamo::id3::TID3v2Tag warm;
        warm.LoadFromFile(path);
      }
    }
  }
  bool Has(int kind) const { return !paths_[kind].empty(); }
  const std::filesystem::path& Get(int kind, size_t i) const { return paths_[kind][i % kFiles]; }

 private:
  vocamo::test::TempDir temp_;
  const std::filesystem::path folder_ = temp_.Path();
  std::vector<std::filesystem::path> paths_[kKinds];
};

const Files& TestFiles() {
  static Files files;
  return files;
}

void BM_Load(benchmark::State& state) {
  const Files& files = TestFiles();
  const int kind = int(state.range(0));
  if (!files.Has(kind)) return state.SkipWithError("lame is missing");
  size_t i = 0;
  for (auto _ : state) {
    vocamo::id3::TID3v2Tag tag;
    tag.LoadFromFile(files.Get(kind, i++), true);
    double seconds = tag.PlayTime();
    std::u16string title = tag.GetUnicodeText(u"TIT2");
    benchmark::DoNotOptimize(seconds);
    benchmark::DoNotOptimize(title);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Load)->DenseRange(0, kKinds - 1)->ArgNames({"mp3_wav_aiff_lamemp3"});

template <typename File>
void TagLibRead(benchmark::State& state, int kind) {
  const Files& files = TestFiles();
  if (!files.Has(kind)) return state.SkipWithError("lame is missing");
  size_t i = 0;
  for (auto _ : state) {
    File file(files.Get(kind, i++).c_str(), true, TagLib::AudioProperties::Average);
    int length = file.audioProperties() ? file.audioProperties()->lengthInMilliseconds() : 0;
    TagLib::String title = file.tag() ? file.tag()->title() : TagLib::String();
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(title);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_TagLib_MP3(benchmark::State& state) { TagLibRead<TagLib::MPEG::File>(state, 0); }
void BM_TagLib_WAV(benchmark::State& state) { TagLibRead<TagLib::RIFF::WAV::File>(state, 1); }
void BM_TagLib_AIFF(benchmark::State& state) { TagLibRead<TagLib::RIFF::AIFF::File>(state, 2); }
void BM_TagLib_LameMP3(benchmark::State& state) { TagLibRead<TagLib::MPEG::File>(state, 3); }
BENCHMARK(BM_TagLib_MP3);
BENCHMARK(BM_TagLib_LameMP3);
BENCHMARK(BM_TagLib_WAV);
BENCHMARK(BM_TagLib_AIFF);

// Bytes this process has handed to write(2) so far (/proc/self/io "wchar").
uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// A save whose tag fits the padding: one in-place write of the tag's bytes, no rebuild. The
// counters give the bytes written per save next to the tag's and the file's size.
void BM_SaveFitsPadding(benchmark::State& state) {
  const Files& files = TestFiles();
  const int kind = int(state.range(0));
  size_t i = 0;
  uint64_t written = 0, tagBytes = 0, fileBytes = 0;
  for (auto _ : state) {
    const auto& path = files.Get(kind, i++);
    vocamo::id3::TID3v2Tag tag;
    tag.SetUnicodeText(u"TIT2", u"Changed title " + std::u16string(1, char16_t(u'a' + i % 26)));
    uint64_t before = BytesWritten();
    int rc = tag.SaveToFile(path, true);
    written += BytesWritten() - before;
    benchmark::DoNotOptimize(rc);
    tagBytes = tag.CalculateTagSize(tag.PaddingSize);
    fileBytes = std::filesystem::file_size(path);
  }
  state.counters["bytes_written_per_save"] = double(written) / double(state.iterations());
  state.counters["tag_bytes"] = double(tagBytes);
  state.counters["file_bytes"] = double(fileBytes);
}
BENCHMARK(BM_SaveFitsPadding)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"mp3_wav_aiff"});

}  // namespace

BENCHMARK_MAIN();
