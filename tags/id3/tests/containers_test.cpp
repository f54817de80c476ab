// ID3v2 tags in WAVE, RF64, AIFF, DSF and DSDIFF files: audio properties, saves that fit, grow
// and shrink, sizes after the save, failures at every write, and what other readers see.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "id3_bytes.h"
#include "test_support.h"
#include "vocamo/bytes.h"
#include "vocamo/faults.h"
#include "vocamo/id3v2.h"

namespace vocamo::id3 {
namespace {

using namespace id3test;

// Assembles small audio containers byte by byte in memory and runs tag objects against them, so
// that expected sizes and offsets can be worked out by hand. The builders nest: integer helpers
// feed chunk builders, whose output goes into an outer wrapper that computes its size field from
// what it receives. The property tests load such buffers as streams. The save tests write a title
// into files in a temporary directory or into streams, then compare bytes, return codes and the
// directory listing. The final tests do the same with generated and corpus files, where external
// readers give a second opinion.
Bytes LE16(uint32_t v) { return B({int(v & 0xFF), int((v >> 8) & 0xFF)}); }
Bytes LE32(uint32_t v) { return LE16(v & 0xFFFF) + LE16(v >> 16); }
Bytes LE64(uint64_t v) { return LE32(uint32_t(v)) + LE32(uint32_t(v >> 32)); }
Bytes BE16(uint32_t v) { return B({int((v >> 8) & 0xFF), int(v & 0xFF)}); }
Bytes BE64(uint64_t v) { return BE32(uint32_t(v >> 32)) + BE32(uint32_t(v)); }

// The fixed fields take 16 bytes, and a larger size appends zeros, so 18 gives an empty extension
// count and 40 a blank extensible header for the caller to fill. Block align and byte rate are
// derived: 2 channels of 16 bits give 4 bytes per frame and, at 44100 Hz, 176400 bytes per second.
// An odd size gets a pad byte that the size field leaves out.
Bytes Fmt(int tag, int channels, uint32_t rate, int bits, uint32_t size = 16) {
  int align = channels * bits / 8;
  Bytes body = LE16(tag) + LE16(channels) + LE32(rate) + LE32(rate * align) + LE16(align) + LE16(bits);
  body.resize(size, 0);
  return Str("fmt ") + LE32(size) + body + Bytes(size & 1, 0);
}
// The size field counts the four bytes of "WAVE" plus the chunks, but not the eight bytes of the
// RIFF header itself. Chunks must arrive already padded to even length.
Bytes Riff(const Bytes& chunks) { return Str("RIFF") + LE32(uint32_t(chunks.size() + 4)) + Str("WAVE") + chunks; }
Bytes Form(const std::string& type, const Bytes& chunks) {
  return Str("FORM") + BE32(uint32_t(chunks.size() + 4)) + Str(type) + chunks;
}
// The body is 18 bytes without the compression part: channels, frame count, a fixed 16 bits per
// sample and the 80-bit rate. For AIFC the caller appends the four-letter ID and a length-prefixed
// name. The pad byte comes after the size is taken, so an odd body is declared at its true length.
Bytes Comm(int channels, uint32_t frames, const Bytes& rate80, const Bytes& aifc = {}) {
  Bytes body = BE16(channels) + BE32(frames) + BE16(16) + rate80 + aifc;
  return Str("COMM") + BE32(uint32_t(body.size())) + body + Bytes(body.size() & 1, 0);
}
// An 80-bit extended float, big-endian: the exponent 0x400E less the bias 16383 is 15, and the
// mantissa begins with 0xAC44, which is 44100 once scaled by that exponent.
const Bytes kRate44100 = B({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});

// DSF sizes are little-endian and include the chunk's own header, hence 52 for the format chunk
// and 12 + audio for the data chunk. The opening chunk is 28 bytes, with the total file size at
// offset 12 and the metadata pointer at offset 20; the save tests read both places.
Bytes Dsf(uint32_t rate, uint64_t samples, size_t audio, uint64_t metadata = 0, const Bytes& tail = {}) {
  Bytes fmt = Str("fmt ") + LE64(52) + LE32(1) + LE32(0) + LE32(2) + LE32(2) + LE32(rate) + LE32(1) + LE64(samples) +
              LE32(4096) + LE32(0);
  Bytes data = Str("data") + LE64(12 + audio) + Bytes(audio, 0x69);
  uint64_t total = 28 + fmt.size() + data.size() + tail.size();
  return Str("DSD ") + LE64(28) + LE64(total) + LE64(metadata) + fmt + data + tail;
}
// The declared sound length and the bytes really stored are separate arguments, so a ten-second
// file can be described with a few bytes of audio. DSDIFF sizes are big-endian and leave out the
// 12-byte chunk header. The compression chunk holds 4 + 1 + 14 = 19 bytes, so a zero byte follows
// to keep the next chunk on an even offset; the size of "PROP" includes that pad.
Bytes Dff(uint16_t channels, uint32_t rate, uint64_t soundBytes, size_t stored, const Bytes& extra = {}) {
  Bytes prop = Str("SND ") + Str("FS  ") + BE64(4) + BE32(rate) + Str("CHNL") + BE64(2 + 4 * channels) + BE16(channels);
  for (int c = 0; c < channels; ++c) prop = prop + Str(c ? "SRGT" : "SLFT");
  prop = prop + Str("CMPR") + BE64(19) + Str("DSD ") + B({14}) + Str("not compressed") + B({0});
  Bytes body = Str("DSD ") + Str("FVER") + BE64(4) + B({1, 5, 0, 0}) + Str("PROP") + BE64(prop.size()) + prop +
               Str("DSD ") + BE64(soundBytes) + Bytes(stored, 0x55) + extra;
  return Str("FRM8") + BE64(body.size()) + body;
}

TEST(ContainerProperties, NumbersOfEachKind) {
  {
    // The data chunk claims 1764000 bytes while 64 are present, so the numbers must come from the
    // header. 1764000 / 4 is 441000 samples, or 10 s at 44100 Hz, and 44100 * 2 * 16 is 1411200
    // bit/s, reported as 1411. The load returns 1 because there is no tag, yet the properties are
    // filled in.
    MemoryStream s(Riff(Fmt(1, 2, 44100, 16) + Str("data") + LE32(1764000) + Bytes(64, 0)));
    TID3v2Tag tag;
    EXPECT_EQ(tag.LoadFromStream(s), 1);
    EXPECT_EQ(tag.SourceFileType(), sftWAVE);
    EXPECT_EQ(tag.WAVInfo.Channels, 2);
    EXPECT_EQ(tag.SampleCount(), 441000);
    EXPECT_DOUBLE_EQ(tag.PlayTime(), 10.0);
    EXPECT_EQ(tag.BitRate(), 1411);
  }
  {
    // The sound chunk size is 1764000 bytes of audio plus 8 for its offset and block size fields.
    // The play time follows from the frame count in "COMM": 441000 / 44100.
    MemoryStream s(Form("AIFF", Comm(2, 441000, kRate44100) + Str("SSND") + BE32(1764008) + Bytes(16, 0)));
    TID3v2Tag tag;
    EXPECT_EQ(tag.LoadFromStream(s), 1);
    EXPECT_EQ(tag.SourceFileType(), sftAIFF);
    EXPECT_DOUBLE_EQ(tag.AIFFInfo.SampleRate, 44100);
    EXPECT_DOUBLE_EQ(tag.PlayTime(), 10.0);
    EXPECT_EQ(tag.BitRate(), 1411);
    EXPECT_TRUE(tag.AIFFInfo.Compression.empty());
  }
  {
    Bytes aifc = Str("sowt") + B({13}) + Str("little endian");
    MemoryStream s(Form("AIFC", Comm(1, 100, kRate44100, aifc)));
    TID3v2Tag tag;
    tag.LoadFromStream(s);
    EXPECT_EQ(tag.AIFFInfo.CompressionID, u"sowt");
    EXPECT_EQ(tag.AIFFInfo.Compression, u"little endian");
  }
  {
    // For DSD the sample count is per channel, so 28224000 / 2822400 gives 10 s. The bit rate is
    // 2822400 * 2 = 5644800 bit/s, and the expected 5645 shows that it is rounded and not cut off.
    MemoryStream s(Dsf(2822400, 28224000, 64));
    TID3v2Tag tag;
    EXPECT_EQ(tag.LoadFromStream(s), 1);
    EXPECT_EQ(tag.SourceFileType(), sftDSF);
    EXPECT_EQ(tag.DSFInfo.ChannelType, dsfctStereo);
    EXPECT_DOUBLE_EQ(tag.PlayTime(), 10.0);
    EXPECT_EQ(tag.BitRate(), 5645);
  }
  // One byte holds eight one-bit samples, shared by two channels: 7056000 * 8 / 2 = 28224000. The
  // second row gives 30764160 / 2822400 = 10.9 s, which catches a play time computed with integer
  // division.
  struct DffRow { uint64_t bytes; uint64_t samples; double seconds; } rows[] = {
      {7056000, 28224000, 10.0}, {7691040, 30764160, 10.9}};
  for (const auto& r : rows) {
    // Behind a leading ID3v2 tag the file is still recognised.
    MemoryStream s(Tag(3, 0, Frame3("TIT2", B({0, 'x'}))) + Dff(2, 2822400, r.bytes, 32));
    TDFFInfo info;
    ASSERT_TRUE(info.LoadFromStream(s));
    EXPECT_EQ(info.SampleCount, r.samples);
    EXPECT_NEAR(info.PlayTime, r.seconds, 1e-9);
    EXPECT_EQ(info.BitRate, 5645u);
    EXPECT_EQ(info.Ratio, 1.0);
    EXPECT_EQ(info.CompressionName, u"Not Compressed");
    EXPECT_EQ(info.FormatVersion, u"1.5");
  }
}

TEST(ContainerProperties, WaveFormatVariants) {
  auto load = [](const Bytes& b, TID3v2Tag& tag) {
    MemoryStream s(b);
    tag.LoadFromStream(s);
  };
  TID3v2Tag t18;
  // An 18-byte format chunk moves the data chunk two bytes further on, so the reader has to step
  // by the declared size. Mono at 16 bits gives 16000 / 2 = 8000 samples.
  load(Riff(Fmt(1, 1, 8000, 16, 18) + Str("data") + LE32(16000)), t18);
  EXPECT_EQ(t18.WAVInfo.fmtSize, 18u);
  EXPECT_EQ(t18.SampleCount(), 8000);
  // Extensible: the four extra fields are kept; with a 16-byte chunk they stay zero.
  Bytes ext = Fmt(0xFFFE, 2, 48000, 24, 40);
  // The 8 skips the chunk header and the second number is an offset in the body: 16 for the
  // extension size, 18 for the valid bits, 20 for the channel mask and 24 for the start of the
  // subformat. Setting the low byte is enough because the fields are little-endian and start as
  // zeros.
  ext[8 + 16] = 22;
  ext[8 + 18] = 24;
  ext[8 + 20] = 3;
  ext[8 + 24] = 1;
  TID3v2Tag tx;
  load(Riff(ext + Str("data") + LE32(600)), tx);
  EXPECT_EQ(tx.WAVInfo.cbSize, 22);
  EXPECT_EQ(tx.WAVInfo.ValidBitsPerSample, 24);
  EXPECT_EQ(tx.WAVInfo.ChannelMask, 3u);
  EXPECT_EQ(tx.WAVInfo.SubFormat[0], 1);
  TID3v2Tag t16;
  // The format tag says extensible but the chunk ends after 16 bytes, so the extra fields must not
  // be read from the LIST chunk that follows. That chunk also has to be skipped to reach the data
  // size: 600 / 6 = 100 samples.
  load(Riff(Fmt(0xFFFE, 2, 48000, 24) + Str("LIST") + LE32(4) + Str("INFO") + Str("data") + LE32(600)), t16);
  EXPECT_EQ(t16.WAVInfo.cbSize, 0);
  EXPECT_EQ(t16.WAVInfo.ChannelMask, 0u);
  EXPECT_EQ(t16.SampleCount(), 100);
  // RF64: the "ds64" count, or the data size when that count is 0.
  for (uint64_t count : {uint64_t(777), uint64_t(0)}) {
    // The 28 bytes are three 64-bit values (file size, data size, sample count) and a 32-bit table
    // length. With a count of 0, the 4000 data bytes at 4 bytes per frame give 1000. The 32-bit
    // sizes hold 0xFFFFFFFF, which tells a reader to use the 64-bit ones.
    Bytes ds64 = Str("ds64") + LE32(28) + LE64(0) + LE64(4000) + LE64(count) + LE32(0);
    Bytes b = Str("RF64") + LE32(0xFFFFFFFF) + Str("WAVE") + ds64 + Fmt(1, 2, 44100, 16) + Str("data") +
              LE32(0xFFFFFFFF) + Bytes(8, 0);
    TID3v2Tag tag;
    load(b, tag);
    EXPECT_EQ(tag.SourceFileType(), sftRF64);
    EXPECT_EQ(tag.SampleCount(), count ? 777 : 1000);
  }
}

TEST(ContainerProperties, MalformedHeadersGiveZeros) {
  Bytes fmt0 = Fmt(1, 2, 44100, 16);
  fmt0[8 + 12] = fmt0[8 + 13] = 0;  // BlockAlign 0
  Bytes rate0 = Fmt(1, 2, 0, 16);
  Bytes dffHuge = Dff(2, 2822400, 7056000, 16);
  // "PROP" claims 2^40 bytes.
  const size_t propSize = 16 + 4 + 8 + 4 + 4;
  std::copy_n(BE64(uint64_t(1) << 40).begin(), 8, dffHuge.begin() + std::ptrdiff_t(propSize));
  const Bytes cut = Riff(Fmt(1, 2, 44100, 16) + Str("data") + LE32(1000));
  // Several rows put a zero where the play time formula divides: block align, sample rate or
  // channel count. The 20-byte cut ends right after the "fmt " chunk header, so the body is
  // absent. The AIFF rates are ten 0xFF bytes, which is not a number, and ten zeros. The result
  // must be a plain 0, not infinity or NaN.
  const Bytes rows[] = {
      Riff(fmt0 + Str("data") + LE32(1000)),
      Riff(rate0 + Str("data") + LE32(1000)),
      Dsf(0, 1000, 8),
      Dff(0, 2822400, 1000, 8),
      Dff(2, 0, 1000, 8),
      dffHuge,
      Bytes(cut.begin(), cut.begin() + 20),
      Form("AIFF", Comm(2, 1000, Bytes(10, 0xFF))),
      Form("AIFF", Comm(2, 1000, Bytes(10, 0))),
  };
  for (const auto& r : rows) {
    MemoryStream s(r);
    TID3v2Tag tag;
    EXPECT_EQ(tag.LoadFromStream(s), 1);
    EXPECT_EQ(tag.PlayTime(), 0);
    // A WAVE header may still yield a bit rate when its play time is 0, so that kind is exempt
    // from the bit rate check.
    EXPECT_TRUE(tag.BitRate() == 0 || tag.SourceFileType() == sftWAVE);
    EXPECT_EQ(tag.DFFInfo.PlayTime, 0);
    EXPECT_EQ(tag.DFFInfo.BitRate, 0u);
  }
}

// Gives each test its own temporary directory, so the listing from Names() shows precisely what
// the saves left behind. A typical test writes a built file, calls Save() and reads the result
// back with Title() or as raw bytes.
class ContainerSaves : public ::testing::Test {
 protected:
  test::TempDir dir;

