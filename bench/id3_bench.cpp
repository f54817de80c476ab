// Reading the ID3v2 tag of MP3 files that sit in the page cache, one file per iteration, by
// this library and by TagLib over the same files in the same run. Each side opens the file,
// reads and parses the whole tag and takes the title, without audio properties (TagLib with
// readProperties false); TagLib's MPEG file also looks for APEv2 and ID3v1 tags at the end,
// which it cannot be told to skip (a few small reads more on its side).
#include <benchmark/benchmark.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "vocamo/id3v2.h"

namespace {

constexpr int kFiles = 64;

// A folder of MP3 files with typical tags: texts, a comment, a date, a 20 KB picture, padding,
// and a few hundred MPEG frames behind the tag.
class Files {
 public:
  Files() {
    std::vector<uint8_t> audio;
    for (int f = 0; f < 300; ++f) {
      const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
      audio.insert(audio.end(), header, header + 4);
      audio.resize(audio.size() + 413, uint8_t(f));
    }
    std::vector<uint8_t> picture(20000);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 31);
    for (int i = 0; i < kFiles; ++i) {
      std::filesystem::path path = folder_ / ("track" + std::to_string(i) + ".mp3");
      {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(audio.data()), std::streamsize(audio.size()));
      }
      vocamo::id3::TID3v2Tag tag;
      tag.SetUnicodeText(u"TIT2", u"Title number " + std::u16string(1, char16_t(u'A' + i % 26)));
      tag.SetUnicodeText(u"TPE1", u"Some Artist");
      tag.SetUnicodeText(u"TALB", u"An Album Name");
      tag.SetUnicodeText(u"TRCK", u"7/12");
      tag.SetUnicodeText(u"TCON", u"(17)Rock");
      tag.SetTime(u"TDRC", 45000.5);
      tag.SetUnicodeComment(u"COMM", u"Notes about the recording", vocamo::id3::StringToLanguageID(u"eng"), u"Notes");
      vocamo::MemoryStream cover(picture);
      tag.SetUnicodeCoverPictureFromStream(tag.AddFrame(u"APIC"), u"cover", cover, u"image/jpeg", 3);
      tag.SaveToFile(path);
      paths_.push_back(path);
    }
    // Read each once so that both readers start from the page cache.
    for (const auto& p : paths_) {
      vocamo::id3::TID3v2Tag warm;
      warm.LoadFromFile(p);
    }
  }
  const std::filesystem::path& operator[](size_t i) const { return paths_[i % paths_.size()]; }

 private:
  vocamo::test::TempDir temp_;
  const std::filesystem::path folder_ = temp_.Path();
  std::vector<std::filesystem::path> paths_;
};

const Files& TestFiles() {
  static Files files;
  return files;
}

void BM_ID3v2Tag_LoadFromFile(benchmark::State& state) {
  const Files& files = TestFiles();
  size_t i = 0;
  for (auto _ : state) {
    vocamo::id3::TID3v2Tag tag;
    tag.ParseAudioAttributes = false;
    int rc = tag.LoadFromFile(files[i++], true);
    std::u16string title = tag.GetUnicodeText(u"TIT2");
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(title);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ID3v2Tag_LoadFromFile);

// A text frame of many empty values, as a hostile file holds it: the read must grow with the
// frame's size, not with its square (16 times the size, about 16 times the time).
void BM_ID3v2Tag_TextOfEmptyValues(benchmark::State& state) {
  vocamo::id3::TID3v2Tag tag;
  std::vector<uint8_t> body(size_t(state.range(0)), 0);
  body.push_back('t');
  tag.AddFrameEx(u"TIT2")->Body() = body;
  for (auto _ : state) {
    std::u16string title = tag.GetUnicodeText(u"TIT2");
    benchmark::DoNotOptimize(title);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ID3v2Tag_TextOfEmptyValues)->Arg(1 << 16)->Arg(1 << 20);

void BM_TagLib_MPEGFile(benchmark::State& state) {
  const Files& files = TestFiles();
  size_t i = 0;
  for (auto _ : state) {
    TagLib::MPEG::File file(files[i++].c_str(), false);
    TagLib::String title = file.ID3v2Tag() ? file.ID3v2Tag()->title() : TagLib::String();
    benchmark::DoNotOptimize(title);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TagLib_MPEGFile);

}  // namespace

BENCHMARK_MAIN();
