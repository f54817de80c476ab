// Decoding through the layer: one table over every back end and format, made by Debian's tools
// from a source the test writes itself, plus bad input and the stream calls' error paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "vocamo/bass.h"
#include "test_support.h"
#include "vocamo/bytes.h"
#include "wav_image.h"

namespace {

using vocamo::test::TempDir;
using vocamo::test::WavImage;
namespace fs = std::filesystem;

// The rate of the generated source. Cases whose decoder delivers another rate, such as Opus at
// 48000, state it in their own `rate`.
constexpr int kRate = 44100;
constexpr int kFrames = 132423;  // not a multiple of any codec frame

// Two tones and a little noise, stereo, so that every frame differs.
std::vector<int16_t> Source() {
  std::vector<int16_t> s(static_cast<size_t>(kFrames) * 2);
  // The fixed seed makes the source the same in every run. The generator relies on unsigned
  // wraparound, and its top bits add 0 to 15 on the left and take 0 to 7 from the right, so the
  // peaks stay far below the 16-bit limit.
  uint32_t noise = 12345;
  for (int i = 0; i < kFrames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    double t = static_cast<double>(i) / kRate;
    s[2 * i] = static_cast<int16_t>(std::lrint(9000 * std::sin(2 * M_PI * 440 * t) + static_cast<int>(noise >> 28)));
    s[2 * i + 1] = static_cast<int16_t>(std::lrint(7000 * std::sin(2 * M_PI * 660 * t) - static_cast<int>(noise >> 29)));
  }
  return s;
}

// Reads until the stream reports its end or has no data for now. `request` may carry
// BASS_DATA_FLOAT, which is passed on to the read but taken out of the buffer size. `wholeFrames`
// is only ever cleared, so the caller sets it to true beforehand.
template <class T>
std::vector<T> ReadAll(HSTREAM h, DWORD request, DWORD frameBytes, bool* wholeFrames = nullptr) {
  std::vector<T> out;
  std::vector<uint8_t> buf(request & ~BASS_DATA_FLOAT);
  while (true) {
    DWORD got = BASS_ChannelGetData(h, buf.data(), request);
    if (got == 0xFFFFFFFFu) {
      // The error value is expected to mean the end of the stream. Any other code fails the test,
      // but the samples read so far are still returned.
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
      break;
    }
    if (got == 0) break;
    if (wholeFrames && got % frameBytes) *wholeFrames = false;
    size_t base = out.size();
    // A read may return less than was asked for, so the output grows by the bytes delivered and
    // not by the request.
    out.resize(base + got / sizeof(T));
    std::memcpy(out.data() + base, buf.data(), got);
  }
  return out;
}

class BassStreams : public ::testing::Test {
 protected:
  // Even decoding needs an initialised library: creating a stream before BASS_Init fails with
  // BASS_ERROR_INIT. Device 0 makes the tests independent of sound hardware.
  void SetUp() override { ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode(); }
  // Also ends streams that a failed ASSERT left open, so the next test can initialise again.
  void TearDown() override { BASS_Free(); }