  std::filesystem::path Write(const std::string& name, const Bytes& b) {
    auto p = dir / name;
    test::WriteFile(p, b);
    return p;
  }
  // Starts from an empty tag and does not load the file first, so the new title replaces whatever
  // tag was there. The title is stored as UTF-16, which makes each further character cost two
  // bytes; the size checks below rely on that. Returns the code of the save, 0 on success.
  static int Save(const std::filesystem::path& p, size_t titleLength, uint32_t padding = 4096) {
    TID3v2Tag tag;
    tag.SetUnicodeText(u"TIT2", std::u16string(titleLength, u't'));
    tag.PaddingToWrite = padding;
    return tag.SaveToFile(p);
  }
  // The load code is checked with EXPECT, so a mismatch is reported with the path and the caller
  // still gets whatever title was read.
  static std::u16string Title(const std::filesystem::path& p, int expected = 0) {
    TID3v2Tag tag;
    EXPECT_EQ(tag.LoadFromFile(p), expected) << p;
    return tag.GetUnicodeText(u"TIT2");
  }
  // Directory iteration has no defined order, so the names are sorted before tests compare them
  // with a fixed list. A temporary file left by a save would appear here.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // What mutagen reads as title, or "" when it sees no tag.
  static std::string MutagenTitle(const std::filesystem::path& p) {
    std::string script =
        "import sys, mutagen\n"
        "f = mutagen.File(sys.argv[1])\n"
        "t = f.tags.get('TIT2') if f is not None and f.tags is not None else None\n"
        "print(t.text[0] if t else '')\n";
    return test::Run({test::kPython, "-c", script, p.string()}).output;
  }
  // Several titles would be joined with a bar, so a duplicate tag shows up as a mismatch. The
  // script prints a line even when there is no title; callers therefore compare with a trailing
  // newline.
  static std::string TagLibTitle(const std::filesystem::path& p) {
    std::string script =
        "import sys, taglib\n"
        "print('|'.join(taglib.File(sys.argv[1]).tags.get('TITLE', [])))\n";
    return test::Run({test::kPython, "-c", script, p.string()}).output;
  }
  // The decoded audio, as ffmpeg's MD5 of the samples.
  static std::string AudioMD5(const std::filesystem::path& p) {
    return test::Run({"ffmpeg", "-v", "error", "-i", p.string(), "-map", "0:a", "-f", "md5", "-"}).output;
  }
};

TEST_F(ContainerSaves, WaveChunkSizesAcrossSaves) {
  // An odd-sized chunk before the audio and a LIST chunk behind it.
  Bytes data = Str("data") + LE32(8) + Bytes(8, 0x11);
  Bytes list = Str("LIST") + LE32(12) + Str("INFO") + Str("ISFT") + LE32(0);
  Bytes odd = Str("junk") + LE32(3) + B({1, 2, 3, 0});
  Bytes original = Riff(Fmt(1, 1, 8000, 16) + odd + data + list);
  auto p = Write("a.wav", original + Str("trailing"));
  // Files named like temporary files are never touched.
  Write("a.tmp", Str("mine"));
  Write("a.wav.tmp", Str("mine too"));
  ASSERT_EQ(Save(p, 10), 0);
  Bytes once = test::ReadFile(p);
  // The new chunk goes after LIST; the trailing bytes follow it.
  size_t riffEnd = original.size();
  ASSERT_EQ(std::string(once.begin() + std::ptrdiff_t(riffEnd), once.begin() + std::ptrdiff_t(riffEnd) + 4), "id3 ");
  uint32_t c = bytes::GetLE32(once.data() + riffEnd + 4);
  EXPECT_EQ(c % 2, 0u);
  // The old RIFF size is the original length less 8. The save adds an 8-byte chunk header and c
  // bytes of content.
  EXPECT_EQ(bytes::GetLE32(once.data() + 4), original.size() - 8 + 8 + c);
  EXPECT_EQ(std::string(once.end() - 8, once.end()), "trailing");
  EXPECT_EQ(Title(p), std::u16string(10, u't'));
  // A tag that fits is written in place; one that outgrows the padding resizes the chunk.
  ASSERT_EQ(Save(p, 200), 0);
  EXPECT_EQ(test::ReadFile(p).size(), once.size());
  ASSERT_EQ(Save(p, 5000), 0);
  Bytes grown = test::ReadFile(p);
  uint32_t c2 = bytes::GetLE32(grown.data() + riffEnd + 4);
  EXPECT_EQ(bytes::GetLE32(grown.data() + 4), original.size() - 8 + 8 + c2);
  EXPECT_EQ(Title(p), std::u16string(5000, u't'));
  // Shrinking past the padding allowance makes the chunk small again.
  ASSERT_EQ(Save(p, 1), 0);
  Bytes shrunk = test::ReadFile(p);
  EXPECT_LT(shrunk.size(), grown.size());
  EXPECT_EQ(std::string(shrunk.end() - 8, shrunk.end()), "trailing");
  // The comparison starts at byte 8 because the RIFF size in bytes 4 to 7 legitimately changes;
  // the audio and the other chunks must be identical.
  EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), shrunk.begin() + 8));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.tmp", "a.wav", "a.wav.tmp"}));
  EXPECT_EQ(test::ReadFile(dir / "a.tmp"), Str("mine"));
  EXPECT_EQ(test::ReadFile(dir / "a.wav.tmp"), Str("mine too"));
}

