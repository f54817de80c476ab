// The WAV range copier on generated WAV and RF64 files: every result compared byte for byte with
// the expected header, audio runs and kept chunks, and read back by sox, ffprobe and sndfile-info.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "WAVRangeCopier.h"
#include "test_support.h"
#include "vocamo/bytes.h"
#include "vocamo/faults.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void AppendId(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

Bytes Chunk(const char* id, const Bytes& body) {
  Bytes c;
  AppendId(c, id);
  bytes::AppendLE32(c, uint32_t(body.size()));
  Append(c, body);
  if (body.size() & 1) c.push_back(0);
  return c;
}

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (auto& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = uint8_t(seed >> 24);
  }
  return b;
}

struct Format {
  int bits = 16;
  bool isFloat = false;
  int channels = 2;
  bool extensible = false;
  int rate = 8000;
  int BlockAlign() const { return channels * bits / 8; }
};

struct Spec {
  const char* name;
  Format format;
  int64_t frames = 1000;
  bool listBefore = false;  // a LIST chunk before the data
  bool id3After = false;    // an "id3 " chunk after the data
  bool oddChunks = false;   // odd-sized chunks (with their pad bytes) before and after the data
  bool rf64 = false;
  int strayBytes = 0;       // bytes of a partial frame at the end of the data chunk
};

// A generated file and its parts, for building the expected results.
struct Wav {
  Format format;
  Bytes fmtChunk;   // whole chunk
  Bytes preData;    // the other chunks before "data", as in the file
  Bytes audio;      // the data chunk's content
  Bytes trailing;   // after the data and its pad byte
  bool rf64 = false;
  uint32_t ds64Size = 28;  // the copier writes 32
  Bytes file;
  size_t dataOffset = 0;
};

Bytes FmtChunk(const Format& f) {
  Bytes body;
  const uint16_t tag = f.extensible ? 0xFFFE : f.isFloat ? 3 : 1;
  bytes::AppendLE16(body, tag);
  bytes::AppendLE16(body, uint16_t(f.channels));
  bytes::AppendLE32(body, uint32_t(f.rate));
  bytes::AppendLE32(body, uint32_t(f.rate * f.BlockAlign()));
  bytes::AppendLE16(body, uint16_t(f.BlockAlign()));
  bytes::AppendLE16(body, uint16_t(f.bits));
  if (f.extensible) {
    bytes::AppendLE16(body, 22);
    bytes::AppendLE16(body, uint16_t(f.bits));
    bytes::AppendLE32(body, (1u << f.channels) - 1);
    bytes::AppendLE16(body, f.isFloat ? 3 : 1);
    const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.insert(body.end(), guidTail, guidTail + 14);
  } else if (f.isFloat) {
    bytes::AppendLE16(body, 0);
  }
  return Chunk("fmt ", body);
}

Bytes Id3Tag() {
  Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  Bytes frame = {'T', 'I', 'T', '2', 0, 0, 0, 6, 0, 0, 0, 'T', 'i', 't', 'l', 'e'};
  Append(tag, frame);
  tag.resize(30, 0);
  return tag;
}

// The file image: RIFF or RF64 with the size fields the parts give.
Bytes Image(const Wav& w) {
  Bytes out;
  AppendId(out, w.rf64 ? "RF64" : "RIFF");
  bytes::AppendLE32(out, 0);
  AppendId(out, "WAVE");
  if (w.rf64) {
    Bytes ds64(w.ds64Size, 0);
    Append(out, Chunk("ds64", ds64));
  }
  Append(out, w.fmtChunk);
  Append(out, w.preData);
  AppendId(out, "data");
  bytes::AppendLE32(out, w.rf64 ? 0xFFFFFFFF : uint32_t(w.audio.size()));
  Append(out, w.audio);
  if (w.audio.size() & 1) out.push_back(0);
  Append(out, w.trailing);
  if (w.rf64) {
    bytes::PutLE32(&out[4], 0xFFFFFFFF);
    bytes::PutLE64(&out[20], out.size() - 8);
    bytes::PutLE64(&out[28], w.audio.size());
    bytes::PutLE64(&out[36], w.audio.size() / w.format.BlockAlign());
  } else {
    bytes::PutLE32(&out[4], uint32_t(out.size() - 8));
  }
  return out;
}

