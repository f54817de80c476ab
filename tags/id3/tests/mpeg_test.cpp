// MPEG audio after the tag: frame arithmetic, the scan, VBR headers, play time and bit rate.
#include <gtest/gtest.h>

#include <sstream>

#include "id3_bytes.h"
#include "test_support.h"
#include "vocamo/id3v2.h"

namespace vocamo::id3 {
namespace {

using namespace id3test;

// `count` MPEG-1 Layer III frames of 128 kbit/s at 44100 Hz (417 bytes each).
Bytes Frames(int count, int fill = 0x11) {
  Bytes b;
  for (int i = 0; i < count; ++i) {
    Bytes f(417, uint8_t(fill));
    f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x90, f[3] = 0x64;
    b = b + f;
  }
  return b;
}

TEST(MPEG, FrameArithmetic) {
  TMPEGHeader h;
  const uint8_t plain[4] = {0xFF, 0xFB, 0x90, 0x64}, padded[4] = {0xFF, 0xFB, 0x92, 0x64};
  EXPECT_EQ(DecodeMPEGHeaderBytes(plain, h), 417);
  EXPECT_EQ(h.Version, tmpegv1);
  EXPECT_EQ(h.Layer, tmpegl3);
  EXPECT_EQ(h.BitRate, 128u);
  EXPECT_EQ(h.ChannelMode, tmpegcmJointStereo);
  EXPECT_EQ(DecodeMPEGHeaderBytes(padded, h), 418);
  MemoryStream s(Frames(3));
  TID3v2Tag tag;
  EXPECT_EQ(tag.LoadFromStream(s), 1);
  EXPECT_EQ(tag.SourceFileType(), sftMPEG);
  EXPECT_DOUBLE_EQ(tag.GetFramePlayTime(), 1152.0 / 44100);
}

TEST(MPEG, Scan) {
  Bytes tag1034 = Tag(3, 0, Frame3("TIT2", B({0, 'a'})), 1034 - 10 - 12);
  MemoryStream s(tag1034 + Bytes(200, 0) + Frames(3));
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromStream(s), 0);
  EXPECT_EQ(tag.MPEGInfo.Position, 1234);
  // FF FF FB 90: the second FF is consumed, so the frame one byte on is not taken.
  Bytes twoFF = B({0xFF}) + Frames(2);
  MemoryStream s2(twoFF);
  TID3v2Tag t2;
  t2.MPEGSearchLength = 0;
  t2.LoadFromStream(s2);
  EXPECT_EQ(t2.SourceFileType(), sftUnknown);
  // One valid header without a valid successor.
  Bytes lone = Frames(1);
  lone.resize(417 + 8, 0);
  MemoryStream s3(lone);
  TID3v2Tag t3;
  t3.LoadFromStream(s3);
  EXPECT_EQ(t3.SourceFileType(), sftUnknown);
  // A load at P0 = 500 finds the tag and the audio behind it.
  MemoryStream s4(Bytes(500, 0x20) + tag1034 + Frames(3));
  s4.Seek(500, SeekOrigin::Begin);
  TID3v2Tag t4;
  ASSERT_EQ(t4.LoadFromStream(s4), 0);
  EXPECT_EQ(t4.MPEGInfo.Position, 1534);
}

TEST(MPEG, XingInfoAndLame) {
  struct Row { const char* marker; int delay0, delay1, delay2; int delay, padding; bool vbr; } rows[] = {
      {"Xing", 0x24, 0x02, 0x40, 576, 576, true},
      {"Xing", 0x24, 0x13, 0xA0, 577, 928, true},
      {"Info", 0x24, 0x06, 0xC0, 576, 1728, false},
  };
  for (const auto& r : rows) {
    Bytes audio = Frames(4);
    // Joint stereo MPEG-1: the header lies 4 + 32 bytes into the frame.
    Bytes x = Str(r.marker) + BE32(1 | 8) + BE32(1000) + BE32(55) + Str("LAME3.100");
    Bytes lame(27, 0);
    lame[12] = uint8_t(r.delay0), lame[13] = uint8_t(r.delay1), lame[14] = uint8_t(r.delay2);
    x = x + lame;
    std::copy(x.begin(), x.end(), audio.begin() + 36);
    MemoryStream s(audio);
    TID3v2Tag tag;
    tag.LoadFromStream(s);
    ASSERT_EQ(tag.SourceFileType(), sftMPEG);
    EXPECT_EQ(tag.MPEGInfo.VBR, r.vbr);
    EXPECT_EQ(tag.MPEGInfo.FrameCount, 1000);
    EXPECT_EQ(tag.MPEGInfo.Quality, 55u);
    EXPECT_EQ(tag.MPEGInfo.EncoderShortVersionString, u"LAME3.100");
    EXPECT_EQ(tag.MPEGInfo.EncoderDelay, r.delay);
    EXPECT_EQ(tag.MPEGInfo.EncoderPadding, r.padding);
    EXPECT_EQ(tag.SampleCount(), 1152000 - r.delay - r.padding);
    if (r.padding == 1728) {
      EXPECT_NEAR(tag.PlayTime(), 26.07, 0.005);
    }
    if (!r.vbr) {
      EXPECT_EQ(tag.BitRate(), 128);
    }
  }
}

TEST(MPEG, XingBehindTheCRC) {
  Bytes audio = Frames(3);
  for (size_t f = 0; f < 3; ++f) audio[f * 417 + 1] = 0xFA;
  Bytes x = Str("Xing") + BE32(1) + BE32(200);
  std::copy(x.begin(), x.end(), audio.begin() + 38);
  MemoryStream s(audio);
  TID3v2Tag tag;
  tag.LoadFromStream(s);
  ASSERT_TRUE(tag.MPEGInfo.CRC);
  EXPECT_TRUE(tag.MPEGInfo.HasXing);
  EXPECT_EQ(tag.MPEGInfo.FrameCount, 200);
}

TEST(MPEG, ConstantBitRatePlayTime) {
  Bytes cbr = Frames(2);
  cbr.resize(1000000, 0);
  MemoryStream s(cbr);
  TID3v2Tag tag;
  tag.LoadFromStream(s);
  EXPECT_DOUBLE_EQ(tag.PlayTime(), 62.5);
  // With an ID3v1 block and an APEv2 tag in front of it, file and stream agree.
  Bytes ape = Str("APETAGEX") + B({0xD0, 7, 0, 0}) + B({64, 0, 0, 0}) + Bytes(16, 0);
  Bytes tagged = cbr;
  tagged.resize(1000000 - 128 - 64);
  tagged = tagged + Bytes(32, 0) + ape + Str("TAG") + Bytes(125, 0);
  MemoryStream s2(tagged);
  TID3v2Tag fromStream;
  fromStream.LoadFromStream(s2);
  EXPECT_EQ(fromStream.APEv2TagSize, 64);
  test::TempDir dir;
  test::WriteFile(dir / "c.mp3", tagged);
  TID3v2Tag fromFile;
  fromFile.LoadFromFile(dir / "c.mp3");
  EXPECT_DOUBLE_EQ(fromFile.PlayTime(), fromStream.PlayTime());
  EXPECT_DOUBLE_EQ(fromFile.PlayTime(), (1000000.0 - 128 - 64) / 128 * 8 / 1000);
}

TEST(MPEG, LameFilesAgreeWithOtherReaders) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame", "ffprobe", test::kPython);
  test::TempDir dir;
  auto wav = dir / "s.wav";
  test::Run({"sox", "-n", "-r", "44100", "-c", "2", wav.string(), "synth", "3.3", "sine", "440"});
  for (std::vector<std::string> mode : {std::vector<std::string>{"-b", "128"}, std::vector<std::string>{"-V", "2"}}) {
    auto mp3 = dir / "s.mp3";
    std::vector<std::string> argv = {"lame", "--quiet"};
    argv.insert(argv.end(), mode.begin(), mode.end());
    argv.push_back(wav.string());
    argv.push_back(mp3.string());
    ASSERT_EQ(test::Run(argv).exitCode, 0);
    TID3v2Tag tag;
    tag.LoadFromFile(mp3);
    ASSERT_EQ(tag.SourceFileType(), sftMPEG);
    double ffprobe = std::stod(test::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                          "default=nw=1:nk=1", mp3.string()})
                                   .output);
    double mutagen = std::stod(
        test::Run({test::kPython, "-c", "import sys, mutagen.mp3; print(mutagen.mp3.MP3(sys.argv[1]).info.length)",
                   mp3.string()})
            .output);
    // ffprobe counts the encoder delay and padding (together under two frames) as well.
    EXPECT_NEAR(tag.PlayTime(), ffprobe, 2 * tag.GetFramePlayTime()) << mode[0];
    EXPECT_NEAR(tag.PlayTime(), mutagen, tag.GetFramePlayTime()) << mode[0];
  }
}