TEST_F(ContainerSaves, ResizeArithmeticAndEmptyFirstChunk) {
  // A 4106-byte chunk holding a 4106-byte tag, resized for N = 5000 with padding 4096.
  Bytes oldTag = Tag(3, 0, Frame3("TIT2", B({0, 'o'})), 4106 - 10 - 12);
  Bytes head = Riff(Fmt(1, 1, 8000, 16) + Str("data") + LE32(2) + B({0, 0}));
  Bytes wav = Riff(Fmt(1, 1, 8000, 16) + Str("data") + LE32(2) + B({0, 0}) + Str("id3 ") + LE32(4106) + oldTag);
  MemoryStream s(wav);
  TID3v2Tag tag;
  // SetText stores one byte per character here. The 22 bytes taken off are the tag header (10),
  // the frame header (10) and two more bytes in the frame beside the text.
  tag.SetText(u"TIT2", std::u16string(5000 - 10 - 12, u'n'));
  ASSERT_EQ(tag.CalculateTagSize(0), 5000u);
  ASSERT_EQ(tag.SaveToStream(s), 0);
  // The new tag of 5000 bytes does not fit into 4106, so the chunk becomes 5000 + 4096 = 9096. The
  // RIFF size then grows by the difference, 9096 - 4106 = 4990.
  EXPECT_EQ(bytes::GetLE32(s.Bytes().data() + head.size() + 4), 9096u);
  EXPECT_EQ(bytes::GetLE32(s.Bytes().data() + 4), bytes::GetLE32(wav.data() + 4) + 4990);
  // An empty first chunk receives the tag, and the size stays stable over three saves.
  auto p = Write("e.wav", Riff(Fmt(1, 1, 8000, 16) + Str("id3 ") + LE32(6) + Bytes(6, 0) + Str("data") + LE32(2) +
                               B({0, 0})));
  size_t size = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Save(p, 20 + i), 0);
    size_t now = test::ReadFile(p).size();
    // The first pass turns the 6-byte chunk into a padded one and so changes the length. The later
    // titles are one character longer each time and must fit in that padding.
    if (i > 0) {
      EXPECT_EQ(now, size);
    }
    size = now;
    EXPECT_EQ(Title(p), std::u16string(20 + i, u't'));
  }
}