Wav Make(const Spec& s, uint32_t seed = 1) {
  Wav w;
  w.format = s.format;
  w.rf64 = s.rf64;
  w.fmtChunk = FmtChunk(s.format);
  if (s.listBefore) {
    Bytes info;
    AppendId(info, "INFO");
    Append(info, Chunk("INAM", {'T', 'a', 'k', 'e', ' ', '1', 0}));
    Append(w.preData, Chunk("LIST", info));
  }
  if (s.oddChunks) Append(w.preData, Chunk("junk", {1, 2, 3}));
  w.audio = Pattern(size_t(s.frames * s.format.BlockAlign() + s.strayBytes), seed);
  if (s.id3After) Append(w.trailing, Chunk("id3 ", Id3Tag()));
  if (s.oddChunks) Append(w.trailing, Chunk("note", {'o', 'd', 'd', '!', '!'}));
  w.file = Image(w);
  w.dataOffset = w.file.size() - w.trailing.size() - (w.audio.size() & 1) - w.audio.size();
  return w;
}

// A result expected from `base`'s header: RIFF with the base's header (only fmt when it is
// RF64), the given audio, the base's trailing chunks.
Bytes Expected(const Wav& base, const Bytes& audio) {
  Wav out = base;
  if (base.rf64) out.preData.clear();
  out.rf64 = false;
  out.audio = audio;
  return Image(out);
}

Bytes Slice(const Bytes& b, int64_t from, int64_t to) { return Bytes(b.begin() + from, b.begin() + to); }