  // Adds the decode flag, so the caller reads the samples itself and nothing is played. A caller
  // passes only what differs, such as BASS_SAMPLE_FLOAT.
  HSTREAM Open(const fs::path& p, DWORD flags) {
    return BASS_StreamCreateFile(FALSE, p.c_str(), 0, 0, flags | BASS_STREAM_DECODE);
  }
  fs::path MakeSource() {
    fs::path p = dir_ / "src.wav";
    vocamo::test::WriteFile(p, WavImage(source_, kRate, 2));
    return p;
  }
  TempDir dir_;
  std::vector<int16_t> source_ = Source();
};

struct Case {
  const char* name;
  std::vector<std::vector<std::string>> make;  // argv lists; SRC and OUT are replaced
  const char* file;
  int rate;
  // Expected length: exact source length (-1), a length told by an independent decoder
  // command whose 16-bit stereo output is counted (`reader`), or within `slack` frames.
  std::vector<std::string> reader;
  // Looked at only when `reader` is empty. 0 demands exactly kFrames; the WMA cases allow 2048 +
  // 4096 = 6144 frames either way.
  int slack;
  // Samples against the source: exact, within a tolerance after a settle window, or not.
  enum { kExact, kNear, kNone } samples;
  // A value above 0 also leaves the first 100 ms after a seek out of the comparison, since such a
  // decoder needs some data before its output settles.
  int seekTolerance;  // 0: a seek gives the very same samples as reading up to it
  bool byLayer = false;  // written by the layer's own WMA encoder instead of `make`
};

// The first case has no command because MakeSource already writes src.wav. Lossless formats must
// return the source samples. Lossy ones are compared only with their own first decode, and the MP3
// without a tag and the Opus file take their length from another decoder.
const Case kCases[] = {
    {"wav16", {}, "src.wav", kRate, {}, 0, Case::kExact, 0},
    {"wavfloat", {{"sox", "SRC", "-e", "floating-point", "-b", "32", "OUT"}}, "f.wav", kRate, {}, 0, Case::kExact, 0},
    {"wav24", {{"sox", "SRC", "-b", "24", "OUT"}}, "i24.wav", kRate, {}, 0, Case::kExact, 0},
    {"rf64", {{"ffmpeg", "-v", "error", "-i", "SRC", "-rf64", "always", "OUT"}}, "r.wav", kRate, {}, 0, Case::kExact, 0},
    {"aiff", {{"sox", "SRC", "OUT"}}, "a.aiff", kRate, {}, 0, Case::kExact, 0},
    {"flac", {{"flac", "--silent", "-o", "OUT", "SRC"}}, "a.flac", kRate, {}, 0, Case::kExact, 0},
    {"mp3_lame_tag", {{"lame", "--quiet", "-b", "128", "SRC", "OUT"}}, "a.mp3", kRate, {}, 0, Case::kNone, 0},
    {"mp3_no_tag", {{"lame", "--quiet", "-t", "-b", "128", "SRC", "OUT"}}, "b.mp3", kRate, {"mpg123", "-q", "-s", "OUT"}, 0, Case::kNone, 0},
    {"vorbis", {{"oggenc", "--quiet", "-q", "4", "-o", "OUT", "SRC"}}, "a.ogg", kRate, {}, 0, Case::kNone, 0},
    {"opus", {{"opusenc", "--quiet", "SRC", "OUT"}}, "a.opus", 48000, {"opusdec", "--quiet", "--rate", "48000", "OUT", "-"}, 0, Case::kNone, 400},
    {"wma", {{"ffmpeg", "-v", "error", "-i", "SRC", "-c:a", "wmav2", "-b:a", "128k", "OUT"}}, "a.wma", kRate, {}, 2048 + 4096, Case::kNone, 400},
    {"wma_by_layer", {}, "l.wma", kRate, {}, 2048 + 4096, Case::kNone, 400, true},
};

// The layer's WMA encoder fed with the source, as the program writes WMA.
bool EncodeWmaByLayer(const std::vector<int16_t>& source, const fs::path& out) {
  DWORD h = BASS_WMA_EncodeOpenFile(kRate, 2, 0, 128000, out.c_str());
  if (!h) return false;
  for (size_t at = 0; at < source.size(); at += 8192) {
    size_t n = std::min<size_t>(8192, source.size() - at);
    if (!BASS_WMA_EncodeWrite(h, source.data() + at, static_cast<DWORD>(n * 2))) return false;
  }
  return BASS_WMA_EncodeClose(h);
}

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BassRoundTrip : public BassStreams, public ::testing::WithParamInterface<Case> {};

// Works on its own copy, so the table stays unchanged for other tests. Only an argument that is
// exactly SRC or OUT is replaced, not one that merely contains it.
std::vector<std::string> Substitute(std::vector<std::string> argv, const fs::path& src, const fs::path& out) {
  for (auto& a : argv) {
    if (a == "SRC") a = src.string();
    if (a == "OUT") a = out.string();
  }
  return argv;
}

// The first full decode, `pcm`, is the reference for all that follows: the reported length, the
// independent decoder, the samples after each seek and both ways of reading floats.
TEST_P(BassRoundTrip, ExactLengthSamplesAndSeeks) {
  const Case& c = GetParam();
  fs::path src = MakeSource();
  fs::path file = dir_ / c.file;
  for (const auto& argv : c.make) {
    // A missing tool skips the case, while a tool that runs and fails is an error.
    if (!vocamo::test::HaveTool(argv[0])) GTEST_SKIP() << argv[0] << " is missing";
    auto r = vocamo::test::Run(Substitute(argv, src, file));
    ASSERT_EQ(r.exitCode, 0) << r.errors;
  }
  if (c.byLayer) {
    ASSERT_TRUE(EncodeWmaByLayer(source_, file)) << BASS_ErrorGetCode();
  }

  HSTREAM h = Open(file, 0);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ChannelInfo info;
  ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
  EXPECT_EQ(info.freq, static_cast<DWORD>(c.rate));
  EXPECT_EQ(info.chans, 2u);
  EXPECT_EQ(info.flags, BASS_STREAM_DECODE);
  QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
  bool whole = true;
  // 10001 bytes hold 2500 whole frames of 4 bytes, so a full read returns 10000.
  auto pcm = ReadAll<int16_t>(h, 10001, 4, &whole);  // odd request: every read must round down
  EXPECT_TRUE(whole);
  EXPECT_EQ(pcm.size() * 2, length) << "the length is what the decode delivers";
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  int16_t extra[4];
  // The end must hold: another read fails with the same code instead of starting over or returning
  // 0.
  EXPECT_EQ(BASS_ChannelGetData(h, extra, sizeof extra), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);

  uint64_t frames = pcm.size() / 2;
  if (!c.reader.empty()) {
    if (!vocamo::test::HaveTool(c.reader[0])) GTEST_SKIP() << c.reader[0] << " is missing";
    auto r = vocamo::test::Run(Substitute(c.reader, src, file));
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // The other decoder writes bare 16-bit stereo samples, so its byte count divided by 4 is its
    // number of frames.
    EXPECT_EQ(frames, r.output.size() / 4);
  } else if (c.slack) {
    EXPECT_NEAR(static_cast<double>(frames), kFrames, c.slack);
  } else {
    EXPECT_EQ(frames, static_cast<uint64_t>(kFrames));
  }
  if (c.samples == Case::kExact) {
    EXPECT_TRUE(pcm == source_) << "samples differ from the source";
  }

  // A seek lands on the frame: the same samples as reading up to it.
  for (uint64_t target : {uint64_t{0}, uint64_t{1}, frames / 3 + 7, frames - 1000, frames}) {
    // The targets cover the start, one frame in, a point inside the file that is no round number,
    // the last 1000 frames and the very end. Seeking to the end is allowed and leaves nothing to
    // read.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, target * 4, BASS_POS_BYTE)) << target << " " << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), target * 4);
    auto rest = ReadAll<int16_t>(h, 8192, 4);
    ASSERT_EQ(rest.size(), (frames - target) * 2) << "seek to " << target;
    // 9600 samples are 4800 frames. For the target 1000 frames before the end only 2000 samples
    // remain, so with a tolerance the loop below does not run and only the length is checked.
    size_t settle = c.seekTolerance ? 48000 * 2 / 10 : 0;  // 100 ms
    int worst = 0;
    for (size_t i = settle; i < rest.size(); ++i) worst = std::max(worst, std::abs(rest[i] - pcm[target * 2 + i]));
    EXPECT_LE(worst, c.seekTolerance) << "seek to " << target;
  }
  // The end itself is a valid position, but one frame beyond it is refused.
  EXPECT_FALSE(BASS_ChannelSetPosition(h, (frames + 1) * 4, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  EXPECT_TRUE(BASS_StreamFree(h));

  // Float output: the same frames, each 16-bit value / 32768 when the source is 16-bit; and
  // DATA_FLOAT from the 16-bit stream gives exactly what the float stream gives.
  HSTREAM f = Open(file, BASS_SAMPLE_FLOAT);
  ASSERT_NE(f, 0u);
  // A float takes twice the bytes of a 16-bit sample, so the same frames give twice the length.
  EXPECT_EQ(BASS_ChannelGetLength(f, BASS_POS_BYTE), length * 2);
  auto floats = ReadAll<float>(f, 4 * 4096, 8);
  ASSERT_EQ(floats.size(), pcm.size());
  HSTREAM g = Open(file, 0);
  // 12004 bytes are one and a half float frames past 1499, so the request does not end on a frame
  // boundary, and its size differs from that of the float stream. The joined samples must be the
  // same all the same.
  auto asked = ReadAll<float>(g, (4 * 3001) | BASS_DATA_FLOAT, 8);
  ASSERT_EQ(asked.size(), pcm.size());
  if (c.samples == Case::kExact) {
    size_t mismatched = 0;
    // Multiplying by 32768 only changes the exponent of a float, so every 16-bit value comes back
    // exactly and no tolerance is needed. Counting the mismatches gives one failure instead of one
    // for each sample.
    for (size_t i = 0; i < pcm.size(); ++i) mismatched += floats[i] * 32768.0f != pcm[i] || asked[i] != floats[i];
    EXPECT_EQ(mismatched, 0u);
  }
  BASS_StreamFree(f);
  BASS_StreamFree(g);
}

INSTANTIATE_TEST_SUITE_P(Formats, BassRoundTrip, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// An edited MP3 whose Info frame still counts the frames before the edit decodes every frame.
TEST_F(BassStreams, StaleInfoFrameDecodesToTheLastFrame) {
  // The first file carries an Info frame and the second has none. Joined, they hold more audio
  // than the Info frame counts, and a decoder that trusted the count would stop at the seam.
  VOCAMO_REQUIRE_TOOLS("lame", "mpg123");
  fs::path src = MakeSource();
  ASSERT_EQ(vocamo::test::Run({"lame", "--quiet", "-b", "128", src.string(), (dir_ / "a.mp3").string()}).exitCode, 0);
  ASSERT_EQ(vocamo::test::Run({"lame", "--quiet", "-t", "-b", "128", src.string(), (dir_ / "b.mp3").string()}).exitCode, 0);
  auto joined = vocamo::test::ReadFile(dir_ / "a.mp3");
  auto tail = vocamo::test::ReadFile(dir_ / "b.mp3");
  joined.insert(joined.end(), tail.begin(), tail.end());
  vocamo::test::WriteFile(dir_ / "ab.mp3", joined);
  // Without gapless handling the tool keeps the encoder's delay and padding, so this count exceeds
  // kFrames. The joined file is expected to deliver the first part in that full form.
  size_t first = vocamo::test::Run({"mpg123", "-q", "--no-gapless", "-s", (dir_ / "a.mp3").string()}).output.size() / 4;
  auto second = vocamo::test::Run({"mpg123", "-q", "-s", (dir_ / "b.mp3").string()}).output;
  ASSERT_GT(first, static_cast<size_t>(kFrames));

  HSTREAM h = Open(dir_ / "ab.mp3", 0);
  ASSERT_NE(h, 0u);
  auto pcm = ReadAll<int16_t>(h, 65536, 4);
  EXPECT_EQ(pcm.size() * 2, BASS_ChannelGetLength(h, BASS_POS_BYTE));
  ASSERT_EQ(pcm.size() / 2, first + second.size() / 4);
  // The end is the appended file's end.
  std::vector<int16_t> last(1000);
  // The last 2000 bytes are 1000 samples, or 500 stereo frames. Comparing them at the end of the
  // joined decode shows that the frames match as well as their number.
  std::memcpy(last.data(), second.data() + second.size() - 2000, 2000);
  int worst = 0;
  for (size_t i = 0; i < last.size(); ++i) worst = std::max(worst, std::abs(last[i] - pcm[pcm.size() - 1000 + i]));
  // The two decodes may round a sample differently, so a difference of one step is accepted.
  EXPECT_LE(worst, 1);
  BASS_StreamFree(h);
}

// Each container has its own tag layout, and the layer hands out raw blocks: a whole ID3v2 tag, a
// fixed ID3v1 record, and lists of zero-terminated strings for Ogg and RIFF INFO.
TEST_F(BassStreams, Tags) {
  VOCAMO_REQUIRE_TOOLS("lame", "oggenc", "ffmpeg");
  fs::path src = MakeSource();
  fs::path mp3 = dir_ / "t.mp3", ogg = dir_ / "t.ogg", wav = dir_ / "t.wav";
  ASSERT_EQ(vocamo::test::Run({"lame", "--quiet", "--add-id3v2", "--tt", "Song", "--ta", "Band", src.string(), mp3.string()}).exitCode, 0);
  ASSERT_EQ(vocamo::test::Run({"oggenc", "--quiet", "-c", "TITLE=Song", "-c", "ARTIST=Band", "-o", ogg.string(), src.string()}).exitCode, 0);
  ASSERT_EQ(vocamo::test::Run({"ffmpeg", "-v", "error", "-i", src.string(), "-metadata", "title=Song", "-write_bext", "1",
                               "-metadata", "originator=Vocamo", wav.string()}).exitCode, 0);
  HSTREAM m = Open(mp3, 0), o = Open(ogg, 0), w = Open(wav, 0);
  ASSERT_TRUE(m && o && w);

  const char* v2 = BASS_ChannelGetTags(m, BASS_TAG_ID3V2);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(std::string(v2, 3), "ID3");
  auto file = vocamo::test::ReadFile(mp3);
  size_t size = vocamo::bytes::ID3v2TagSize(file.data());
  // The whole tag must equal the start of the file, header included, and its size is taken from
  // the tag's own header.
  EXPECT_EQ(std::memcmp(v2, file.data(), size), 0);
  const char* v1 = BASS_ChannelGetTags(m, BASS_TAG_ID3);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(std::string(v1, 3), "TAG");
  // In an ID3v1 record the title follows the three letters TAG in a field of 30 bytes. The short
  // title is zero-padded, so it can be read as a C string.
  EXPECT_EQ(std::string(v1 + 3), "Song");

  std::vector<std::string> comments;
  const char* c = BASS_ChannelGetTags(o, BASS_TAG_OGG);
  ASSERT_NE(c, nullptr);
  // The comments stand one after another, each with its terminating zero, and an empty string ends
  // the list. Each step skips the text and its zero.
  for (; *c; c += std::strlen(c) + 1) comments.push_back(c);
  EXPECT_EQ(comments, (std::vector<std::string>{"TITLE=Song", "ARTIST=Band"}));

  const char* info = BASS_ChannelGetTags(w, BASS_TAG_RIFF_INFO);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::string(info), "INAM=Song");
  const char* bext = BASS_ChannelGetTags(w, BASS_TAG_RIFF_BEXT);
  ASSERT_NE(bext, nullptr);
  // A bext chunk begins with a description of 256 bytes, and the originator follows it.
  EXPECT_EQ(std::string(bext + 256), "Vocamo");
  // A tag the file does not have gives null and NOTAVAIL, even though the stream is a RIFF file
  // with other tags.
  EXPECT_EQ(BASS_ChannelGetTags(w, BASS_TAG_RIFF_CART), nullptr);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  EXPECT_EQ(BASS_ChannelGetTags(o, BASS_TAG_MP4), nullptr);
  for (HSTREAM h : {m, o, w}) BASS_StreamFree(h);
}

TEST_F(BassStreams, MemoryAndOffsets) {
  auto image = WavImage(source_, kRate, 2);
  HSTREAM m = BASS_StreamCreateFile(TRUE, image.data(), 0, image.size(), BASS_STREAM_DECODE);
  ASSERT_NE(m, 0u);
  EXPECT_TRUE(ReadAll<int16_t>(m, 65536, 4) == source_);
  BASS_StreamFree(m);

  // A WAV inside a larger file, selected by offset and length.
  std::vector<uint8_t> framed(1000 + image.size() + 777, 0xCD);
  std::fill_n(framed.begin(), 1000, 0xAB);
  std::copy(image.begin(), image.end(), framed.begin() + 1000);
  vocamo::test::WriteFile(dir_ / "framed.bin", framed);
  HSTREAM o = BASS_StreamCreateFile(FALSE, (dir_ / "framed.bin").c_str(), 1000, image.size(), BASS_STREAM_DECODE);
  ASSERT_NE(o, 0u) << BASS_ErrorGetCode();
  EXPECT_TRUE(ReadAll<int16_t>(o, 65536, 4) == source_);
  BASS_StreamFree(o);
  // The same offset and length apply to a memory image, so the pointer given is the start of the
  // whole buffer and not of the WAV.
  HSTREAM mo = BASS_StreamCreateFile(TRUE, framed.data(), 1000, image.size(), BASS_STREAM_DECODE);
  ASSERT_NE(mo, 0u);
  EXPECT_EQ(BASS_ChannelGetLength(mo, BASS_POS_BYTE), source_.size() * 2);
  BASS_StreamFree(mo);

  // A UTF-16 name.
  fs::path wide = dir_ / "\xC3\xA9t\xC3\xA9.wav";
  vocamo::test::WriteFile(wide, image);
  std::u16string name = wide.u16string();
  HSTREAM u = BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN);
  EXPECT_NE(u, 0u) << BASS_ErrorGetCode();
  BASS_StreamFree(u);
}

TEST_F(BassStreams, BadInputFailsCleanly) {
  auto image = WavImage(source_, kRate, 2);
  std::vector<uint8_t> garbage(100000);
  uint32_t x = 99;
  // A fixed seed gives the same bytes in each run, and the top byte of the state is used because
  // the low bits of such a generator repeat quickly.
  for (auto& b : garbage) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  // Three entries put a valid signature before noise, so recognising the first bytes is not enough
  // to open a file. The ID3 header gives a size of 0x10 << 7 = 2048 bytes, so the search for audio
  // goes on behind a plausible tag. Its copy length is explicit because the header contains zeros.
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"empty", {}},
      {"header only", std::vector<uint8_t>(image.begin(), image.begin() + 20)},
      {"garbage", garbage},
      {"riff garbage", [&] { auto g = garbage; std::memcpy(g.data(), "RIFF", 4); return g; }()},
      {"ogg garbage", [&] { auto g = garbage; std::memcpy(g.data(), "OggS", 4); return g; }()},
      {"id3 garbage", [&] { auto g = garbage; std::memcpy(g.data(), "ID3\x03\x00\x00\x00\x00\x10\x00", 10); return g; }()},
  };
  for (const auto& b : bad) {
    fs::path p = dir_ / "bad";
    vocamo::test::WriteFile(p, b.bytes);
    HSTREAM h = BASS_StreamCreateFile(FALSE, p.c_str(), 0, 0, BASS_STREAM_DECODE);
    EXPECT_EQ(h, 0u) << b.name;
    // One code for all of them: the file could be opened but holds no known format, in contrast to
    // FILEOPEN for a missing file below.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << b.name;
  }
  // A file cut short in its data decodes what is there, never more than its length.
  for (size_t keep : {image.size() / 2 + 1, size_t{45}}) {
    fs::path p = dir_ / "cut.wav";
    // The image is 529736 bytes. The first cut keeps 264869, which leaves 264825 bytes of samples,
    // one more than 66206 whole frames. The second keeps the 44 header bytes and a single data
    // byte; it still opens but has no sample to deliver.
    vocamo::test::WriteFile(p, std::vector<uint8_t>(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(keep)));
    HSTREAM h = BASS_StreamCreateFile(FALSE, p.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u) << keep;
    auto pcm = ReadAll<int16_t>(h, 65536, 4);
    EXPECT_EQ(pcm.size() * 2, BASS_ChannelGetLength(h, BASS_POS_BYTE));
    EXPECT_LE(pcm.size() * 2, keep - 44);
    // What is decoded must be the beginning of the source, so the partial frame at the cut is
    // dropped and not padded.
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), source_.begin()));
    BASS_StreamFree(h);
  }
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, (dir_ / "missing.wav").c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  // 0xD800 is the first half of a surrogate pair and no second half follows, so the name is not
  // valid UTF-16. It is reported like a file that cannot be opened.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, lone, 0, 0, BASS_UNICODE | BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  // The expected code is ILLPARAM and not FILEOPEN, so an unsupported flag is reported ahead of
  // trouble with the name.
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, lone, 0, 0, 0x4000u), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