// TagLib writes its tag into a chunk named "ID3 " in upper case: it is read, and a save, in
// place or resized, replaces it instead of adding a second tag chunk.
TEST_F(ContainerSaves, UpperCaseID3ChunkInWaveIsTheTagChunk) {
  Bytes oldTag = Tag(3, 0, Frame3("TIT2", B({0, 'o', 'l', 'd'})), 100);
  Bytes data = Str("data") + LE32(2) + B({0, 0});
  auto p = Write("t.wav", Riff(Fmt(1, 1, 8000, 16) + data + Str("ID3 ") + LE32(uint32_t(oldTag.size())) + oldTag));
  EXPECT_EQ(Title(p), u"old");
  auto chunkNames = [&] {
    Bytes b = test::ReadFile(p);
    std::vector<std::string> names;
    // Walks the chunks from behind the 12-byte RIFF header. The step rounds an odd size up to
    // even, since the pad byte is not part of the declared size.
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + ((bytes::GetLE32(&b[at + 4]) + 1) & ~1u))
      names.push_back(std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at) + 4));
    return names;
  };
  // The old tag is 10 + 14 + 100 = 124 bytes. Twenty UTF-16 characters take 40 bytes and fit; 500
  // take 1000 and do not. The second save asks for no padding.
  for (size_t title : {20, 500}) {  // in place, then resized
    ASSERT_EQ(Save(p, title, title == 20 ? 4096 : 0), 0);
    EXPECT_EQ(Title(p), std::u16string(title, u't'));
    EXPECT_EQ(chunkNames(), (std::vector<std::string>{"fmt ", "data", "ID3 "})) << title;
  }
}

