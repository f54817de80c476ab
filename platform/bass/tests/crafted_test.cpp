// Crafted files that crashed a decoding library: each is refused or decoded up to the damage,
// never past its length, also after a seek. The inputs are the minimised finds of long fuzzing
// runs, kept as seeds of the decode target; the MP3 cases are made here with lame.
#include <gtest/gtest.h>

#include <vector>

#include "vocamo/bass.h"
#include "streams/decoder.h"
#include "test_support.h"
#include "wav_image.h"

namespace {

namespace fs = std::filesystem;
using vocamo::bass::ByteSource;

const fs::path kSeeds = fs::path(VOCAMO_SOURCE_DIR) / "platform/bass/fuzz/seeds";

// Opens the bytes as the program would, reads to the end, seeks to the middle and reads again;
// the frames delivered, or -1 when refused.
int64_t DecodeThroughTheLayer(const std::vector<uint8_t>& bytes) {
  HSTREAM h = BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  if (!h) return -1;
  ChannelInfo info{};
  EXPECT_TRUE(BASS_ChannelGetInfo(h, &info));
  const QWORD frameBytes = QWORD{info.chans} * 4;
  const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
  std::vector<uint8_t> buf(65536);
  QWORD first = 0;
  for (int pass = 0; pass < 2; ++pass) {
    QWORD total = 0;
    DWORD got;
    while ((got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size()))) != 0xFFFFFFFFu && got) total += got;
    EXPECT_LE(total, length);
    if (pass == 0) first = total;
    if (!BASS_ChannelSetPosition(h, length / 2 / frameBytes * frameBytes, BASS_POS_BYTE)) break;
  }
  BASS_StreamFree(h);
  return int64_t(first / frameBytes);
}

class CraftedFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BASS_Init(0, 44100, 0, nullptr, nullptr); }
  vocamo::test::TempDir dir_;

  // A 0.3 s tone of `chans` channels at 44100 or 22050 Hz made into an MP3 by lame (MPEG-1 or
  // MPEG-2 layer III); no info frame, no tags.
  std::vector<uint8_t> Mp3(int rate, int chans) {
    std::vector<int16_t> pcm(size_t(rate) * 3 / 10 * chans);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 37) % 20000 - 10000);
    fs::path wav = dir_ / "in.wav", mp3 = dir_ / "out.mp3";
    vocamo::test::WriteFile(wav, vocamo::test::WavImage(pcm, rate, chans));
    // lame would lower the rate of a low bit rate by itself; --resample keeps the one asked for.
    EXPECT_EQ(vocamo::test::Run({"lame", "--quiet", "-t", "-b", rate > 24000 ? "128" : "32", "--resample",
                                 rate > 24000 ? "44.1" : "22.05", wav.string(), mp3.string()})
                  .exitCode,
              0);
    return vocamo::test::ReadFile(mp3);
  }
};

// The finds of the fuzz runs: each crashed (or ran past a buffer) inside the library.
TEST_F(CraftedFiles, FuzzFindsAreHandled) {
  // The frames each decodes to; -1: refused; -2: either (the point is that nothing leaks).
  struct Case {
    const char* seed;
    int64_t frames;
  } cases[] = {
      {"ffmpeg-adts-5ch-then-mono.aac", 1024},        // FFmpeg: the resampler fed a frame of another layout
      {"mpg123-mpeg2-then-mpeg1-frame.mp3", 2 * 576},  // mpg123: a seek in MPEG-2 frames with one MPEG-1 frame
      {"vorbisfile-seek-bad-pages.ogg", -1},          // vorbisfile: a seek over damaged pages
      {"vorbisfile-open-fails-leak.ogg", -2},         // vorbisfile and opusfile leak in a failed open
      {"opusfile-open-fails-leak.opus", -2},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = vocamo::test::ReadFile(kSeeds / c.seed);
    ASSERT_FALSE(bytes.empty()) << c.seed;
    int64_t frames = DecodeThroughTheLayer(bytes);
    if (c.frames != -2) {
      EXPECT_EQ(frames, c.frames) << c.seed;
    }
  }
}