// What mutagen reads of a file: play time, sample rate, channels and bit rate.
struct MutagenInfo {
  double length = 0;
  uint32_t rate = 0;
  int channels = 0;
  int bitRate = 0;  // bit/s
};

MutagenInfo ReadWithMutagen(const std::filesystem::path& file) {
  const auto r = test::Run({test::kPython, "-c",
                            "import sys, mutagen.mp3; i = mutagen.mp3.MP3(sys.argv[1]).info; "
                            "print(i.length, i.sample_rate, i.channels, i.bitrate)",
                            file.string()});
  MutagenInfo info;
  std::istringstream(r.output) >> info.length >> info.rate >> info.channels >> info.bitRate;
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return info;
}

void ExpectAsMutagenReads(const std::filesystem::path& file) {
  const MutagenInfo theirs = ReadWithMutagen(file);
  TID3v2Tag tag;
  EXPECT_EQ(tag.LoadFromFile(file), 0);
  ASSERT_EQ(tag.SourceFileType(), sftMPEG);
  EXPECT_EQ(tag.MPEGInfo.SampleRate, theirs.rate);
  EXPECT_EQ(tag.MPEGInfo.ChannelMode == tmpegcmMono ? 1 : 2, theirs.channels);
  // A VBR file's rate is its bytes over its play time, which each reader measures its own way.
  if (!tag.MPEGInfo.VBR) {
    EXPECT_EQ(tag.BitRate() * 1000, theirs.bitRate);
  }
  EXPECT_GT(theirs.length, 1);
  EXPECT_NEAR(tag.PlayTime(), theirs.length, tag.GetFramePlayTime());
}