// The frame count three readers report, or -1; each must also accept the sizes.
void ExpectReaders(const fs::path& file, int64_t frames) {
  auto sox = test::Run({"sox", "--i", "-s", file.string()});
  EXPECT_EQ(sox.exitCode, 0) << sox.errors;
  EXPECT_EQ(sox.output, std::to_string(frames) + "\n") << file;
  auto ffprobe = test::Run({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of",
                            "default=noprint_wrappers=1:nokey=1", file.string()});
  EXPECT_EQ(ffprobe.exitCode, 0) << ffprobe.errors;
  if (frames > 0) {
    EXPECT_EQ(ffprobe.output, std::to_string(frames) + "\n") << file;
  }
  auto info = test::Run({"sndfile-info", file.string()});
  EXPECT_NE(info.output.find("Frames      : " + std::to_string(frames) + "\n"), std::string::npos)
      << file << "\n" << info.output;
  // It reports unknown chunks and a missing fact chunk with "***", but wrong sizes like this.
  for (const char* complaint : {"(should be", "Exiting parser", "> file length"})
    EXPECT_EQ(info.output.find(complaint), std::string::npos) << file << "\n" << info.output;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const Spec kSpecs[] = {
    {"pcm8_mono", {8, false, 1}, 1001},
    {"pcm16_stereo_chunks", {16, false, 2}, 1000, true, true},
    {"pcm24_mono_odd", {24, false, 1}, 999, true, true, true},
    {"pcm24_stereo_ext", {24, false, 2, true}, 1000, false, true},
    {"pcm32_quad", {32, false, 4}, 700, true},
    {"float32_stereo", {32, true, 2}, 800, false, true},
    {"float32_5ch_ext", {32, true, 5, true}, 640, true, true, true},
    {"pcm16_6ch_ext", {16, false, 6, true}, 500, true, true},
    {"pcm16_stray_bytes", {16, false, 2}, 1000, false, true, false, false, 2},
    {"rf64_pcm16_stereo", {16, false, 2}, 1000, true, true, false, true},
    {"rf64_float_mono", {32, true, 1, true}, 900, false, true, true, true},
};

class WavRangeTable : public ::testing::TestWithParam<Spec> {};

// Cut, copy and paste at whole-frame and mid-frame positions: the results are the source's
// audio runs exactly, with every other chunk kept.
TEST_P(WavRangeTable, CutCopyPasteAreSampleExact) {
  VOCAMO_REQUIRE_TOOLS("sox", "ffprobe", "sndfile-info");
  const Spec& spec = GetParam();
  TempDir dir;
  const Wav src = Make(spec);
  WriteFile(dir / "src.wav", src.file);
  const int64_t align = spec.format.BlockAlign();
  const int64_t frames = spec.frames;
  const int64_t dataSize = int64_t(src.audio.size());

  // Selections in frames (Total = frames) and in bytes (Total = data size, mid-frame ends).
  struct Sel {
    int64_t total, start, length;
  };
  const Sel sels[] = {{frames, frames / 3, frames / 3}, {frames, 0, frames / 4}, {frames, frames / 2, frames - frames / 2},
                      {dataSize, 5, dataSize / 3 + 1}, {frames, frames / 5, 0}};
  for (const Sel& sel : sels) {
    SCOPED_TRACE(std::string(spec.name) + " total " + std::to_string(sel.total) + " start " + std::to_string(sel.start) +
                 " length " + std::to_string(sel.length));
    auto byteAt = [&](int64_t units) {
      int64_t b = int64_t(double(units) / double(sel.total) * double(dataSize));
      b = (b + align - 1) / align * align;
      return std::min(b, dataSize / align * align);
    };
    const int64_t s = byteAt(sel.start), e = byteAt(sel.start + sel.length);
    const Bytes before = Slice(src.audio, 0, s), middle = Slice(src.audio, s, e);
    const Bytes after = Slice(src.audio, e, dataSize / align * align);

    ASSERT_TRUE(CopyWAVRange(dir / "src.wav", dir / "clip.wav", sel.total, sel.length, sel.start));
    EXPECT_EQ(ReadFile(dir / "clip.wav"), Expected(src, middle));
    ExpectReaders(dir / "clip.wav", int64_t(middle.size()) / align);

    ASSERT_TRUE(CutWAVRange(dir / "src.wav", dir / "cut.wav", dir / "clip2.wav", sel.total, sel.length, sel.start));
    Bytes rest = before;
    Append(rest, after);
    EXPECT_EQ(ReadFile(dir / "cut.wav"), Expected(src, rest));
    EXPECT_EQ(ReadFile(dir / "clip2.wav"), Expected(src, middle));
    ExpectReaders(dir / "cut.wav", int64_t(rest.size()) / align);

    // A clipboard from another file of the same format replaces the selection.
    const Wav other = Make({"other", spec.format, 123}, 7);
    WriteFile(dir / "other.wav", other.file);
    ASSERT_TRUE(PasteWAVRange(dir / "src.wav", dir / "paste.wav", dir / "other.wav", sel.total, sel.length, sel.start));
    Bytes pasted = before;
    Append(pasted, other.audio);
    Append(pasted, after);
    EXPECT_EQ(ReadFile(dir / "paste.wav"), Expected(src, pasted));
    ExpectReaders(dir / "paste.wav", int64_t(pasted.size()) / align);
    EXPECT_EQ(ReadFile(dir / "src.wav"), src.file);
  }
  EXPECT_EQ(FolderNames(dir.Path()),
            (std::vector<std::string>{"clip.wav", "clip2.wav", "cut.wav", "other.wav", "paste.wav", "src.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Files, WavRangeTable, ::testing::ValuesIn(kSpecs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavRangeCopier, BothEndsMoveUpToWholeFrames) {
  TempDir dir;
  const Wav src = Make({"s", {16, false, 2}, 100});  // block align 4, 400 bytes of audio
  WriteFile(dir / "s.wav", src.file);
  const std::pair<int64_t, int64_t> cases[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {399, 400}};
  for (auto [byteStart, aligned] : cases) {
    TWAVCopyResult r = CopyWAVRegion(dir / "s.wav", dir / "o.wav", false, byteStart, 400, 400);
    ASSERT_EQ(r.Status, wcsDone);
    EXPECT_EQ(ReadFile(dir / "o.wav"), Expected(src, Slice(src.audio, aligned, 400))) << byteStart;
  }
  // Total 0 is the whole audio, whatever the range says.
  ASSERT_EQ(CopyWAVRegion(dir / "s.wav", dir / "o.wav", false, 7, 9, 0).Status, wcsDone);
  EXPECT_EQ(ReadFile(dir / "o.wav"), src.file);
}

TEST(WavRangeCopier, AppendKeepsTheDestinationsHeaderAndChunks) {
  VOCAMO_REQUIRE_TOOLS("sox", "ffprobe", "sndfile-info");
  TempDir dir;
  const Format f{24, false, 2};
  const Wav a = Make({"a", f, 300, true, true, true}, 1), b = Make({"b", f, 200, false, false}, 2);
  WriteFile(dir / "a.wav", a.file);
  WriteFile(dir / "b.wav", b.file);
  TWAVCopyResult r = CopyWAVRegion(dir / "b.wav", dir / "a.wav", true, 50, 150, 200);
  ASSERT_EQ(r.Status, wcsDone);
  EXPECT_EQ(r.Copied, 100);
  Bytes audio = a.audio;
  Append(audio, Slice(b.audio, 50 * 6, 150 * 6));
  EXPECT_EQ(ReadFile(dir / "a.wav"), Expected(a, audio));
  ExpectReaders(dir / "a.wav", 400);
  // Append to a missing destination creates it.
  ASSERT_EQ(CopyWAVRegion(dir / "b.wav", dir / "new.wav", true, 0, 200, 200).Status, wcsDone);
  EXPECT_EQ(ReadFile(dir / "new.wav"), b.file);
}

// Bad input is refused with its status and nothing is changed or left behind.
TEST(WavRangeCopier, BadInputIsRefusedAndChangesNothing) {
  TempDir dir;
  const Wav good = Make({"g", {16, false, 2}, 100, true, true});
  WriteFile(dir / "dest.wav", good.file);
  auto variant = [&](auto change) {
    Bytes b = good.file;
    change(b);
    return b;
  };
  const size_t listSizeAt = 12 + good.fmtChunk.size() + 4;
  const size_t blockAlignAt = 12 + 8 + 12;
  Wav deep = Make({"d", {24, false, 2}, 100});
  Wav floatWav = Make({"f", {32, true, 2}, 100});
  Wav intWav = Make({"i", {32, false, 2}, 100});
  Wav extFloat = Make({"ef", {32, true, 2, true}, 100});
  struct Case {
    const char* name;
    Bytes source;
    Bytes dest;  // empty: a new destination
    int64_t rangeStart, rangeEnd, total;
    int32_t status;
  };
  const Case cases[] = {
      {"not WAVE", variant([](Bytes& b) { std::memcpy(&b[8], "WAVX", 4); }), {}, 0, 10, 100, wcsBadSource},
      {"RIFX", variant([](Bytes& b) { std::memcpy(&b[0], "RIFX", 4); }), {}, 0, 10, 100, wcsBadSource},
      {"no data chunk", Slice(good.file, 0, long(good.dataOffset - 8)), {}, 0, 10, 100, wcsBadSource},
      {"block align 0", variant([&](Bytes& b) { bytes::PutLE16(&b[blockAlignAt], 0); }), {}, 0, 10, 100, wcsBadSource},
      {"LIST past the end", variant([&](Bytes& b) { bytes::PutLE32(&b[listSizeAt], 0xFFFFFFF0); }), {}, 0, 10, 100,
       wcsBadSource},
      {"truncated header", Slice(good.file, 0, 30), {}, 0, 10, 100, wcsBadSource},
      {"data before fmt",
       [&] {
         Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
         Append(b, Chunk("data", Slice(good.audio, 0, 40)));
         Append(b, good.fmtChunk);
         Append(b, Chunk("data", good.audio));
         return b;
       }(),
       {}, 0, 10, 100, wcsBadSource},
      {"RF64 without ds64", variant([](Bytes& b) { std::memcpy(&b[0], "RF64", 4); }), {}, 0, 10, 100, wcsBadSource},
      {"negative range", good.file, {}, -1, 10, 100, wcsBadRange},
      {"reversed range", good.file, {}, 50, 10, 100, wcsBadRange},
      {"range past the end", good.file, {}, 50, 101, 100, wcsBadRange},
      {"negative total", good.file, {}, 0, 10, -100, wcsBadRange},
      {"destination not WAVE", good.file, variant([](Bytes& b) { std::memcpy(&b[8], "AVI ", 4); }), 0, 10, 100,
       wcsBadDestination},
      {"destination block align 0", good.file, variant([&](Bytes& b) { bytes::PutLE16(&b[blockAlignAt], 0); }), 0, 10,
       100, wcsBadDestination},
      {"24-bit destination", good.file, deep.file, 0, 10, 100, wcsFormatDiffers},
      {"float into integer", floatWav.file, intWav.file, 0, 10, 100, wcsFormatDiffers},
      {"extensible float into integer", extFloat.file, intWav.file, 0, 10, 100, wcsFormatDiffers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "src.wav", c.source);
    if (!c.dest.empty()) WriteFile(dir / "dest.wav", c.dest);
    TWAVCopyResult r = CopyWAVRegion(dir / "src.wav", dir / "dest.wav", !c.dest.empty(), c.rangeStart, c.rangeEnd,
                                     c.total);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(ReadFile(dir / "src.wav"), c.source);
    EXPECT_EQ(ReadFile(dir / "dest.wav"), c.dest.empty() ? good.file : c.dest);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"dest.wav", "src.wav"}));
    // The range routines fail on it too and delete what they were building.
    if (c.dest.empty()) {
      EXPECT_FALSE(CutWAVRange(dir / "src.wav", dir / "cut.wav", dir / "clip.wav", c.total, c.rangeEnd - c.rangeStart,
                               c.rangeStart));
      EXPECT_FALSE(fs::exists(dir / "cut.wav"));
      EXPECT_FALSE(fs::exists(dir / "clip.wav"));
    } else {
      EXPECT_FALSE(PasteWAVRange(dir / "dest.wav", dir / "paste.wav", dir / "src.wav", 100, 10, 5));
      EXPECT_FALSE(fs::exists(dir / "paste.wav"));
    }
    WriteFile(dir / "dest.wav", good.file);
  }
  EXPECT_EQ(CopyWAVRegion(dir / "missing.wav", dir / "dest.wav", false, 0, 1, 1).Status, wcsSourceMissing);
  EXPECT_FALSE(CopyWAVRange(dir / "missing.wav", dir / "clip.wav", 1, 1, 0));
  // Extensible PCM and plain PCM of one layout mix.
  Wav extPcm = Make({"ep", {32, false, 2, true}, 50});
  WriteFile(dir / "src.wav", extPcm.file);
  WriteFile(dir / "dest.wav", intWav.file);
  EXPECT_EQ(CopyWAVRegion(dir / "src.wav", dir / "dest.wav", true, 0, 50, 50).Status, wcsDone);
}

// A data chunk whose size runs past the end of the file (a crashed recorder) is taken up to the
// last whole frame in the file.
TEST(WavRangeCopier, DataSizePastTheEndIsClampedToTheFile) {
  TempDir dir;
  Wav w = Make({"w", {16, false, 2}, 100});
  Bytes file = w.file;
  bytes::PutLE32(&file[w.dataOffset - 4], 0x7FFFFFF0);
  file.resize(file.size() - 3);  // the last frame cut off
  WriteFile(dir / "w.wav", file);
  ASSERT_EQ(CopyWAVRegion(dir / "w.wav", dir / "o.wav", false, 0, 0, 0).Status, wcsDone);
  Wav expected = w;
  expected.audio = Slice(w.audio, 0, 99 * 4);
  EXPECT_EQ(ReadFile(dir / "o.wav"), Image(expected));
}

// Growth past the (lowered) threshold writes RF64: ds64 filled in, 0xFFFFFFFF in the RIFF and
// data size fields, the old audio first; the trailing chunks count towards the threshold.
TEST(WavRangeCopier, OutputsPastTheThresholdBecomeRF64) {
  VOCAMO_REQUIRE_TOOLS("sox", "ffprobe", "sndfile-info");
  struct Restore {
    ~Restore() { SetRF64Threshold(0xFFFFFFFF); }
  } restore;
  TempDir dir;
  const Format f{16, false, 2};
  const Wav a = Make({"a", f, 1000, true, true}, 1), clip = Make({"c", f, 500}, 2);
  WriteFile(dir / "a.wav", a.file);
  WriteFile(dir / "clip.wav", clip.file);
  auto checkRF64 = [&](const fs::path& path, const Bytes& audio, const Bytes& preData) {
    Bytes out = ReadFile(path);
    Wav expected = a;
    expected.rf64 = true;
    expected.ds64Size = 32;
    expected.preData = preData;
    expected.audio = audio;
    EXPECT_EQ(out, Image(expected)) << path;
    ASSERT_GE(out.size(), 44u);
    EXPECT_EQ(bytes::GetLE32(&out[4]), 0xFFFFFFFFu);
    EXPECT_EQ(bytes::GetLE64(&out[20]), out.size() - 8);
    EXPECT_EQ(bytes::GetLE64(&out[28]), audio.size());
    EXPECT_EQ(bytes::GetLE64(&out[36]), audio.size() / 4);
    ExpectReaders(path, int64_t(audio.size()) / 4);
  };

  // Paste: below the threshold before the clipboard, above with it.
  SetRF64Threshold(int64_t(a.file.size()) + 1000);
  ASSERT_TRUE(PasteWAVRange(dir / "a.wav", dir / "p.wav", dir / "clip.wav", 1000, 0, 400));
  Bytes pasted = Slice(a.audio, 0, 1600);
  Append(pasted, clip.audio);
  Append(pasted, Slice(a.audio, 1600, 4000));
  checkRF64(dir / "p.wav", pasted, a.preData);

  // Only the trailing chunks push this output over the threshold.
  const int64_t withoutTrailing = int64_t(a.file.size() - a.trailing.size());
  SetRF64Threshold(withoutTrailing + 1);
  ASSERT_EQ(CopyWAVRegion(dir / "a.wav", dir / "t.wav", false, 0, 0, 0).Status, wcsDone);
  checkRF64(dir / "t.wav", a.audio, a.preData);

  // An RF64 source copied to a small new file is plain RIFF with only fmt before the data.
  SetRF64Threshold(0xFFFFFFFF);
  ASSERT_EQ(CopyWAVRegion(dir / "t.wav", dir / "small.wav", false, 100, 300, 1000).Status, wcsDone);
  Wav small = a;
  small.preData.clear();
  small.audio = Slice(a.audio, 400, 1200);
  EXPECT_EQ(ReadFile(dir / "small.wav"), Image(small));

  // Appending to an RF64 destination keeps it RF64 and in its own header.
  ASSERT_EQ(CopyWAVRegion(dir / "clip.wav", dir / "t.wav", true, 0, 500, 500).Status, wcsDone);
  Bytes grown = a.audio;
  Append(grown, clip.audio);
  checkRF64(dir / "t.wav", grown, a.preData);
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"a.wav", "clip.wav", "p.wav", "small.wav", "t.wav"}));
}

