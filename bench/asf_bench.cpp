// The ASF editor on a tagged WMA file: reading every attribute, and a save that rewrites the file.
#include <benchmark/benchmark.h>

#include "asf_fixtures.h"
#include "vocamo/asf.h"
#include "vocamo/text.h"

using namespace vocamo::asf;

namespace {

// A 30-second WMA file with 200 text attributes and a 100 KB picture.
struct TaggedFile {
  // Any failed step returns early and leaves ready false, which makes both benchmarks skip with an
  // error instead of timing a missing or untagged file.
  TaggedFile() {
    path = dir / "bench.wma";
    if (!vocamo::test::MakeWma(path, "wmav2", {{"title", "Bench"}}, 30)) return;
    AsfMetadataEditor editor;
    if (Failed(editor.Open(path))) return;
    uint16_t index;
    for (int i = 0; i < 200; ++i) {
      std::u16string name = u"WM/Bench" + vocamo::text::FromInt(i);
      // UTF-16LE text "val" as raw bytes, 6 in all and without a terminator.
      const uint8_t value[] = {'v', 0, 'a', 0, 'l', 0};
      editor.AddAttribute(0, name.c_str(), &index, WMT_TYPE_STRING, 0, value, sizeof value);
    }
    std::vector<uint8_t> picture = BuildPictureRecord(3, u"image/jpeg", u"", std::vector<uint8_t>(100000, 1));
    editor.AddAttribute(0, u"WM/Picture", &index, WMT_TYPE_BINARY, 0, picture.data(), uint32_t(picture.size()));
    ready = !Failed(editor.Flush());
  }
  vocamo::test::TempDir dir;
  std::filesystem::path path;
  bool ready = false;
};

// Built on the first call and shared by both benchmarks. They call it before their loops, so
// making the file isn't timed.
TaggedFile& File() {
  static TaggedFile file;
  return file;
}

void BM_ReadEveryAttribute(benchmark::State& state) {
  if (!File().ready) return state.SkipWithError("ffmpeg could not make the file");
  for (auto _ : state) {
    // A new editor per iteration, so opening the file is part of the measured time.
    AsfMetadataEditor editor;
    editor.Open(File().path);
    uint16_t count = 0;
    editor.GetAttributeCountEx(0, &count);
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t nameLength = 0, language = 0;
      uint32_t valueLength = 0;
      WMT_ATTR_DATATYPE type;
      // Two calls per attribute: the first passes null buffers and only fetches the lengths, the
      // second fills buffers of that size.
      editor.GetAttributeByIndexEx(0, i, nullptr, &nameLength, &type, &language, nullptr, &valueLength);
      std::u16string name(nameLength, u'\0');
      std::vector<uint8_t> value(valueLength);
      editor.GetAttributeByIndexEx(0, i, name.data(), &nameLength, &type, &language, value.data(), &valueLength);
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_ReadEveryAttribute)->Unit(benchmark::kMillisecond);

void BM_RewriteFile(benchmark::State& state) {
  if (!File().ready) return state.SkipWithError("ffmpeg could not make the file");
  for (auto _ : state) {
    AsfMetadataEditor editor;
    // Each iteration opens what the previous one saved, since all of them write to the shared
    // file.
    editor.Open(File().path);
    const uint8_t value[] = {'x', 0};
    uint16_t index;
    editor.AddAttribute(0, u"Description", &index, WMT_TYPE_STRING, 0, value, sizeof value);
    benchmark::DoNotOptimize(editor.Flush());
  }
  // The size is read once, after the loop, so the throughput is based on the file as last saved.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(File().path)));
}
BENCHMARK(BM_RewriteFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