// Ogg Vorbis goes to vorbisfile only with intact pages: a tag appended behind the last page
// keeps the exact length; a damaged page in the middle sends the file elsewhere, or it is refused.
TEST_F(CraftedFiles, VorbisPagesAreCheckedFirst) {
  VOCAMO_REQUIRE_TOOLS("oggenc");
  std::vector<int16_t> pcm(44100 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 53) % 16000 - 8000);
  fs::path wav = dir_ / "in.wav", ogg = dir_ / "out.ogg";
  vocamo::test::WriteFile(wav, vocamo::test::WavImage(pcm, 44100, 2));
  ASSERT_EQ(vocamo::test::Run({"oggenc", "-Q", "-o", ogg.string(), wav.string()}).exitCode, 0);
  const std::vector<uint8_t> clean = vocamo::test::ReadFile(ogg);
  const int64_t frames = DecodeThroughTheLayer(clean);
  EXPECT_EQ(frames, 44100);
  std::vector<uint8_t> tagged = clean;
  tagged.push_back('T');
  tagged.push_back('A');
  tagged.push_back('G');
  tagged.resize(clean.size() + 128, ' ');
  EXPECT_EQ(DecodeThroughTheLayer(tagged), frames);
  // The same decoder (FFmpeg's Vorbis decoder gives other float values than libvorbis).
  auto samples = [](const std::vector<uint8_t>& bytes) {
    std::vector<float> all, block(4096);
    HSTREAM h = BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    for (DWORD got; h && (got = BASS_ChannelGetData(h, block.data(), 4096 * 4)) != 0xFFFFFFFFu && got;)
      all.insert(all.end(), block.begin(), block.begin() + got / 4);
    BASS_StreamFree(h);
    return all;
  };
  EXPECT_TRUE(samples(tagged) == samples(clean));
  std::vector<uint8_t> damaged = clean;
  damaged[damaged.size() / 2] ^= 0x5A;
  EXPECT_LE(DecodeThroughTheLayer(damaged), frames);
}

// MPEG frames of one kind with frames of another among them: the stream ends before the first
// frame of another version, rate or channel count, so its length is exact and mpg123 never
// decodes across the change.
TEST_F(CraftedFiles, MpegStreamEndsAtAChangeOfKind) {
  VOCAMO_REQUIRE_TOOLS("lame");
  const std::vector<uint8_t> mpeg2 = Mp3(22050, 2), mpeg1 = Mp3(44100, 2), mono = Mp3(44100, 1);
  auto frameLength = [](const uint8_t* h) {
    const bool v1 = (h[1] >> 3) & 1;
    static const int kbps1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kbps2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rate1[] = {44100, 48000, 32000}, rate2[] = {22050, 24000, 16000};
    int k = (v1 ? kbps1 : kbps2)[h[2] >> 4], r = (v1 ? rate1 : rate2)[(h[2] >> 2) & 3];
    return size_t((v1 ? 144 : 72) * k * 1000 / r + ((h[2] >> 1) & 1));
  };
  auto firstFrames = [&](const std::vector<uint8_t>& file, int count) {
    size_t at = 0;
    for (int i = 0; i < count && at + 4 <= file.size(); ++i) at += frameLength(&file[at]);
    return std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(at));
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> head, odd;
    int headFrames, samplesPerFrame;
  } cases[] = {
      {"MPEG-2 then MPEG-1", firstFrames(mpeg2, 10), firstFrames(mpeg1, 1), 10, 576},
      {"stereo then mono", firstFrames(mpeg1, 8), firstFrames(mono, 1), 8, 1152},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file = c.head;
    file.insert(file.end(), c.odd.begin(), c.odd.end());
    file.insert(file.end(), c.head.begin(), c.head.end());
    EXPECT_EQ(DecodeThroughTheLayer(file), c.headFrames * c.samplesPerFrame) << c.what;
  }
}

// The FFmpeg back end on its own, as it gets an MP3 that mpg123 refused: frames that turn from
// stereo to mono end the stream instead of reaching the resampler set up for two channels.
TEST_F(CraftedFiles, FfmpegEndsAtAChangeOfLayout) {
  VOCAMO_REQUIRE_TOOLS("lame");
  std::vector<uint8_t> file = Mp3(44100, 2), mono = Mp3(44100, 1);
  file.insert(file.end(), mono.begin(), mono.end());
  auto decoder = vocamo::bass::OpenFfmpeg(ByteSource::OpenMemory(file.data(), file.size()));
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->Channels(), 2u);
  std::vector<float> out(4096 * 2);
  uint64_t total = 0;
  for (size_t n; (n = decoder->Read(out.data(), 4096)) > 0;) total += n;
  EXPECT_EQ(total, decoder->Frames());
  EXPECT_GT(total, 0u);
  EXPECT_LT(total, 44100u * 3 / 10 + 2304);  // the stereo part only
  ASSERT_TRUE(decoder->Seek(total / 2));
  uint64_t rest = 0;
  for (size_t n; (n = decoder->Read(out.data(), 4096)) > 0;) rest += n;
  EXPECT_EQ(rest, total - total / 2);
}

}  // namespace