// Files nobody here made: each opens or fails with a code, and an opened one delivers whole
// frames and never more than its length, also after a seek.
TEST_F(BassStreams, RealWorldFilesKeepTheLength) {
  const fs::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  int opened = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().string();
    HSTREAM h = BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_STREAM_DECODE);
    if (!h) {
      int code = BASS_ErrorGetCode();
      // Refusing a file is acceptable here, but only with one of these two codes.
      EXPECT_TRUE(code == BASS_ERROR_FILEFORM || code == BASS_ERROR_FILEOPEN) << name << " " << code;
      continue;
    }
    ++opened;
    ChannelInfo info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    bool whole = true;
    // The frame size follows the file's channel count, 2 bytes for each channel, so mono and
    // multichannel files are checked for whole frames too.
    auto pcm = ReadAll<int16_t>(h, 30000, info.chans * 2, &whole);
    EXPECT_TRUE(whole) << name;
    EXPECT_LE(pcm.size() * 2, length) << name;
    // Seeks to the middle, rounded down to a frame. For a stereo length of 529692 bytes, 529692 /
    // 8 = 66211 frames, so the position is 264844. A refused seek is accepted for these files and
    // skips the check.
    if (BASS_ChannelSetPosition(h, info.chans * 2 * (length / (info.chans * 4)), BASS_POS_BYTE)) {
      auto rest = ReadAll<int16_t>(h, 30000, info.chans * 2);
      EXPECT_LE(rest.size() * 2, length - length / (info.chans * 4) * info.chans * 2) << name;
    }
    BASS_StreamFree(h);
  }
  // Without this a layer that refused every file would pass.
  EXPECT_GT(opened, 0);
}