TEST_F(ContainerSaves, RefusalsAndOverflow) {
  // A RIFF near 4 GiB (sparse): the new chunk would overflow the 32-bit size.
  const uint32_t riff = 0xFFFFFF00;
  // The data size fills the RIFF exactly: 4 bytes for "WAVE", 24 for the format chunk and 8 for
  // the data header are taken off. Just 255 more bytes could be expressed in 32 bits, fewer than
  // the default padding alone.
  Bytes head = Str("RIFF") + LE32(riff) + Str("WAVE") + Fmt(1, 1, 8000, 16) + Str("data") + LE32(riff - 4 - 24 - 8);
  auto big = Write("big.wav", head);
  // Extends the file to its declared length without writing the audio, so hardly any disk space is
  // used. Afterwards the length is compared instead of the content, which would mean reading 4
  // GiB.
  ASSERT_EQ(::truncate(big.c_str(), off_t(riff) + 8), 0);
  EXPECT_EQ(Save(big, 5), 10);
  EXPECT_EQ(std::filesystem::file_size(big), uint64_t(riff) + 8);
  // RF64 whose first chunk is not "ds64"; a WAVE whose chunk overruns the file; version 5.
  Bytes rf64 = Str("RF64") + LE32(0xFFFFFFFF) + Str("WAVE") + Fmt(1, 1, 8000, 16);
  Bytes broken = Riff(Fmt(1, 1, 8000, 16) + Str("data") + LE32(1000));
  Bytes notAiff = Form("AIFX", Comm(1, 2, kRate44100));
  MemoryStream odd(notAiff);
  TID3v2Tag tag;
  tag.SetText(u"TIT2", u"x");
  EXPECT_EQ(tag.SaveToStream(odd), 65535);
  EXPECT_EQ(odd.Bytes(), notAiff);
  // A refusal has to come before the first change to the file, so the bytes are compared as well
  // as the return code.
  for (const Bytes& b : {rf64, broken}) {
    auto p = Write("r.wav", b);
    EXPECT_EQ(Save(p, 5), 7);
    EXPECT_EQ(test::ReadFile(p), b);
  }
  for (const Bytes& b : {Dsf(2822400, 100, 16), Dff(2, 2822400, 16, 16)}) {
    auto p = Write("v5.dsd", b);
    TID3v2Tag v5;
    v5.SetText(u"TIT2", u"x");
    v5.MajorVersion = 5;
    EXPECT_EQ(v5.SaveToFile(p), 8);
    EXPECT_EQ(test::ReadFile(p), b);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"big.wav", "r.wav", "v5.dsd"}));
}