// A failure at every single write of every operation: the inputs stay byte-identical, the
// target keeps what it held, no temporary file is left, and the failure is reported.
TEST(WavRangeCopier, AFailedWriteAnywhereChangesNothing) {
  struct Restore {
    ~Restore() {
      faults::Disarm();
      SetRF64Threshold(0xFFFFFFFF);
    }
  } restore;
  TempDir dir;
  const Format f{16, false, 2};
  const Wav src = Make({"s", f, 100000, true, true}, 1), clip = Make({"c", f, 300}, 2);
  const Bytes old = {'o', 'l', 'd'};
  struct Operation {
    const char* name;
    std::function<bool()> run;
  };
  const Operation operations[] = {
      {"copy", [&] { return CopyWAVRange(dir / "src.wav", dir / "new-clip.wav", 1000, 300, 200); }},
      {"cut", [&] { return CutWAVRange(dir / "src.wav", dir / "dest.wav", dir / "cut-clip.wav", 1000, 300, 200); }},
      {"paste", [&] { return PasteWAVRange(dir / "src.wav", dir / "dest.wav", dir / "clip.wav", 1000, 300, 200); }},
      {"append", [&] { return CopyWAVRegion(dir / "clip.wav", dir / "src.wav", true, 0, 300, 300).Status == wcsDone; }},
      {"rf64 paste",
       [&] {
         SetRF64Threshold(int64_t(src.file.size()));
         return PasteWAVRange(dir / "src.wav", dir / "dest.wav", dir / "clip.wav", 1000, 0, 500);
       }},
  };
  for (const Operation& op : operations) {
    auto reset = [&] {
      faults::Disarm();
      SetRF64Threshold(0xFFFFFFFF);
      for (const auto& e : fs::directory_iterator(dir.Path())) fs::remove(e.path());
      WriteFile(dir / "src.wav", src.file);
      WriteFile(dir / "clip.wav", clip.file);
      WriteFile(dir / "dest.wav", old);
    };
    reset();
    faults::FailFileWriteAt(1 << 30);
    ASSERT_TRUE(op.run()) << op.name;
    const int64_t writes = faults::FileWritesSeen();
    ASSERT_GT(writes, 3) << op.name;
    for (int64_t n = 1; n <= writes; ++n) {
      SCOPED_TRACE(std::string(op.name) + " write " + std::to_string(n));
      reset();
      faults::FailFileWriteAt(n);
      EXPECT_FALSE(op.run());
      faults::Disarm();
      EXPECT_EQ(ReadFile(dir / "src.wav"), src.file);
      EXPECT_EQ(ReadFile(dir / "clip.wav"), clip.file);
      std::vector<std::string> left = FolderNames(dir.Path());
      // The range routines delete the work file they were to write; a copy leaves it alone.
      if (std::string(op.name) == "append" || std::string(op.name) == "copy") {
        EXPECT_EQ(ReadFile(dir / "dest.wav"), old);
        EXPECT_EQ(left, (std::vector<std::string>{"clip.wav", "dest.wav", "src.wav"}));
      } else {
        EXPECT_EQ(left, (std::vector<std::string>{"clip.wav", "src.wav"}));
      }
    }
  }
}