TEST_F(BassStreams, CallsOnDecodeAndDeadHandles) {
  HSTREAM h = Open(MakeSource(), 0);
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(BASS_ChannelPlay(h, FALSE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
  EXPECT_FALSE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
  // A lambda without captures converts to the plain function pointer the call takes. A sync
  // belongs to playback, so a decode stream refuses it like Play and Pause.
  EXPECT_EQ(BASS_ChannelSetSync(h, BASS_SYNC_POS, 0, [](HSYNC, DWORD, DWORD, void*) {}, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
  float fft[2048];
  EXPECT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT4096), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  EXPECT_EQ(BASS_ChannelGetData(h, fft, 0x80000003u), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // Gives the number of floats a request writes, so a caller can size its buffer. The request just
  // refused as invalid counts 0.
  EXPECT_EQ(BASSX_DataFloatCount(BASS_DATA_FFT4096), 2048u);
  EXPECT_EQ(BASSX_DataFloatCount(0x80000003u), 0u);
  EXPECT_EQ(BASS_ChannelGetLength(h, 5), ~QWORD{0});
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 1.0), 176400u);
  EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, 88200), 0.5);
  // 0.99999 * 44100 is 44099.56, cut to 44099 frames of 4 bytes = 176396.
  EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.99999), 176396u);  // whole frames, rounded down
  // 0 stands for the stream's own rate and is valid, unlike the small, negative and huge values
  // below.
  EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, 0));
  EXPECT_FALSE(BASS_ChannelSetAttribute(h, 99, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // NaN is in the list because every ordered comparison with it is false, so a test for "below the
  // minimum or above the maximum" alone would let it pass.
  for (float bad : {-1.0f, 5.0f, 1e9f, NAN}) {
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, bad)) << bad;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  }
  EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_ID3), nullptr);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);

  // DSPs run on the reading thread in priority order, in place, before the caller sees it.
  static std::vector<int> order;
  order.clear();
  // The DSPs are set in the order 1, 5, 0 but must run from the highest priority down. The one
  // with priority 1 writes 111 and the one with 0 doubles it to 222; run the other way round, the
  // first sample would end as 111.
  BASS_ChannelSetDSP(h, [](HDSP, DWORD, void* b, DWORD, void*) { order.push_back(1); static_cast<int16_t*>(b)[0] = 111; }, nullptr, 1);
  BASS_ChannelSetDSP(h, [](HDSP, DWORD, void*, DWORD, void*) { order.push_back(5); }, nullptr, 5);
  BASS_ChannelSetDSP(h, [](HDSP, DWORD, void* b, DWORD, void*) { order.push_back(0); static_cast<int16_t*>(b)[0] *= 2; }, nullptr, 0);
  int16_t buf[8];
  ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), sizeof buf);
  EXPECT_EQ(order, (std::vector<int>{5, 1, 0}));
  EXPECT_EQ(buf[0], 222);

  EXPECT_TRUE(BASS_StreamFree(h));
  // A freed handle stays invalid, so a second free fails instead of reaching another stream.
  EXPECT_FALSE(BASS_StreamFree(h));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_FALSE(BASS_StreamFree(0));

  // A free from inside the stream's own read does not wait for itself.
  HSTREAM self = Open(dir_ / "src.wav", 0);
  ASSERT_NE(self, 0u);
  BASS_ChannelSetDSP(self, [](HDSP, DWORD channel, void*, DWORD, void*) { BASS_StreamFree(channel); }, nullptr, 0);
  // The read that is under way when the stream is freed still returns its full 16 bytes; only the
  // calls after it find the handle dead.
  EXPECT_EQ(BASS_ChannelGetData(self, buf, sizeof buf), sizeof buf);
  EXPECT_EQ(BASS_ChannelIsActive(self), BASS_ACTIVE_STOPPED);
  // STOPPED is also the answer for a live stream that is not playing, so only the error code shows
  // that the handle is gone.
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), ~QWORD{0});
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  // Each call has its own error value: -1.0 for seconds, all bits set for positions and lengths,
  // FALSE for actions.
  EXPECT_EQ(BASS_ChannelBytes2Seconds(h, 4), -1.0);
  EXPECT_FALSE(BASS_ChannelStop(0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// An encoder on a decode stream gets what the reads return, in the stream's own 16-bit format
// even when the caller asks for float, and is complete once the stream is freed (AUTOFREE).
TEST_F(BassStreams, DecodeReadsFeedTheEncodersInTheStreamsFormat) {
  HSTREAM h = Open(MakeSource(), 0);
  ASSERT_NE(h, 0u);
  fs::path out = dir_ / "copy.wav";
  ASSERT_NE(BASS_Encode_Start(h, out.c_str(), BASS_ENCODE_PCM | BASS_ENCODE_AUTOFREE, nullptr, nullptr), 0u)
      << BASS_ErrorGetCode();
  // The caller receives floats of 40000 bytes a read, 5000 frames, while the encoder must be fed
  // the 16-bit form of the same frames.
  auto floats = ReadAll<float>(h, (8 * 5000) | BASS_DATA_FLOAT, 8);
  ASSERT_EQ(floats.size(), source_.size());
  // The free comes before the file is read, since it is what ends the encoder and completes the
  // header's sizes.
  EXPECT_TRUE(BASS_StreamFree(h));
  auto image = vocamo::test::ReadFile(out);
  EXPECT_TRUE(image == WavImage(source_, kRate, 2)) << "the file is the source, 16-bit, plain header";
}

TEST_F(BassStreams, UserStreamCallsItsProc) {
  static int calls = 0;
  // Fills the buffer on the first call and returns 0 on later ones, which means no data for now.
  // The counter is static because the callback has no captures.
  HSTREAM u = BASS_StreamCreate(8000, 1, BASS_STREAM_DECODE, [](HSTREAM, void* b, DWORD len, void*) -> DWORD {
    ++calls;
    std::memset(b, 1, len);
    return calls == 1 ? len : 0;
  }, nullptr);
  ASSERT_NE(u, 0u);
  uint8_t buf[100];
  // Mono 16-bit frames take 2 bytes, so a request of 99 is rounded down to 98.
  EXPECT_EQ(BASS_ChannelGetData(u, buf, 99), 98u);
  EXPECT_EQ(BASS_ChannelGetData(u, buf, 100), 0u);  // no data now, and not ended
  EXPECT_EQ(BASS_ChannelIsActive(u), BASS_ACTIVE_PLAYING);
  // A stream fed by a callback has no known length, so the error value is returned instead of 0.
  EXPECT_EQ(BASS_ChannelGetLength(u, BASS_POS_BYTE), ~QWORD{0});
  EXPECT_TRUE(BASS_StreamFree(u));

  // Played, a user stream without data is stalled, not ended.
  HSTREAM p = BASS_StreamCreate(44100, 2, 0, [](HSTREAM, void*, DWORD, void*) -> DWORD { return 0; }, nullptr);
  ASSERT_NE(p, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(p, FALSE));
  // Polls for about a second at most, since the stall shows only after the device has asked for
  // data.
  for (int i = 0; i < 500 && BASS_ChannelIsActive(p) != BASS_ACTIVE_STALLED; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(BASS_ChannelIsActive(p), BASS_ACTIVE_STALLED);
  EXPECT_TRUE(BASS_StreamFree(p));
}

// Uses no fixture, because the first calls must meet a library that has not been initialised, and
// the fixture's SetUp would do that.
TEST(BassLibrary, InitVersionPlugins) {
  // The high word holds the major and minor version, so 0x0204 is 2.4. The low word is left
  // unchecked.
  EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, "x.wav", 0, 0, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_FALSE(BASS_Free());
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY) << "reading the code does not clear it";
  // A bare Windows file name, a Windows path and a Linux library path are all accepted, so
  // programs can keep the plugin names they already use.
  for (const char16_t* name : {u"basswma.dll", u"C:\\bin\\bassflac.dll", u"/usr/lib/libbassopus.so"}) {
    EXPECT_NE(BASS_PluginLoad(name, BASS_UNICODE), 0u) << BASS_ErrorGetCode();
  }
  // An unsupported plugin must fail, so that a caller does not take the format for available.
  EXPECT_EQ(BASS_PluginLoad("bassape.dll", 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  EXPECT_TRUE(BASS_Free());
  // Tried after the free, so the failure comes from the device number and not from the library
  // being initialised already.
  EXPECT_FALSE(BASS_Init(999, 44100, 0, nullptr, nullptr));
}

}  // namespace