TEST_F(ContainerSaves, DsfAndDsdiffSizes) {
  Bytes dsf = Dsf(2822400, 1000, 40);
  auto p = Write("a.dsf", dsf);
  ASSERT_EQ(Save(p, 7), 0);
  Bytes out = test::ReadFile(p);
  // Mirrors the tag that Save() builds to learn its size without padding. The sizes below hold
  // because DSF and DSDIFF saves append no padding.
  TID3v2Tag probe;
  probe.SetUnicodeText(u"TIT2", std::u16string(7, u't'));
  const uint32_t n = probe.CalculateTagSize(0);
  EXPECT_EQ(out.size(), dsf.size() + n);
  EXPECT_EQ(bytes::GetLE64(out.data() + 12), out.size());
  // The metadata pointer holds the old file length, since the tag is appended there, and the total
  // size in the header must include the tag.
  EXPECT_EQ(bytes::GetLE64(out.data() + 20), dsf.size());
  EXPECT_EQ(Title(p), std::u16string(7, u't'));
  ASSERT_EQ(Save(p, 2), 0);
  // Five characters fewer at two bytes each make the file 10 bytes shorter, so the old tail is cut
  // off and not left behind.
  EXPECT_EQ(test::ReadFile(p).size(), dsf.size() + n - 10);
  EXPECT_EQ(Title(p), std::u16string(2, u't'));

  Bytes dff = Dff(2, 2822400, 64, 64);
  auto q = Write("a.dff", dff);
  ASSERT_EQ(Save(q, 7), 0);
  Bytes d = test::ReadFile(q);
  // The tag chunk adds a 12-byte header, n bytes and a pad byte if n is odd. The chunk's own size
  // stays n without the pad, while the outer size counts everything after its first 12 bytes.
  EXPECT_EQ(d.size(), dff.size() + 12 + n + (n & 1));
  EXPECT_EQ(bytes::GetBE64(d.data() + 4), d.size() - 12);
  EXPECT_EQ(bytes::GetBE64(d.data() + dff.size() + 4), n);
  EXPECT_EQ(Title(q), std::u16string(7, u't'));
  ASSERT_EQ(Save(q, 300), 0);
  EXPECT_EQ(Title(q), std::u16string(300, u't'));
  EXPECT_EQ(bytes::GetBE64(test::ReadFile(q).data() + 4), test::ReadFile(q).size() - 12);
  TID3v2Tag tag;
  tag.LoadFromFile(q);
  EXPECT_EQ(tag.SourceFileType(), sftDFF);
  EXPECT_EQ(tag.DFFInfo.SoundDataLength, 64u);
  // The tool check stands after the byte checks, so those run even where Python is absent.
  VOCAMO_REQUIRE_TOOLS(test::kPython);
  EXPECT_EQ(MutagenTitle(p), "tt\n");
  EXPECT_EQ(MutagenTitle(q), std::string(300, 't') + "\n");
}

TEST_F(ContainerSaves, AssignKeepsAudioPropertiesAndChapters) {
  Bytes chap = Frame3("CHAP", Str("ch1") + B({0}) + BE32(0) + BE32(1000) + BE32(0xFFFFFFFF) + BE32(0xFFFFFFFF));
  Bytes tag = Tag(3, 0, chap + Frame3("TIT2", B({0, 'x'})));
  Bytes aiff = Form("AIFF", Comm(2, 441000, kRate44100) + Str("ID3 ") + BE32(uint32_t(tag.size())) + tag);
  MemoryStream s(aiff);
  TID3v2Tag source;
  // Set before loading and compared after Assign(), so the copy has to take over the option as
  // well as the frames and the audio numbers.
  source.UseTLENForPlaytime = true;
  ASSERT_EQ(source.LoadFromStream(s), 0);
  TID3v2Tag copy;
  copy.Assign(source);
  EXPECT_EQ(copy.SourceFileType(), sftAIFF);
  EXPECT_EQ(copy.AIFFInfo.Channels, 2);
  EXPECT_DOUBLE_EQ(copy.PlayTime(), source.PlayTime());
  EXPECT_TRUE(copy.UseTLENForPlaytime);
  EXPECT_EQ(copy.FindChapterElementID(u"ch1"), 0);
}

TEST_F(ContainerSaves, StreamSaveMatchesFileSave) {
  Bytes wav = Riff(Fmt(1, 1, 8000, 16) + Str("data") + LE32(3) + B({1, 2, 3, 0}));
  for (const Bytes& b : {wav, Form("AIFF", Comm(1, 2, kRate44100) + Str("SSND") + BE32(12) + Bytes(12, 7)),
                         Dsf(2822400, 100, 16), Dff(2, 2822400, 16, 16)}) {
    auto p = Write("s.bin", b);
    ASSERT_EQ(Save(p, 9), 0);
    MemoryStream s(b);
    TID3v2Tag tag;
    // Padding is left at its default here, while Save() passes 4096. The two results can match
    // because the default is the same amount.
    tag.SetUnicodeText(u"TIT2", std::u16string(9, u't'));
    ASSERT_EQ(tag.SaveToStream(s), 0);
    // A stream save leaves the position at the start, so a caller can read the result without
    // seeking.
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Bytes(), test::ReadFile(p));
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"s.bin"});
}