// Every version and layer, with and without CRC, behind an ID3v2 tag. mutagen takes a Layer I
// frame for four times its length, so the Layer I rows use rates at which that lands on a later
// frame.
TEST(MPEG, EveryVersionAndLayerAgreesWithMutagen) {
  VOCAMO_REQUIRE_TOOLS(test::kPython);
  struct Row {
    const char* name;
    uint8_t header[4];
    int length;
  } rows[] = {
      {"MPEG-1 Layer I 384k 48k mono", {0xFF, 0xFF, 0xC4, 0xC0}, 384},
      {"MPEG-1 Layer II 128k 44.1k", {0xFF, 0xFD, 0x80, 0x00}, 417},
      {"MPEG-1 Layer III 128k 44.1k CRC", {0xFF, 0xFA, 0x90, 0x40}, 417},
      {"MPEG-2 Layer I 128k 24k dual channel", {0xFF, 0xF7, 0x84, 0x80}, 256},
      {"MPEG-2 Layer II 96k 24k", {0xFF, 0xF5, 0xA4, 0x00}, 576},
      {"MPEG-2 Layer III 64k 22.05k mono", {0xFF, 0xF3, 0x80, 0xC0}, 208},
      {"MPEG-2.5 Layer I 64k 8k", {0xFF, 0xE7, 0x48, 0x00}, 384},
      {"MPEG-2.5 Layer II 64k 11.025k", {0xFF, 0xE5, 0x80, 0x00}, 835},
      {"MPEG-2.5 Layer III 48k 8k mono CRC", {0xFF, 0xE2, 0x68, 0xC0}, 432},
  };
  test::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMPEGHeader header;
    EXPECT_EQ(DecodeMPEGHeaderBytes(row.header, header), row.length);
    Bytes file = Tag(3, 0, Frame3("TIT2", B({0, 'x'})), 100);
    for (int i = 0; i < 300; ++i) {
      Bytes frame(size_t(row.length), 0);
      std::copy(row.header, row.header + 4, frame.begin());
      file = file + frame;
    }
    test::WriteFile(dir / "f.mp3", file);
    ExpectAsMutagenReads(dir / "f.mp3");
  }
}

// Encoders' own files at the low sampling rates, behind an ID3v2 tag: MPEG-2 Layer II (FFmpeg's
// mp2 encoder at 22050 Hz) and MPEG-2.5 Layer III with its Xing and LAME headers (LAME at 8 kHz).
TEST(MPEG, LowRateEncoderFilesAgreeWithMutagen) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg", "lame", test::kPython);
  test::TempDir dir;
  const auto wav = dir / "in.wav", mp2 = dir / "out.mp2", mp3 = dir / "out.mp3";
  const std::vector<std::string> source = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "sine=frequency=440:duration=10", "-ac", "1"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> argv = source;
    argv.insert(argv.end(), more.begin(), more.end());
    return test::Run(argv).exitCode;
  };
  ASSERT_EQ(with({"-ar", "22050", "-c:a", "mp2", "-b:a", "64k", "-f", "mp2", mp2.string()}), 0);
  ASSERT_EQ(with({"-ar", "8000", wav.string()}), 0);
  ASSERT_EQ(test::Run({"lame", "--quiet", "-V", "6", wav.string(), mp3.string()}).exitCode, 0);
  for (const auto& encoded : {mp2, mp3}) {
    SCOPED_TRACE(encoded.filename().string());
    test::WriteFile(dir / "tagged.mp3", Tag(3, 0, Frame3("TIT2", B({0, 'x'})), 100) + test::ReadFile(encoded));
    ExpectAsMutagenReads(dir / "tagged.mp3");
  }
}

}  // namespace
}  // namespace vocamo::id3
