// The WavPack, Musepack and Monkey's Audio header readers on headers built byte by byte and on
// files from ffmpeg, the source audio attributes, and the read-only memory stream.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "test_support.h"
#include "vocamo/audio_headers.h"
#include "vocamo/bytes.h"
#include "vocamo/tags.h"
#include "wav_image.h"

namespace vocamo::tags {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without their terminating zero, so the bytes after a magic word stay as
// they were. The buffer must already reach `at` plus the length of the text, as nothing here grows
// it.
void Put(Bytes& b, size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

// A WavPack 4 block header of `size` bytes in all (the rest zeros).
Bytes WavPack4(uint32_t totalSamples, uint32_t flags, size_t size = 64) {
  // Fields that are not written stay zero, the block size at offset 4 among them. The sample count
  // goes in twice, as the file's total at 12 and the block's own at 20, so the header describes a
  // file of a single block.
  Bytes b(size, 0);
  Put(b, 0, "wvpk");
  bytes::PutLE16(b.data() + 8, 0x0410);
  bytes::PutLE32(b.data() + 12, totalSamples);
  bytes::PutLE32(b.data() + 20, totalSamples);
  bytes::PutLE32(b.data() + 24, flags);
  return b;
}

TEST(AudioHeaders, WavPack4) {
  struct Case {
    uint32_t flags;
    int channels, bits, rate;
    std::u16string encoder;
  };
  // The two low flag bits hold the bytes per sample less one, 4 marks mono, 8 marks hybrid, and
  // the four bits from 23 up are a rate index. So 5 = 4 + 1 is 16-bit mono at index 0, 6000 Hz,
  // while index 9 is 44100 and 13 is 96000. Index 15 names no standard rate and is expected to
  // read as 44100.
  const Case cases[] = {
      {5, 1, 16, 6000, u"lossless"},
      {1u | (15u << 23), 2, 16, 44100, u"lossless"},
      {2u | (9u << 23), 2, 24, 44100, u"lossless"},
      {3u | 8u | (13u << 23), 2, 32, 96000, u"hybrid lossy"},
  };
  for (const auto& c : cases) {
    Bytes b = WavPack4(60000, c.flags);
    MemoryStream s(b);
    TWAVPackfile w;
    ASSERT_TRUE(w.LoadFromStream(s, 0)) << c.flags;
    EXPECT_TRUE(w.Valid());
    EXPECT_EQ(w.Version(), 4);
    EXPECT_EQ(w.Channels(), c.channels) << c.flags;
    EXPECT_EQ(w.Bits(), c.bits) << c.flags;
    EXPECT_EQ(w.SampleRate(), c.rate) << c.flags;
    EXPECT_EQ(w.Encoder(), c.encoder) << c.flags;
    EXPECT_DOUBLE_EQ(w.Duration(), 60000.0 / c.rate);
    // The bit rate is in kbit/s over the whole 64-byte stream: at 44100 Hz, 512 bits over 1.36 s
    // give about 0.38.
    EXPECT_DOUBLE_EQ(w.Bitrate(), 64.0 * 8 / w.Duration() / 1000);
  }
  TWAVPackfile w;
  Bytes b = WavPack4(60000, 2u | (9u << 23));
  MemoryStream s(b);
  ASSERT_TRUE(w.LoadFromStream(s, 0));
  EXPECT_EQ(w.ChannelMode(), u"Stereo");

  // The encoder's configuration pair after the header names the mode.
  const std::pair<uint8_t, std::u16string> modes[] = {
      {8, u"lossless (high)"}, {0, u"lossless (normal)"}, {2, u"lossless (fast)"}, {6, u"lossless (very fast)"},
      {7, u"lossless"}};
  for (const auto& [mode, encoder] : modes) {
    Bytes m = WavPack4(1000, 5, 200);
    // The pair sits well past the header among zeros, so the reader has to search for it. The
    // later pair holds 8, which would turn the other rows into "lossless (high)" if the last match
    // won. Mode 7 has no name of its own and leaves the plain "lossless".
    m[100] = 0x65, m[101] = 0x02, m[102] = mode;
    m[150] = 0x65, m[151] = 0x02, m[152] = 8;  // only the first pair counts
    MemoryStream ms(m);
    TWAVPackfile r;
    ASSERT_TRUE(r.LoadFromStream(ms, 0));
    EXPECT_EQ(r.Encoder(), encoder);
  }
}

// A total of 0xFFFFFFFF is WavPack's mark for an unknown length. Taken as a count at 6000 Hz it
// would give a duration of more than eight days, so it must read as 0 samples, and the bit rate
// must then be 0 rather than a division by a zero duration.
TEST(AudioHeaders, WavPack4UnknownLengthGivesNoDurationOrBitRate) {
  Bytes b = WavPack4(0xFFFFFFFF, 5);
  MemoryStream s(b);
  TWAVPackfile w;
  ASSERT_TRUE(w.LoadFromStream(s, 0));
  EXPECT_EQ(w.Samples(), 0);
  EXPECT_EQ(w.Duration(), 0);
  EXPECT_EQ(w.Bitrate(), 0);
}

TEST(AudioHeaders, WavPack3AndPlainRiff) {
  // A plain PCM WAVE file: valid, with its "fmt " values and the average-bytes bit rate.
  Bytes wav = test::WavImage(std::vector<int16_t>(8000, 0), 8000, 2);
  MemoryStream s(wav);
  TWAVPackfile w;
  ASSERT_TRUE(w.LoadFromStream(s, 0));
  EXPECT_TRUE(w.Valid());
  EXPECT_EQ(w.FormatTag(), 1);
  EXPECT_EQ(w.Channels(), 2);
  EXPECT_EQ(w.SampleRate(), 8000);
  EXPECT_EQ(w.Bits(), 16);
  // 8000 frames a second of two 16-bit channels are 32000 bytes a second, and dividing by 125
  // turns that into 256 kbit/s.
  EXPECT_DOUBLE_EQ(w.Bitrate(), 32000 / 125.0);
  // Version 0 tells a plain WAVE file from a WavPack one, since both load and count as valid.
  EXPECT_EQ(w.Version(), 0);

  // A WavPack 3 block at the start of the data chunk.
  struct Case {
    uint16_t lossyBits, flags;
    std::u16string encoder;
    int channels;
  };
  // With no lossy bits the flags choose among the lossless modes. With lossy bits, 0x400 marks
  // hybrid and 0x80 makes it lossless, so 0x8480 = 0x8000 + 0x400 + 0x80 is "hybrid lossless
  // (high)", and without 0x400 the old 8-bit lossy names apply. Flag 1 is mono and must win over
  // the two channels that the WAVE header declares.
  const Case cases[] = {
      {0, 0x00, u"lossless (fast mode)", 2},  {0, 0x10, u"lossless", 2},
      {0, 0x8010, u"lossless (high mode)", 2}, {0, 0x01, u"lossless (fast mode)", 1},
      {5, 0x400, u"hybrid lossy", 2},          {5, 0x8480, u"hybrid lossless (high)", 2},
      {5, 0x00, u"8-bit lossy", 2},            {5, 0x10, u"8-bit lossy high", 2},
      {5, 0x02, u"8-bit lossy fast", 2},
  };
  for (const auto& c : cases) {
    Bytes v3 = test::WavHeader(44100, 2, false, 36 + 1000);
    v3.resize(v3.size() + 36 + 1000, 0);
    // The payload's start is counted back from the end, so the test does not depend on the length
    // of the WAVE header. The first 36 bytes there take the WavPack 3 header.
    size_t data = v3.size() - 36 - 1000;
    Put(v3, data, "wvpk");
    bytes::PutLE32(v3.data() + data + 4, 1000);
    bytes::PutLE16(v3.data() + data + 8, 3);
    bytes::PutLE16(v3.data() + data + 10, c.lossyBits);
    bytes::PutLE16(v3.data() + data + 12, c.flags);
    // 44100 samples at 44100 Hz are one second, which keeps the expected duration and bit rate
    // free of rounding.
    bytes::PutLE32(v3.data() + data + 16, 44100);
    MemoryStream vs(v3);
    TWAVPackfile r;
    // The 10 is the size of the tags in the stream, which the expected bit rate leaves out.
    ASSERT_TRUE(r.LoadFromStream(vs, 10));
    EXPECT_EQ(r.Version(), 3);
    EXPECT_EQ(r.Encoder(), c.encoder) << c.flags;
    EXPECT_EQ(r.Channels(), c.channels);
    EXPECT_DOUBLE_EQ(r.Duration(), 1.0);
    EXPECT_DOUBLE_EQ(r.Bitrate(), double(int64_t(v3.size()) - 10 - 1000) * 8 / 1000);
  }

  // Neither RIFF nor wvpk, a cut RIFF, and a data chunk before "fmt ".
  for (Bytes bad : {Bytes{'O', 'g', 'g', 'S', 0, 0}, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A'},
                    Bytes{'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4}}) {
    MemoryStream bs(bad);
    TWAVPackfile r;
    EXPECT_FALSE(r.LoadFromStream(bs, 0));
    EXPECT_FALSE(r.Valid());
  }
}

TEST(AudioHeaders, WavPackFromFfmpegAgreesWithTheEncoder) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg");
  test::TempDir dir;
  auto file = dir / "t.wv";
  ASSERT_EQ(test::Run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1.5",
                       "-ac", "1", "-c:a", "wavpack", file.string()})
                .exitCode,
            0);
  TWAVPackfile w;
  ASSERT_TRUE(w.LoadFromFile(file, 0));
  EXPECT_EQ(w.Version(), 4);
  EXPECT_EQ(w.Channels(), 1);
  EXPECT_EQ(w.SampleRate(), 22050);
  EXPECT_EQ(w.Bits(), 16);
  // 1.5 s at 22050 Hz are 33075 samples.
  EXPECT_EQ(w.Samples(), 33075);
  EXPECT_NEAR(w.Duration(), 1.5, 1e-9);
  // Just the start is compared, because a mode name may follow it, depending on the configuration
  // the encoder stores.
  EXPECT_EQ(w.Encoder().substr(0, 8), u"lossless");
  // A file that cannot be opened raises here, whereas the Monkey's Audio reader returns false for
  // one.
  EXPECT_THROW(w.LoadFromFile(dir / "missing.wv", 0), std::system_error);
}

// A Musepack SV7 header: profile field, encoder byte and frame count.
Bytes Musepack7(uint8_t profileField, uint8_t encoder, uint32_t frames, size_t leading = 0) {
  Bytes b(leading + 64, 0);
  uint8_t* h = b.data() + leading;
  // Written low byte first this gives 'M', 'P', '+' and 7, the SV7 magic with its stream version.
  bytes::PutLE32(h, 0x072B504D);
  bytes::PutLE32(h + 4, frames);
  h[10] = uint8_t(profileField << 4);  // 44100 Hz
  h[11] = 0x10;                        // stereo
  h[27] = encoder;
  return b;
}

TEST(AudioHeaders, MusepackSV7) {
  // Behind a 4096-byte ID3v2 tag.
  Bytes b = Musepack7(10, 116, 1000, 4096);
  MemoryStream s(b);
  TMPEGplus m;
  // The second argument is the size of the tags before the audio, which is also where the header
  // is looked for; the third is the size of those behind it.
  ASSERT_TRUE(m.LoadFromStream(s, 4096, 0));
  EXPECT_TRUE(m.Valid());
  EXPECT_EQ(m.StreamVersion(), 7);
  EXPECT_EQ(m.StreamStreamVersionString(), u"7.0");
  EXPECT_EQ(m.Profile(), u"Standard");
  EXPECT_EQ(m.Encoder(), u"1.16 Beta");
  EXPECT_EQ(m.SampleRate(), 44100);
  EXPECT_EQ(m.ChannelMode(), u"Stereo");
  EXPECT_EQ(m.FrameCount(), 1000);
  // A Musepack SV7 frame holds 1152 samples, so 1000 frames last about 26.1 s.
  EXPECT_DOUBLE_EQ(m.Duration(), 1000 * 1152 / 44100.0);
  EXPECT_EQ(m.TagsSize(), 4096);
  // 64 bytes after the tag for 26 s of audio: far below any real bit rate.
  EXPECT_EQ(m.BitRate(), 0);
  EXPECT_TRUE(m.Corrupted());

  // The byte is the version times 100. A multiple of ten is a release, another even number a beta
  // and an odd one an alpha: 120 gives "1.2 Release", 116 "1.16 Beta" and 115 "1.15 --Alpha--". 0
  // means no encoder is named.
  const std::pair<uint8_t, std::u16string> encoders[] = {
      {116, u"1.16 Beta"}, {120, u"1.2 Release"}, {115, u"1.15 --Alpha--"}, {0, u""}, {255, u"2.55 --Alpha--"}};
  for (const auto& [v, text] : encoders) {
    Bytes e = Musepack7(10, v, 10);
    MemoryStream es(e);
    TMPEGplus r;
    ASSERT_TRUE(r.LoadFromStream(es, 0, 0));
    EXPECT_EQ(r.Encoder(), text) << int(v);
  }
  const std::pair<uint8_t, std::u16string> profiles[] = {
      {0, u"Unknown"}, {1, u"Experimental"}, {5, u"--quality 0"}, {7, u"Telephone"}, {8, u"Thumb"},
      {12, u"Insane"}, {13, u"BrainDead"}, {14, u"--quality 9"}, {15, u"--quality 10"}};
  for (const auto& [field, text] : profiles) {
    Bytes p = Musepack7(field, 116, 10);
    MemoryStream ps(p);
    TMPEGplus r;
    ASSERT_TRUE(r.LoadFromStream(ps, 0, 0));
    EXPECT_EQ(r.Profile(), text) << int(field);
  }
  // No profile and no encoder: read, but not valid.
  Bytes none = Musepack7(0, 0, 10);
  MemoryStream ns(none);
  TMPEGplus r;
  EXPECT_TRUE(r.LoadFromStream(ns, 0, 0));
  EXPECT_FALSE(r.Valid());
  // Stream versions 4 to 6 store no rate: 44100 Hz whatever byte 10 holds.
  for (auto [versionBits, version] : {std::pair{3, 4}, std::pair{7, 5}, std::pair{11, 6}}) {
    Bytes old(64, 0);
    // These versions have no "MP+" magic here; the version code sits from bit 1 of the second
    // byte, so 3, 7 and 11 are stored as 6, 14 and 22.
    old[1] = uint8_t(versionBits << 1);
    old[10] = 3;
    old[27] = 116;
    bytes::PutLE32(old.data() + 4, 2000u << 16 | 2000u);
    MemoryStream os(old);
    TMPEGplus o;
    ASSERT_TRUE(o.LoadFromStream(os, 0, 0));
    EXPECT_TRUE(o.Valid());
    EXPECT_EQ(o.StreamVersion(), version);
    EXPECT_EQ(o.SampleRate(), 44100);
    // Version 4 has a 16-bit frame count. Both halves of the field hold 2000, so reading all 32
    // bits for version 4 would show as 131074000, the count expected for versions 5 and 6.
    EXPECT_EQ(o.FrameCount(), version == 4 ? 2000 : int(2000u << 16 | 2000u));
    EXPECT_EQ(o.Profile(), u"Unknown");
  }
  // Fewer than 32 bytes.
  Bytes cut(20, 0);
  bytes::PutLE32(cut.data(), 0x072B504D);
  MemoryStream cs(cut);
  EXPECT_FALSE(r.LoadFromStream(cs, 0, 0));
}

// A stream version 8 stream header packet for 48000 Hz stereo, cut after `keep` bytes.
Bytes Musepack8(uint64_t samples, size_t keep = 100) {
  Bytes b = {'M', 'P', 'C', 'K', 'S', 'H', 0x10, 1, 2, 3, 4, 8};
  // The sample count is a variable-length number: seven bits a byte, highest group first, with the
  // top bit set on each byte but the last. 39056 becomes 0x82 0xB1 0x10. The loop runs at least
  // once, so a count of 0 still takes one byte.
  Bytes groups;
  do {
    groups.insert(groups.begin(), uint8_t(samples & 0x7F));
    samples >>= 7;
  } while (samples);
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  b.insert(b.end(), groups.begin(), groups.end());
  b.insert(b.end(), {0x00, 0x20, 0x10});  // no silence; rate index 1; two channels
  // `keep` can shorten the header but not lengthen it; a caller that needs a longer stream resizes
  // the result.
  b.resize(std::min(keep, b.size()));
  return b;
}

TEST(AudioHeaders, MusepackSV8) {
  Bytes b = Musepack8(39056);
  b.resize(50000, 0);
  MemoryStream s(b);
  TMPEGplus m;
  ASSERT_TRUE(m.LoadFromStream(s, 0, 0));
  EXPECT_TRUE(m.SV8());
  EXPECT_TRUE(m.Valid());
  EXPECT_EQ(m.StreamVersion(), 8);
  EXPECT_EQ(m.SampleCount(), 39056);
  EXPECT_EQ(m.SampleRate(), 48000);
  EXPECT_EQ(m.ChannelCount(), 2);
  // Stream version 8 is expected to leave the channel mode and profile texts empty, so callers
  // have to use the channel count.
  EXPECT_EQ(m.ChannelMode(), u"");
  EXPECT_EQ(m.Profile(), u"");
  EXPECT_DOUBLE_EQ(m.Duration(), 39056 / 48000.0);
  // Cut inside the sample count.
  Bytes cut = Musepack8(39056, 13);
  MemoryStream cs(cut);
  TMPEGplus r;
  EXPECT_FALSE(r.LoadFromStream(cs, 0, 0));
  EXPECT_FALSE(r.Valid());
}

TEST(AudioHeaders, MusepackSV8BitRateRoundsToNearest) {
  // One second of audio: the bit rate is the bytes after the tags / 125.
  for (auto [size, expected] : {std::pair{15900, 127}, std::pair{15937, 127}, std::pair{15938, 128}}) {
    Bytes b = Musepack8(48000);
    b.resize(size_t(size) + 30, 0);
    MemoryStream s(b);
    TMPEGplus m;
    ASSERT_TRUE(m.LoadFromStream(s, 0, 30));
    EXPECT_EQ(m.BitRate(), expected) << size;
  }
}

// A Monkey's Audio header before version 3.98.
Bytes MonkeyOld(uint16_t version, uint16_t level, uint16_t flags, uint32_t peak) {
  Bytes b(36 + 1000, 0);
  Put(b, 0, "MAC ");
  bytes::PutLE16(b.data() + 4, version);
  uint8_t* h = b.data() + 6;
  bytes::PutLE16(h, level);
  bytes::PutLE16(h + 2, flags);
  bytes::PutLE16(h + 4, 2);
  bytes::PutLE32(h + 6, 44100);
  bytes::PutLE32(h + 18, 3);      // total frames
  bytes::PutLE32(h + 22, 100);    // final frame blocks
  // The peak is written whether or not flag 4 announces it, so a test can check that the reader
  // goes by the flag.
  bytes::PutLE32(h + 26, peak);
  return b;
}

TEST(AudioHeaders, MonkeyBefore398) {
  Bytes b = MonkeyOld(3970, 4000, 4, 32768);
  MemoryStream s(b);
  TMonkey m;
  ASSERT_TRUE(m.LoadFromStream(s, 0, 0));
  EXPECT_EQ(m.VersionStr(), u"3.97");
  EXPECT_TRUE(m.HasPeakLevel());
  EXPECT_EQ(m.PeakLevel(), 32768u);
  // A full-scale 16-bit peak is 100 %.
  EXPECT_DOUBLE_EQ(m.PeakLevelRatio(), 100.0);
  EXPECT_EQ(m.Bits(), 16);
  EXPECT_EQ(m.CompressionModeStr(), u"Extra High");
  // Every frame but the last is full: of 3 frames, 2 hold 294912 blocks each at this version, and
  // the final one holds 100.
  EXPECT_EQ(m.TotalSamples(), 2 * 294912 + 100);
  EXPECT_FALSE(m.WavNotStored());

  Bytes w = MonkeyOld(3970, 4500, 32, 1234);
  MemoryStream ws(w);
  // The same object is loaded again, so the peak of 32768 from the first file must not survive.
  // Flag 32 alone announces no peak, and the 1234 in the field must be ignored.
  ASSERT_TRUE(m.LoadFromStream(ws, 0, 0));
  EXPECT_TRUE(m.WavNotStored());
  EXPECT_FALSE(m.HasPeakLevel());
  EXPECT_FALSE(m.HasSeekElements());
  EXPECT_EQ(m.PeakLevel(), 0u);
  // A level that has no name is shown as its number.
  EXPECT_EQ(m.CompressionModeStr(), u"4500");

  // Bits by flag, blocks per frame by version and level.
  struct Case {
    uint16_t version, level, flags;
    int bits;
    int64_t samples;
  };
  // Flag 1 is 8 bits and flag 8 is 24, with 24 winning when both are set, as in 9. A frame has
  // 294912 blocks at version 3950 and 73728 at 3900. At 3800 it has 73728 for level 4000 but 9216
  // for level 3000, and at 3790 even level 4000 gives 9216.
  const Case cases[] = {{3950, 1000, 1, 8, 2 * 294912 + 100},   {3900, 2000, 8, 24, 2 * 73728 + 100},
                        {3800, 4000, 9, 24, 2 * 73728 + 100},   {3800, 3000, 0, 16, 2 * 9216 + 100},
                        {3790, 4000, 0, 16, 2 * 9216 + 100}};
  for (const auto& c : cases) {
    Bytes x = MonkeyOld(c.version, c.level, c.flags, 0);
    MemoryStream xs(x);
    ASSERT_TRUE(m.LoadFromStream(xs, 0, 0));
    EXPECT_EQ(m.Bits(), c.bits) << c.version;
    EXPECT_EQ(m.TotalSamples(), c.samples) << c.version;
  }
  Bytes cut(20, 0);
  Put(cut, 0, "MAC ");
  bytes::PutLE16(cut.data() + 4, 3970);
  MemoryStream cs(cut);
  EXPECT_FALSE(m.LoadFromStream(cs, 0, 0));
  // A failed load clears the object: neither the version of the last good file nor the 3970 in the
  // cut header is left behind.
  EXPECT_EQ(m.Version(), 0);
}

// A Monkey's Audio descriptor and header of version 3.98 or later, `size` bytes in all.
Bytes MonkeyNew(uint32_t totalFrames, uint32_t finalBlocks, size_t size, uint32_t descriptorSize = 52) {
  // The buffer always has room for the descriptor and the 24-byte header, however small `size` is,
  // so the writes below stay inside it.
  Bytes b(std::max<size_t>(size, descriptorSize + 24), 0);
  Put(b, 0, "MAC ");
  bytes::PutLE16(b.data() + 4, 3990);
  bytes::PutLE32(b.data() + 8, descriptorSize);
  bytes::PutLE32(b.data() + 12, 24);
  uint8_t* h = b.data() + descriptorSize;
  bytes::PutLE16(h, 2000);
  bytes::PutLE32(h + 4, 73728);
  bytes::PutLE32(h + 8, finalBlocks);
  bytes::PutLE32(h + 12, totalFrames);
  bytes::PutLE16(h + 16, 16);
  bytes::PutLE16(h + 18, 2);
  bytes::PutLE32(h + 20, 44100);
  return b;
}

TEST(AudioHeaders, MonkeyFrom398) {
  // The descriptor is 60 bytes rather than the usual 52, so the header is found only if the reader
  // goes by the size stored at offset 8.
  Bytes b = MonkeyNew(2, 100, 5000, 60);
  MemoryStream s(b);
  TMonkey m;
  ASSERT_TRUE(m.LoadFromStream(s, 0, 0));
  EXPECT_EQ(m.VersionStr(), u"3.99");
  EXPECT_EQ(m.CompressionModeStr(), u"Normal");
  EXPECT_EQ(m.TotalSamples(), 73728 + 100);
  EXPECT_EQ(m.Channels(), 2);
  EXPECT_EQ(m.Bits(), 16);
  EXPECT_FALSE(m.HasPeakLevel());
  EXPECT_DOUBLE_EQ(m.Duration(), (73728 + 100) / 44100.0);
  // No frames: not valid.
  Bytes empty = MonkeyNew(0, 0, 200);
  MemoryStream es(empty);
  EXPECT_FALSE(m.LoadFromStream(es, 0, 0));
  // Cut inside the header.
  Bytes cut = MonkeyNew(2, 100, 0);
  // The 52-byte descriptor is whole, but 8 of the header's 24 bytes remain.
  cut.resize(60);
  MemoryStream cs(cut);
  EXPECT_FALSE(m.LoadFromStream(cs, 0, 0));
  EXPECT_FALSE(m.LoadFromFile("/nonexistent/x.ape", 0, 0));
}

TEST(AudioHeaders, MonkeyBitRateRoundsToNearest) {
  // 44100 samples are one second, so the bit rate is bytes / 125 with the tags left out.
  for (auto [bytes, expected] : {std::pair{15900, 127}, std::pair{15937, 127}, std::pair{15938, 128}}) {
    Bytes b = MonkeyNew(1, 44100, size_t(bytes) + 300);
    MemoryStream s(b);
    TMonkey m;
    // With a single frame the sample count is just its final blocks, 44100. The last 300 bytes are
    // passed as tags; counted in, they would make 15900 come out near 130 instead of 127.
    ASSERT_TRUE(m.LoadFromStream(s, 0, 300));
    EXPECT_DOUBLE_EQ(m.Bitrate(), double(expected)) << bytes;
  }
}

TEST(AudioHeaders, ReadMemoryStreamRefusesWrites) {
  uint8_t block[4] = {1, 2, 3, 4};
  TReadMemoryStream s(block, 4);
  uint8_t out[8] = {};
  EXPECT_EQ(s.Read(out, 8), 4u);
  EXPECT_EQ(out[3], 4);
  // Position 1 makes a stray write visible: `out` now begins with 1, 2, the same as the block, so
  // writing it at 0 would change nothing, while at 1 it would turn `block[1]` from 2 into 1.
  EXPECT_EQ(s.Seek(1, SeekOrigin::Begin), 1);
  try {
    s.Write(out, 2);
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "TReadMemoryStream does not support Write().");
  }
  // A resize is refused by its return value, not by an exception as a write is.
  EXPECT_FALSE(s.SetSize(1));
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 2);
}

}  // namespace
}  // namespace vocamo::tags