TEST_F(ContainerSaves, FailureAtEveryWriteLeavesOldOrNewFile) {
  struct Row { Bytes file; size_t title; } rows[] = {
      {Riff(Fmt(1, 1, 8000, 16) + Str("data") + LE32(4) + Bytes(4, 9)), 30},
      {Form("AIFF", Comm(1, 2, kRate44100) + Str("SSND") + BE32(12) + Bytes(12, 7)), 30},
      {Dsf(2822400, 100, 16), 30},
      {Dff(2, 2822400, 16, 16), 30},
  };
  for (const auto& r : rows) {
    auto p = Write("f.bin", r.file);
    // Gives the file a tag first, so the failing saves replace an existing one. In WAVE and AIFF
    // one more character then fits in the padding, while 6000 more need a rebuild; that covers
    // both ways of saving.
    ASSERT_EQ(Save(p, r.title), 0);
    const Bytes good = test::ReadFile(p);
    for (size_t title : {r.title + 1, r.title + 6000}) {
      test::WriteFile(p, good);
      ASSERT_EQ(Save(p, title), 0);
      const Bytes saved = test::ReadFile(p);
      int64_t writes = 0;
      // Makes write number n fail and raises n until the save succeeds, which means n has passed
      // the last write. Before that, a failed save must restore or keep the old bytes.
      for (int64_t n = 1;; ++n) {
        test::WriteFile(p, good);
        // Arming comes after the file is restored and disarming before it is read back, so the
        // test's own file access stays outside the counted window. The count is fetched before it
        // is disarmed.
        faults::FailFileWriteAt(n);
        int rc = Save(p, title);
        writes = faults::FileWritesSeen();
        faults::Disarm();
        Bytes now = test::ReadFile(p);
        if (rc == 0) {
          EXPECT_EQ(now, saved);
          break;
        }
        EXPECT_EQ(now, good) << "write " << n << " of " << writes << " title " << title << " kind " << r.file[0];
        EXPECT_EQ(Names(), std::vector<std::string>{"f.bin"});
        // Stops the loop if the save keeps failing for a reason other than the injected one.
        ASSERT_LT(n, 10000);
      }
    }
  }
}

TEST_F(ContainerSaves, KeptModificationTime) {
  for (size_t title : {5, 9000}) {
    auto p = Write("t.wav", Riff(Fmt(1, 1, 8000, 16) + Str("data") + LE32(4) + Bytes(4, 9)));
    // UTIME_OMIT leaves the access time as it is. The nanosecond part is set too, so a save that
    // restores whole seconds is caught.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    TID3v2Tag tag;
    tag.SetText(u"TIT2", std::u16string(title, u'k'));
    tag.PreserveFileDateTime = true;
    // The first save adds the chunk (a rebuild), the second fits it (in place).
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(tag.SaveToFile(p), 0);
      struct stat st {};
      ASSERT_EQ(::stat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
      EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    }
  }
  // Through a symbolic link: the link stays a link, the mode stays.
  auto target = Write("m.wav", Riff(Fmt(1, 1, 8000, 16) + Str("data") + LE32(4) + Bytes(4, 9)));
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  // The link target is relative, so it resolves inside the temporary directory. Reading the title
  // through the target's own name shows that the save did not replace the link with a regular
  // file.
  std::filesystem::create_symlink("m.wav", dir / "l.wav");
  ASSERT_EQ(Save(dir / "l.wav", 20), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "l.wav"));
  EXPECT_EQ(Title(target), std::u16string(20, u't'));
  struct stat mode {};
  ASSERT_EQ(::stat(target.c_str(), &mode), 0);
  EXPECT_EQ(mode.st_mode & 07777, 0644u);
  // A rebuild that needs exclusive access it cannot have leaves the file alone.
  Bytes wav = Riff(Fmt(1, 1, 8000, 16) + Str("data") + LE32(4) + Bytes(4, 9));
  auto p = Write("x.wav", wav);
  // The probe is a static member shared by all tags, so it must be put back or later saves in this
  // process would be refused too. The check between uses EXPECT, which does not leave the test
  // before that happens.
  auto probe = TID3v2Tag::ExclusiveAccessProbe;
  TID3v2Tag::ExclusiveAccessProbe = [](const std::filesystem::path&) { return false; };
  EXPECT_EQ(Save(p, 5), 11);
  TID3v2Tag::ExclusiveAccessProbe = probe;
  EXPECT_EQ(test::ReadFile(p), wav);
}

// Real files from sox and ffmpeg: after every save other readers see the title and the audio
// decodes to the same samples.
class ContainerReaders : public ContainerSaves, public ::testing::WithParamInterface<int> {};