// A full disk (a file size limit in this process) at any point of a cut: reported, nothing left.
TEST(WavRangeCopier, AFullDiskIsReported) {
  TempDir dir;
  const Wav src = Make({"s", {16, false, 2}, 100000, true, true});
  WriteFile(dir / "src.wav", src.file);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  for (rlim_t limit : {rlim_t(0), rlim_t(20), rlim_t(30000), rlim_t(300000)}) {
    SCOPED_TRACE(limit);
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    bool done = CutWAVRange(dir / "src.wav", dir / "dest.wav", dir / "clip.wav", 10, 1, 5);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(done);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"src.wav"});
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(ReadFile(dir / "src.wav"), src.file);
}

// The progress window is shown, driven and hidden on every way out.
TEST(WavRangeCopier, RangeRoutinesShowAndHideTheProgress) {
  TempDir dir;
  const Wav src = Make({"s", {16, false, 2}, 200000});
  WriteFile(dir / "src.wav", src.file);
  std::vector<std::string> calls;
  std::vector<int> bars;
  SaveProgress progress;
  progress.show = [&](const std::string& label) { calls.push_back("show " + label); };
  progress.bar = [&](int percent) { bars.push_back(percent); };
  progress.hide = [&] { calls.push_back("hide"); };
  ASSERT_TRUE(CutWAVRange(dir / "src.wav", dir / "dest.wav", dir / "clip.wav", 3, 1, 1, progress));
  EXPECT_EQ(calls, (std::vector<std::string>{"show Copying...", "hide"}));
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back(), 100);
  for (int b : bars) EXPECT_TRUE(b >= 0 && b <= 100) << b;
  calls.clear();
  EXPECT_FALSE(CutWAVRange(dir / "missing.wav", dir / "dest.wav", dir / "clip.wav", 3, 1, 1, progress));
  EXPECT_EQ(calls, (std::vector<std::string>{"show Copying...", "hide"}));
}

}  // namespace
}  // namespace vocamo::app