// Parameter 0 tests the WAVE file from sox, 1 an AIFF made from it and 2 an RF64 made from it, so
// a failure names the container.
TEST_P(ContainerReaders, OtherReadersAndDecodedAudio) {
  VOCAMO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "exiftool", test::kPython);
  auto wav = dir / "w.wav";
  auto aiff = dir / "w.aiff";
  auto rf64 = dir / "r.wav";
  ASSERT_EQ(test::Run({"sox", "-n", "-r", "8000", "-c", "2", "-b", "16", wav.string(), "synth", "0.5", "sine", "300"})
                .exitCode,
            0);
  if (GetParam() == 1) {
    ASSERT_EQ(test::Run({"sox", wav.string(), aiff.string()}).exitCode, 0);
  }
  if (GetParam() == 2) {
    ASSERT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", wav.string(), "-rf64", "always", rf64.string()}).exitCode, 0);
  }
  {
    const std::filesystem::path p = GetParam() == 0 ? wav : GetParam() == 1 ? aiff : rf64;
    const std::string md5 = AudioMD5(p);
    // A decoder that failed would print nothing before and after the save, and two empty strings
    // would compare equal.
    ASSERT_FALSE(md5.empty());
    TID3v2Tag before;
    before.LoadFromFile(p);
    const double seconds = before.PlayTime();
    EXPECT_NEAR(seconds, 0.5, 0.01) << p;
    // The lengths insert a tag, outgrow the 4096 bytes of padding (7000 characters take 14000
    // bytes) and shrink it again.
    for (size_t title : {12, 7000, 3}) {
      ASSERT_EQ(Save(p, title), 0) << p;
      EXPECT_EQ(Title(p), std::u16string(title, u't'));
      EXPECT_EQ(AudioMD5(p), md5) << p << " " << title;
      const Bytes b = test::ReadFile(p);
      // In RF64 the real size is the first value in "ds64": 12 bytes of outer header and 8 of
      // chunk header put it at byte 20. AIFF stores it big-endian at byte 4 and WAVE little-endian
      // at the same place.
      const uint64_t declared = p == rf64 ? bytes::GetLE64(b.data() + 20)
                                : p == aiff ? bytes::GetBE32(b.data() + 4)
                                            : bytes::GetLE32(b.data() + 4);
      EXPECT_EQ(declared, b.size() - 8) << p;
      if (p == rf64) {
        EXPECT_EQ(bytes::GetLE32(b.data() + 4), 0xFFFFFFFFu);
      }
      std::string exif = test::Run({"exiftool", "-s3", "-Title", p.string()}).output;
      EXPECT_EQ(exif, std::string(title, 't') + "\n") << p;
      if (p != rf64) {
        // mutagen, TagLib and ffprobe show no tag in RF64.
        EXPECT_EQ(MutagenTitle(p), std::string(title, 't') + "\n") << p;
        EXPECT_EQ(TagLibTitle(p), std::string(title, 't') + "\n") << p;
        std::string probe = test::Run({"ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of",
                                       "default=nw=1:nk=1", p.string()})
                                .output;
        EXPECT_EQ(probe, std::string(title, 't') + "\n") << p;
      }
      TID3v2Tag after;
      after.LoadFromFile(p);
      EXPECT_NEAR(after.PlayTime(), seconds, 1e-9);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WavAiffRf64, ContainerReaders, ::testing::Values(0, 1, 2));

// Real-world container files load without trouble; a save into a copy reads back.
TEST_F(ContainerSaves, CorpusFiles) {
  std::filesystem::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) {
    GTEST_SKIP() << "no corpus";
  }
  int seen = 0;
  std::vector<std::string> paths;
  std::vector<double> times;
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpus)) {
    std::string ext = e.path().extension();
    // The comparison is case-sensitive, so a file ending in ".WAV" is passed over.
    if (!e.is_regular_file() || (ext != ".wav" && ext != ".aif" && ext != ".aiff" && ext != ".dsf" && ext != ".dff"))
      continue;
    TID3v2Tag tag;
    int rc = tag.LoadFromFile(e.path());
    EXPECT_TRUE(rc == 0 || rc == 1 || rc == 8 || rc == 65535) << e.path();
    paths.push_back(e.path().string());
    // DSDIFF times are taken from DFFInfo directly. The value is stored before the copy is saved,
    // so it describes the untouched corpus file and shares its index with the path.
    times.push_back(tag.SourceFileType() == sftDFF ? tag.DFFInfo.PlayTime : tag.PlayTime());
    auto copy = dir / ("c" + ext);
    std::filesystem::copy_file(e.path(), copy, std::filesystem::copy_options::overwrite_existing);
    // A refused save is accepted here, since a corpus may hold files that cannot be written; the
    // title is checked after a success.
    int saved = Save(copy, 11);
    if (saved == 0) {
      EXPECT_EQ(Title(copy), std::u16string(11, u't')) << e.path();
    }
    ++seen;
  }
  EXPECT_GT(seen, 0);
  // The play times agree with mutagen's wherever mutagen reads the file.
  if (!test::HaveTool(test::kPython)) return;
  // One Python process handles the whole list. It prints -1 for a file it cannot read, which keeps
  // one line per path so that both lists can be compared by index.
  std::vector<std::string> argv = {test::kPython, "-c",
                                   "import sys, mutagen\n"
                                   "for p in sys.argv[1:]:\n"
                                   "  try:\n"
                                   "    print(mutagen.File(p).info.length)\n"
                                   "  except Exception:\n"
                                   "    print(-1)\n"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  std::vector<std::string> lines;
  std::string out = test::Run(argv).output;
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  ASSERT_EQ(lines.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    double theirs = std::stod(lines[i]);
    if (theirs >= 0) {
      EXPECT_NEAR(times[i], theirs, 1e-3) << paths[i];
    }
  }
}

}  // namespace
}  // namespace vocamo::id3
