// Encoders checked by what comes out: files read back by independent tools, process encoders
// by their output. The channel each encoder hangs on is a paused test-ramp capture, so every
// byte an encoder gets comes from BASS_Encode_Write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "vocamo/bass.h"
#include "ramp_device.h"
#include "test_support.h"
#include "vocamo/bytes.h"
#include "wav_image.h"

using namespace vocamo::test;
namespace fs = std::filesystem;

namespace {

// Returning TRUE keeps the capture going. The data can be dropped, as the tests write to the
// encoders themselves.
BOOL Discard(HRECORD, const void*, DWORD, void*) { return TRUE; }

// A paused capture in the given format, only there to carry encoders.
class Anchor {
 public:
  // BASS_RecordStart works on the device selected for the calling thread, so BASS_RecordSetDevice
  // has to come before it. No result is checked here: a failed start leaves handle_ at 0, and a
  // test that depends on it sees the encoder's start fail.
  Anchor(DWORD rate, DWORD chans, bool isFloat) {
    const int device = RampRecordDevice();
    BASS_RecordInit(device);
    BASS_RecordSetDevice(DWORD(device));
    handle_ = BASS_RecordStart(rate, chans, BASS_RECORD_PERIOD(50) | BASS_RECORD_PAUSE | (isFloat ? BASS_SAMPLE_FLOAT : 0),
                               &Discard, nullptr);
  }
  // Stopping the capture ends its channel. Encoders started with BASS_ENCODE_AUTOFREE finish at
  // this point, while others stay usable through their own handles until they are stopped.
  ~Anchor() { BASS_ChannelStop(handle_); }
  HRECORD Handle() const { return handle_; }

 private:
  HRECORD handle_ = 0;
};

// The seed is fixed, so calls with the same amplitude give the same sequence and a shorter result
// is a prefix of a longer one. The default of 12000 keeps clear of the 16-bit limits, so a sample
// can be negated without overflow.
std::vector<int16_t> Noise(size_t samples, int amplitude = 12000) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<int16_t> out(samples);
  for (auto& s : out) s = int16_t(d(random));
  return out;
}

// Speech-like content for the lossy codecs: two tones and some noise.
std::vector<int16_t> Music(DWORD rate, DWORD chans, double seconds) {
  // The three parts add up to at most 8000 + 4000 + 2500 = 14500, well inside 16 bits, so nothing
  // wraps. Channel c gets its own tone of 440 + 110 * c Hz, which makes the channels differ. The
  // result counts samples over all channels, not frames.
  const size_t frames = size_t(rate * seconds);
  std::vector<int16_t> out(frames * chans);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> n(-1, 1);
  for (size_t i = 0; i < frames; ++i)
    for (DWORD c = 0; c < chans; ++c)
      out[i * chans + c] = int16_t(8000 * std::sin(2 * M_PI * (440 + 110 * c) * double(i) / rate) +
                                   4000 * std::sin(2 * M_PI * 3150 * double(i) / rate) + 2500 * n(random));
  return out;
}

// There is no bounds check: the caller first asserts a size that covers at + 4 bytes.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return vocamo::bytes::GetLE32(b.data() + at); }

// The nw=1 output is plain key=value lines without section marks, so callers look for texts such
// as "channels=2". The exit code is not looked at; a failed run shows as a missing entry.
std::string Probe(const fs::path& file, const std::string& entries) {
  auto r = vocamo::test::Run({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", file.string()});
  return r.output;
}

// Copies the raw memory, so samples can be compared with a file or with collected output byte by
// byte.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  return {b, b + n};
}

// The packed wave-format image of BASS_Encode_StartACMFile.
std::vector<uint8_t> Form(uint16_t tag, uint16_t chans, uint32_t rate, uint16_t bits) {
  // The image is 18 bytes with a zero extension size at the end. Bytes per second (offset 8) and
  // block size (offset 12) stay zero, so the tests that start an encoder from it also show that
  // tag, channels, rate and bits are enough.
  std::vector<uint8_t> f(18, 0);
  vocamo::bytes::PutLE16(&f[0], tag);
  vocamo::bytes::PutLE16(&f[2], chans);
  vocamo::bytes::PutLE32(&f[4], rate);
  vocamo::bytes::PutLE16(&f[14], bits);
  return f;
}

}  // namespace

// Checks the file byte by byte: a 44-byte header (12 for RIFF/WAVE, 24 for the fmt chunk, 8 for
// the data chunk's head) and then the 16-bit samples. The float case has to give the same samples,
// because BASS_ENCODE_FP_16BIT turns them back into the integers they came from.
TEST(BassPcmEncoder, WritesThePlainHeaderAndTheSamples) {
  TempDir dir;
  struct Case {
    DWORD chans;
    bool isFloat;
    DWORD flags;
  } cases[] = {{2, false, 0}, {3, false, 0}, {1, true, BASS_ENCODE_FP_16BIT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chans) + (c.isFloat ? " float" : " 16-bit"));
    Anchor anchor(22050, c.chans, c.isFloat);
    ASSERT_NE(anchor.Handle(), 0u);
    // Half a second: for three channels 33075 samples, which are 11025 whole frames, so no partial
    // frame is left when the encoder stops.
    const auto samples = Noise(22050 * c.chans / 2);
    const fs::path file = dir / ("pcm" + std::to_string(c.chans) + ".wav");
    const std::u16string name = file.u16string();
    HENCODE enc = BASS_Encode_Start(anchor.Handle(), name.c_str(), BASS_UNICODE | BASS_ENCODE_PCM | c.flags, nullptr, nullptr);
    ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
    std::vector<float> floats(samples.size());
    // Exact: a 16-bit integer fits a float's mantissa and 32768 is a power of two. The way back to
    // 16 bits can therefore be compared with memcmp.
    for (size_t i = 0; i < samples.size(); ++i) floats[i] = float(samples[i]) / 32768.0f;
    // Odd pieces: a partial frame waits for the next write.
    const uint8_t* data = c.isFloat ? reinterpret_cast<const uint8_t*>(floats.data()) : reinterpret_cast<const uint8_t*>(samples.data());
    const size_t total = samples.size() * (c.isFloat ? 4 : 2);
    // 1001 is no multiple of the 4 or 6 bytes of a frame, and being odd it also splits single
    // samples. The last piece is whatever remains.
    for (size_t at = 0; at < total; at += 1001) ASSERT_TRUE(BASS_Encode_Write(enc, data + at, DWORD(std::min<size_t>(1001, total - at))));
    ASSERT_TRUE(BASS_Encode_Stop(enc));
    const auto bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), 44 + samples.size() * 2);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes, which are the id and the size field itself. Both
    // sizes are right only if the encoder fills them in when it stops, since the length isn't
    // known at the start.
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(Le32(bytes, 40), samples.size() * 2);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 44, samples.data(), samples.size() * 2));
    // The stop gave up the handle, so a later write must fail as an unknown handle and not as an
    // encoder error.
    EXPECT_EQ(BASS_Encode_Write(enc, data, 4), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  }
}

// Starts an encoder from a wave format for each tag and lets ffprobe name the codec it finds in
// the file. The end of the test covers the two refusals: a format that doesn't fit the channel and
// a tag without a codec.
TEST(BassAcmEncoder, WritesEachCodecByItsTag) {
  VOCAMO_REQUIRE_TOOLS("ffprobe");
  TempDir dir;
  struct Case {
    uint16_t tag, bits;
    const char* codec;
    // IMA ADPCM packs its samples into blocks, so the count that ffprobe shows for it need not be
    // the 16000 frames written. The other three store each sample on its own and must show exactly
    // that number.
    bool exact;  // every frame shows in the stream's sample count
  } cases[] = {{1, 16, "pcm_s16le", true}, {6, 8, "pcm_alaw", true}, {7, 8, "pcm_mulaw", true}, {0x11, 4, "adpcm_ima_wav", false}};
  const DWORD rate = 16000, chans = 2, frames = 16000;
  const auto samples = Noise(frames * chans);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    Anchor anchor(rate, chans, false);
    const fs::path file = dir / (std::string(c.codec) + ".wav");
    const std::u16string name = file.u16string();
    const auto form = Form(c.tag, chans, rate, c.bits);
    HENCODE enc = BASS_Encode_StartACMFile(anchor.Handle(), form.data(), BASS_UNICODE | BASS_ENCODE_RF64, name.c_str());
    ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
    // The write and the stop take the channel's handle here instead of the encoder's, which
    // addresses the encoders that hang on the channel.
    ASSERT_TRUE(BASS_Encode_Write(anchor.Handle(), samples.data(), DWORD(samples.size() * 2)));
    ASSERT_TRUE(BASS_Encode_Stop(anchor.Handle()));
    const std::string info = Probe(file, "stream=codec_name,sample_rate,channels,duration_ts");
    EXPECT_NE(info.find(std::string("codec_name=") + c.codec), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=16000"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
    if (c.exact) {
      EXPECT_NE(info.find("duration_ts=16000"), std::string::npos) << info;
    }
  }
  Anchor anchor(rate, chans, false);
  const std::u16string name = (dir / "refused.wav").u16string();
  // The channel runs at 16000 Hz and the form asks for 44100. The encoder doesn't resample, it
  // refuses with BASS_ERROR_FORMAT.
  auto other = Form(1, chans, 44100, 16);
  EXPECT_EQ(BASS_Encode_StartACMFile(anchor.Handle(), other.data(), BASS_UNICODE, name.c_str()), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
  // Here rate and channels fit and only the tag has no encoder, which is told apart as
  // BASS_ERROR_CODEC.
  auto unknown = Form(0x55, chans, rate, 0);
  EXPECT_EQ(BASS_Encode_StartACMFile(anchor.Handle(), unknown.data(), BASS_UNICODE, name.c_str()), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC);
}

TEST(BassAcmEncoder, FloatCaptureIntoSixteenBitAndFloatForms) {
  TempDir dir;
  const DWORD rate = 22050, chans = 2;
  const auto samples = Noise(rate * chans / 2);
  std::vector<float> floats(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) floats[i] = float(samples[i]) / 32768.0f;
  // Tag 1 is integer PCM and tag 3 is float. From the same float channel, the first has to be
  // converted to 16 bits and the second has to arrive unchanged.
  for (uint16_t tag : {1, 3}) {
    SCOPED_TRACE(tag);
    Anchor anchor(rate, chans, true);
    const fs::path file = dir / ("tag" + std::to_string(tag) + ".wav");
    const std::u16string name = file.u16string();
    const auto form = Form(tag, chans, rate, tag == 1 ? 16 : 32);
    // Plain WAV without the RF64 flag: the data chunk ends the file.
    ASSERT_NE(BASS_Encode_StartACMFile(anchor.Handle(), form.data(), BASS_UNICODE, name.c_str()), 0u);
    ASSERT_TRUE(BASS_Encode_Write(anchor.Handle(), floats.data(), DWORD(floats.size() * 4)));
    ASSERT_TRUE(BASS_Encode_Stop(anchor.Handle()));
    const auto bytes = ReadFile(file);
    // The samples are compared from the end of the file, so the test doesn't depend on the
    // header's length, which may differ between the two forms. With 22050 samples the tail is
    // 44100 bytes for tag 1 and 88200 for tag 3.
    const size_t data = tag == 1 ? samples.size() * 2 : floats.size() * 4;
    ASSERT_GT(bytes.size(), data);
    const uint8_t* expected = tag == 1 ? reinterpret_cast<const uint8_t*>(samples.data()) : reinterpret_cast<const uint8_t*>(floats.data());
    EXPECT_EQ(0, std::memcmp(bytes.data() + bytes.size() - data, expected, data));
  }
}

namespace {

// What an encoder's callback delivered. It is handed over as a bare pointer, so it has to outlive
// the encoder. The tests read `bytes` without the mutex, which holds only because they do so after
// BASS_Encode_Stop and expect no callback past that call.
struct Collected {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  std::atomic<int> calls{0};
};

// Runs for each piece of output of the encoder process. The piece is appended to a copy, since the
// buffer belongs to the caller; the lock allows for a call from another thread.
void Collect(HENCODE, DWORD, const void* buffer, DWORD length, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::lock_guard lock(c->mutex);
  c->bytes.insert(c->bytes.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + length);
  ++c->calls;
}

}  // namespace

// `cat` returns its input unchanged, so what the callback collects is exactly what the encoder
// process was sent. That makes the header visible, or its absence with BASS_ENCODE_NOHEAD.
TEST(BassProcessEncoder, CatGetsRawSamplesOrAStreamingHeader) {
  VOCAMO_REQUIRE_TOOLS("cat");
  for (DWORD flags : {BASS_ENCODE_NOHEAD, 0u}) {
    for (bool isFloat : {false, true}) {
      SCOPED_TRACE(std::to_string(flags) + (isFloat ? " float" : " 16-bit"));
      Anchor anchor(44100, 2, isFloat);
      Collected out;
      HENCODE enc = BASS_Encode_Start(anchor.Handle(), u"cat", BASS_UNICODE | flags, &Collect, &out);
      ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
      EXPECT_EQ(BASS_Encode_IsActive(anchor.Handle()), BASS_ACTIVE_PLAYING);
      // 600000 bytes, far more than a pipe holds by default. The write can only get through if the
      // output of `cat` is drained at the same time; otherwise both sides would wait for each
      // other. For the float channel the same bytes are simply 75000 frames of 8 bytes.
      const auto samples = Noise(300000);
      ASSERT_TRUE(BASS_Encode_Write(enc, samples.data(), DWORD(samples.size() * 2)));
      ASSERT_TRUE(BASS_Encode_Stop(enc));
      std::vector<uint8_t> expected;
      if (!(flags & BASS_ENCODE_NOHEAD)) {
        // The float header has a fmt chunk of 18 bytes instead of 16. Its data id therefore stands
        // at 38 instead of 36, and the samples start at 46 instead of 44.
        const uint16_t fmtSize = isFloat ? 18 : 16;
        ASSERT_GE(out.bytes.size(), 28u + fmtSize);
        EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.begin() + 4), "RIFF");
        // A capture has no known length and a pipe can't be rewound to fill it in later, so the
        // RIFF size and the data size both say 0xFFFFFFFF.
        EXPECT_EQ(Le32(out.bytes, 4), 0xFFFFFFFFu);
        EXPECT_EQ(Le32(out.bytes, 16), fmtSize);
        EXPECT_EQ(out.bytes[20], isFloat ? 3 : 1);
        EXPECT_EQ(Le32(out.bytes, 24), 44100u);
        EXPECT_EQ(std::string(out.bytes.begin() + 20 + fmtSize, out.bytes.begin() + 24 + fmtSize), "data");
        EXPECT_EQ(Le32(out.bytes, 24 + fmtSize), 0xFFFFFFFFu);
        // The header's fields were checked one by one above, so it is taken over from the output
        // and the final comparison is about the samples that follow it.
        expected.assign(out.bytes.begin(), out.bytes.begin() + 28 + fmtSize);
      }
      const auto raw = Bytes(samples.data(), samples.size() * 2);
      expected.insert(expected.end(), raw.begin(), raw.end());
      EXPECT_EQ(out.bytes.size(), expected.size());
      EXPECT_TRUE(out.bytes == expected);
    }
  }
}

// A decode stream of known length tells the encoder what is left of it from where it stands;
// the samples that follow are exactly that many.
TEST(BassProcessEncoder, DecodeStreamsAnnounceTheirLength) {
  VOCAMO_REQUIRE_TOOLS("cat", "sox");
  TempDir dir;
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  ASSERT_EQ(vocamo::test::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "src.wav").string(), "synth", "1.3",
                               "sine", "440"}).exitCode, 0);
  // 1.3 seconds at 44100 Hz.
  constexpr QWORD kFrames = 57330;
  const std::u16string src = (dir / "src.wav").u16string();
  for (bool isFloat : {false, true}) {
    for (QWORD skipped : {QWORD{0}, QWORD{1000}}) {
      SCOPED_TRACE(std::string(isFloat ? "float" : "16-bit") + " from frame " + std::to_string(skipped));
      HSTREAM stream = BASS_StreamCreateFile(FALSE, src.c_str(), 0, 0,
                                             BASS_UNICODE | BASS_STREAM_DECODE | (isFloat ? BASS_SAMPLE_FLOAT : 0));
      ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
      const DWORD frameBytes = isFloat ? 8 : 4;
      // The seek has to come before the encoder starts, because the announced length is what
      // remains at that moment.
      ASSERT_TRUE(BASS_ChannelSetPosition(stream, skipped * frameBytes, BASS_POS_BYTE));
      Collected out;
      const HENCODE enc = BASS_Encode_Start(stream, u"cat", BASS_UNICODE, &Collect, &out);
      ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
      std::vector<uint8_t> buffer(40000);
      // Reading the decode stream is what feeds the encoder; the contents of the buffer are not
      // used here. The break also ends the loop on a read that gives nothing or fails, so it can't
      // spin.
      while (BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING) {
        const DWORD got = BASS_ChannelGetData(stream, buffer.data(), DWORD(buffer.size()));
        if (got == 0 || got == 0xFFFFFFFFu) break;
      }
      ASSERT_TRUE(BASS_Encode_Stop(enc));
      BASS_StreamFree(stream);
      // For 16-bit from frame 1000: (57330 - 1000) * 4 = 225320 bytes of data after a 44-byte
      // header, so the RIFF size is 36 + 225320 = 225356. The float header is 46 bytes long.
      const uint32_t header = isFloat ? 46 : 44, data = uint32_t((kFrames - skipped) * frameBytes);
      ASSERT_EQ(out.bytes.size(), header + data);
      EXPECT_EQ(Le32(out.bytes, 4), header - 8 + data);
      EXPECT_EQ(std::string(out.bytes.begin() + header - 8, out.bytes.begin() + header - 4), "data");
      EXPECT_EQ(Le32(out.bytes, header - 4), data);
    }
  }
  BASS_Free();
}

namespace {

// WAV images around one set of 16-bit stereo samples, laid out as other programs write them.
struct Layout {
  const char* name;
  std::vector<uint8_t> image;
  DWORD flags;      // of the decode stream
  QWORD startFrame;  // where the stream stands when the encoder starts
  bool negate;      // a DSP on the stream negates every sample
};

// The size field leaves out the padding, yet an odd body is followed by one zero byte so that the
// next chunk starts at an even offset. The 5-byte LIST body below has size 5 and takes 8 + 5 + 1 =
// 14 bytes.
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> c(id, id + 4);
  vocamo::bytes::AppendLE32(c, uint32_t(body.size()));
  c.insert(c.end(), body.begin(), body.end());
  if (body.size() % 2) c.push_back(0);
  return c;
}

std::vector<uint8_t> Riff(std::initializer_list<std::vector<uint8_t>> chunks) {
  std::vector<uint8_t> image = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) image.insert(image.end(), c.begin(), c.end());
  // Written last, when the length of all chunks is known; the first 8 bytes of the image are not
  // counted.
  vocamo::bytes::PutLE32(&image[4], uint32_t(image.size() - 8));
  return image;
}

// Always stereo at 44100 Hz. A block is 4 bytes for 16-bit and 6 for 24-bit samples. The
// extensible form is 40 bytes long: the tag field only says "extensible", and the actual format
// stands in the subformat at offset 24.
std::vector<uint8_t> Fmt(uint16_t bits, bool extensible) {
  std::vector<uint8_t> f(extensible ? 40 : 16, 0);
  const uint16_t block = uint16_t(2 * bits / 8);
  vocamo::bytes::PutLE16(&f[0], extensible ? 0xFFFE : 1);
  vocamo::bytes::PutLE16(&f[2], 2);
  vocamo::bytes::PutLE32(&f[4], 44100);
  vocamo::bytes::PutLE32(&f[8], 44100u * block);
  vocamo::bytes::PutLE16(&f[12], block);
  vocamo::bytes::PutLE16(&f[14], bits);
  if (extensible) {
    static const uint8_t kPcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // 22 is the size of the extension after this field: valid bits (2), channel mask (4) and
    // subformat (16). Mask 3 stands for front left and front right.
    vocamo::bytes::PutLE16(&f[16], 22);
    vocamo::bytes::PutLE16(&f[18], bits);
    vocamo::bytes::PutLE32(&f[20], 3);
    std::memcpy(&f[24], kPcm, 16);
  }
  return f;
}

// Takes the buffer as 16-bit samples, so it fits only a stream opened without BASS_SAMPLE_FLOAT.
// The layout that sets `negate` has no flags for that reason.
void Negate(HDSP, DWORD, void* buffer, DWORD length, void*) {
  auto* s = static_cast<int16_t*>(buffer);
  for (DWORD i = 0; i < length / 2; ++i) s[i] = int16_t(-s[i]);
}

}  // namespace

// Fed through BASSX_ChannelFeedEncoders, an encoder gets exactly what reads of the stream give,
// whether the samples come from the file as they stand (16-bit PCM, whatever chunks surround
// them) or are decoded (24-bit, float, through a DSP); the calls move the stream as reads do.
TEST(BassProcessEncoder, FedFromAStreamItGetsWhatReadsWouldGive) {
  // Each layout is opened twice: one stream is read to the end to get the expected bytes, the
  // other is fed to `cat` and must produce the same. After that come a file encoder, a file that
  // shrinks while in use, and the calls that must be refused.
  VOCAMO_REQUIRE_TOOLS("cat");
  TempDir dir;
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  // 30001 frames are 120004 bytes, no multiple of the 20480 asked for per call, so the last call
  // has to cope with a short remainder.
  const auto samples = Noise(2 * 30001);
  const auto pcm = Bytes(samples.data(), samples.size() * 2);
  std::vector<uint8_t> wide;  // the same samples as 24-bit
  // A zero byte goes below the two bytes of each sample, lowest first: 0x1234 becomes 00 34 12.
  // That is the value times 256, so decoding to 16 bits can give the original sample back.
  for (int16_t v : samples) wide.insert(wide.end(), {0, uint8_t(v), uint8_t(uint16_t(v) >> 8)});
  std::vector<uint8_t> cut = vocamo::test::WavImage(samples, 44100, 2);
  // 116003 bytes of samples remain, which are 29000 whole frames and 3 bytes of another. Both ways
  // have to stop at the same place.
  cut.resize(cut.size() - 4001);  // the data chunk claims more than the file holds
  const Layout layouts[] = {
      {"plain", vocamo::test::WavImage(samples, 44100, 2), 0, 0, false},
      {"chunks before and after the data",
       Riff({Chunk("fmt ", Fmt(16, false)), Chunk("LIST", {'I', 'N', 'F', 'O', 'x'}), Chunk("data", pcm),
             Chunk("id3 ", {1, 2, 3})}),
       0, 0, false},
      {"extensible", Riff({Chunk("fmt ", Fmt(16, true)), Chunk("data", pcm)}), 0, 0, false},
      {"cut short", cut, 0, 0, false},
      {"from the middle", vocamo::test::WavImage(samples, 44100, 2), 0, 12345, false},
      {"24-bit", Riff({Chunk("fmt ", Fmt(24, false)), Chunk("data", wide)}), 0, 0, false},
      {"float stream", vocamo::test::WavImage(samples, 44100, 2), BASS_SAMPLE_FLOAT, 0, false},
      {"through a DSP", vocamo::test::WavImage(samples, 44100, 2), 0, 0, true},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const fs::path file = dir / "in.wav";
    vocamo::test::WriteFile(file, l.image);
    // Brings a stream into the layout's starting state, so the read one and the fed one begin
    // alike. Positions are in bytes of the stream's own format, hence 8 per frame for float and 4
    // otherwise, whatever the file holds.
    auto open = [&] {
      const HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE | l.flags);
      EXPECT_TRUE(BASS_ChannelSetPosition(h, l.startFrame * (l.flags & BASS_SAMPLE_FLOAT ? 8 : 4), BASS_POS_BYTE));
      if (l.negate) BASS_ChannelSetDSP(h, &Negate, nullptr, 0);
      return h;
    };
    const HSTREAM read = open();
    ASSERT_NE(read, 0u) << BASS_ErrorGetCode();
    std::vector<uint8_t> expected, buffer(20480);
    for (DWORD got; (got = BASS_ChannelGetData(read, buffer.data(), DWORD(buffer.size()))) != 0xFFFFFFFFu;)
      expected.insert(expected.end(), buffer.begin(), buffer.begin() + got);
    BASS_StreamFree(read);
    // Keeps the comparison from passing on empty data. The shortest case, from the middle, still
    // has (30001 - 12345) * 4 = 70624 bytes.
    ASSERT_GT(expected.size(), 40000u);

    const HSTREAM fed = open();
    Collected out;
    const HENCODE enc = BASS_Encode_Start(fed, u"cat", BASS_UNICODE | BASS_ENCODE_NOHEAD, &Collect, &out);
    ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
    // Reads in between hand out their share and feed the encoder too.
    std::vector<uint8_t> handedOut;
    // Counts the bytes taken from the stream by either kind of call; it is also the offset in
    // `expected` at which the next call has to go on.
    size_t fedBytes = 0;
    for (int step = 0;; ++step) {
      // Every fifth step is a plain read of 4000 bytes, the rest feed. For the plain file this
      // gives four feeds up to 81920, a read up to 85920, and then feeds to the end at 120004.
      const bool byRead = step % 5 == 4;
      const DWORD got = byRead ? BASS_ChannelGetData(fed, buffer.data(), 4000) : BASSX_ChannelFeedEncoders(fed, 20480);
      if (got == 0xFFFFFFFFu) {
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
        break;
      }
      // The end is reported as 0xFFFFFFFF with BASS_ERROR_ENDED. A result of 0 would add nothing
      // and keep this loop running forever.
      ASSERT_NE(got, 0u);
      if (byRead) {
        ASSERT_LE(fedBytes + got, expected.size());
        // A feed hands out no samples, so the next read is the proof that it moved the stream by
        // the amount it returned.
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, expected.begin() + std::ptrdiff_t(fedBytes)));
      }
      fedBytes += got;
      EXPECT_EQ(BASS_ChannelGetPosition(fed, BASS_POS_BYTE), l.startFrame * (l.flags & BASS_SAMPLE_FLOAT ? 8 : 4) + fedBytes);
    }
    EXPECT_EQ(fedBytes, expected.size());
    EXPECT_EQ(BASS_ChannelIsActive(fed), BASS_ACTIVE_STOPPED);
    ASSERT_TRUE(BASS_Encode_Stop(enc));
    BASS_StreamFree(fed);
    EXPECT_EQ(out.bytes.size(), expected.size());
    EXPECT_TRUE(out.bytes == expected);
  }

  // A file encoder takes the samples from the file too.
  vocamo::test::WriteFile(dir / "in.wav", vocamo::test::WavImage(samples, 44100, 2));
  HSTREAM h = BASS_StreamCreateFile(FALSE, (dir / "in.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
  // BASS_ENCODE_AUTOFREE ties the encoder to the stream: BASS_StreamFree below completes the file,
  // which is then compared as a whole, header included.
  ASSERT_NE(BASS_Encode_Start(h, (dir / "copy.wav").c_str(), BASS_ENCODE_PCM | BASS_ENCODE_AUTOFREE, nullptr, nullptr), 0u);
  while (BASSX_ChannelFeedEncoders(h, 20480) != 0xFFFFFFFFu) {
  }
  BASS_StreamFree(h);
  EXPECT_TRUE(ReadFile(dir / "copy.wav") == vocamo::test::WavImage(samples, 44100, 2));

  // A file that got shorter after the stream opened fails the process encoder instead of
  // ending its input early.
  h = BASS_StreamCreateFile(FALSE, (dir / "in.wav").c_str(), 0, 0, BASS_STREAM_DECODE);
  const HENCODE cat = BASS_Encode_Start(h, u"cat", BASS_UNICODE | BASS_ENCODE_NOHEAD, nullptr, nullptr);
  ASSERT_NE(cat, 0u);
  ASSERT_EQ(BASSX_ChannelFeedEncoders(h, 40000), 40000u);
  // 40000 bytes are already fed, so 20000 remain in the file where the stream still expects 80004.
  // The feeding loop stops either way, and the difference has to show in the result of
  // BASS_Encode_Stop.
  fs::resize_file(dir / "in.wav", 44 + 60000);
  while (BASSX_ChannelFeedEncoders(h, 20480) != 0xFFFFFFFFu) {
  }
  EXPECT_FALSE(BASS_Encode_Stop(cat));
  BASS_StreamFree(h);

  // Only decode streams can be fed so.
  EXPECT_EQ(BASSX_ChannelFeedEncoders(h, 20480), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  h = BASS_StreamCreateFile(FALSE, (dir / "in.wav").c_str(), 0, 0, 0);
  EXPECT_EQ(BASSX_ChannelFeedEncoders(h, 20480), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  BASS_StreamFree(h);
  BASS_Free();
}

TEST(BassProcessEncoder, EncodersAtOnceSeeTheirOwnEnd) {
  VOCAMO_REQUIRE_TOOLS("cat");
  Anchor anchor(8000, 1, false);
  Collected first, second;
  HENCODE a = BASS_Encode_Start(anchor.Handle(), u"cat", BASS_UNICODE | BASS_ENCODE_NOHEAD, &Collect, &first);
  HENCODE b = BASS_Encode_Start(anchor.Handle(), u"cat", BASS_UNICODE | BASS_ENCODE_NOHEAD, &Collect, &second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  const auto samples = Noise(10000);
  // One write to the channel reaches both encoders.
  ASSERT_TRUE(BASS_Encode_Write(anchor.Handle(), samples.data(), 20000));
  // The second process holds no end of the first one's pipes, so the first sees its input end.
  ASSERT_TRUE(BASS_Encode_Stop(a));
  EXPECT_EQ(first.bytes, Bytes(samples.data(), 20000));
  EXPECT_EQ(BASS_Encode_IsActive(b), BASS_ACTIVE_PLAYING);
  // Only the second encoder gets these 2 bytes, which is why it ends with 20002 while the first
  // had 20000. The stop by the channel's handle then ends what is left on it.
  ASSERT_TRUE(BASS_Encode_Write(b, samples.data(), 2));
  ASSERT_TRUE(BASS_Encode_Stop(anchor.Handle()));
  EXPECT_EQ(second.bytes.size(), 20002u);
}

TEST(BassProcessEncoder, ArgumentsStayWhole) {
  VOCAMO_REQUIRE_TOOLS("tee");
  TempDir dir;
  // Each of these marks means something to a shell. If one took part, the name would fall apart or
  // `touch` would leave a file called "pwned"; as a single argument it is just an odd file name
  // for `tee`.
  const std::string strange = "it's a \"song\" $(touch pwned); rm -rf x `id` & y.raw";
  const std::u16string path = (dir / strange).u16string();
  const std::u16string argv0 = u"tee";
  // The list ends with a null pointer, which is how its length is known.
  const char16_t* argv[] = {argv0.c_str(), path.c_str(), nullptr};
  Anchor anchor(8000, 1, false);
  HENCODE enc = BASSX_Encode_StartArgv(anchor.Handle(), argv, BASS_UNICODE | BASS_ENCODE_NOHEAD, nullptr, nullptr);
  ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
  const auto samples = Noise(8000);
  ASSERT_TRUE(BASS_Encode_Write(enc, samples.data(), DWORD(samples.size() * 2)));
  ASSERT_TRUE(BASS_Encode_Stop(enc));
  EXPECT_EQ(ReadFile(dir / strange), Bytes(samples.data(), samples.size() * 2));
  // The same through the splitter: quotes group, the rest is one argument's text.
  const std::string quoted = "a b $(touch pwned); c.raw";
  const std::u16string cmd = u"tee \"" + (dir / quoted).u16string() + u"\"";
  enc = BASS_Encode_Start(anchor.Handle(), cmd.c_str(), BASS_UNICODE | BASS_ENCODE_NOHEAD, nullptr, nullptr);
  ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
  ASSERT_TRUE(BASS_Encode_Write(enc, samples.data(), 100));
  ASSERT_TRUE(BASS_Encode_Stop(enc));
  EXPECT_EQ(ReadFile(dir / quoted).size(), 100u);
  // Only the two files named on purpose may exist. The working directory is checked too, since a
  // `touch` with a bare name would create its file there.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.Path())) ++entries, (void)e;
  EXPECT_EQ(entries, 2u);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(BassProcessEncoder, SplitterTable) {
  // Blanks and tabs separate arguments outside quotes. Quotes don't: they join the text next to
  // them, so a"b c"d is the one argument "ab cd". An empty pair gives an empty argument, and a
  // quote left open runs to the end of the line.
  struct Case {
    const char16_t* cmd;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"flac -o out.flac -", {u"flac", u"-o", u"out.flac", u"-"}},
      {u"  lame   \"my file.mp3\"\t-", {u"lame", u"my file.mp3", u"-"}},
      {u"a\"b c\"d \"\" e", {u"ab cd", u"", u"e"}},
      {u"x \"unterminated y", {u"x", u"unterminated y"}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    const char16_t* argv[8];
    char16_t storage[128];
    const DWORD n = BASSX_SplitCommandLine(c.cmd, argv, 8, storage, 128);
    ASSERT_EQ(n, c.args.size());
    // Without arrays the call only counts, so a caller can size them first. The count must agree
    // with that of the real split.
    EXPECT_EQ(BASSX_SplitCommandLine(c.cmd, nullptr, 0, nullptr, 0), n);
    for (DWORD i = 0; i < n; ++i) EXPECT_EQ(std::u16string(argv[i]), c.args[i]);
  }
  const char16_t* argv[1];
  char16_t storage[4];
  // "a b" needs 4 characters with both terminators, which the storage has, so it is the single
  // slot in argv that falls short. The call then fails as a whole instead of returning the first
  // argument.
  EXPECT_EQ(BASSX_SplitCommandLine(u"a b", argv, 1, storage, 4), 0xFFFFFFFFu);
}

TEST(BassProcessEncoder, FailuresOfTheProcess) {
  Anchor anchor(44100, 2, false);
  // A program that can't be found fails the start itself, so the caller needn't wait for the first
  // write to learn of it.
  EXPECT_EQ(BASS_Encode_Start(anchor.Handle(), u"vocamo-no-such-encoder -", BASS_UNICODE, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CODEC);

  // An encoder that exits at once: writes fail without SIGPIPE ending this process.
  HENCODE enc = BASS_Encode_Start(anchor.Handle(), u"true", BASS_UNICODE, nullptr, nullptr);
  ASSERT_NE(enc, 0u);
  // 512 KiB, more than a pipe takes by default, so a write can't quietly end up in the buffer of a
  // process that no longer reads.
  const auto samples = Noise(1 << 18);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // When the process ends is up to the system, so writes are repeated until the encoder is seen to
  // have stopped. The limit of 10 seconds turns a failure into a failed check instead of a hang.
  while (BASS_Encode_IsActive(enc) && std::chrono::steady_clock::now() < until) {
    BASS_Encode_Write(enc, samples.data(), DWORD(samples.size() * 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(BASS_Encode_IsActive(enc), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_Encode_IsActive(anchor.Handle()), BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(BASS_Encode_Stop(enc));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENCODER);

  // A non-zero exit status fails the stop.
  enc = BASS_Encode_Start(anchor.Handle(), u"sh -c \"cat >/dev/null; exit 3\"", BASS_UNICODE, nullptr, nullptr);
  ASSERT_NE(enc, 0u);
  ASSERT_TRUE(BASS_Encode_Write(enc, samples.data(), 4000));
  EXPECT_FALSE(BASS_Encode_Stop(enc));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENCODER);

  // The test fault kills the next encoder write.
  enc = BASS_Encode_Start(anchor.Handle(), u"cat", BASS_UNICODE, nullptr, nullptr);
  BASSX_Test_FailNextEncoderWrite();
  EXPECT_FALSE(BASS_Encode_Write(enc, samples.data(), 4000));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENCODER);
  EXPECT_EQ(BASS_Encode_IsActive(enc), BASS_ACTIVE_STOPPED);
  // The first stop reports the failure and still gives up the handle, so the second finds none. A
  // caller has to stop a failed encoder once and no more.
  EXPECT_FALSE(BASS_Encode_Stop(enc));
  EXPECT_FALSE(BASS_Encode_Stop(enc));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST(BassProcessEncoder, PriorityClassReachesTheProcess) {
  Anchor anchor(8000, 1, false);
  struct Case {
    DWORD cls;
    int nice;
  } cases[] = {{IDLE_PRIORITY_CLASS, 19}, {BELOW_NORMAL_PRIORITY_CLASS, 10}, {0, getpriority(PRIO_PROCESS, 0)}};
  for (const Case& c : cases) {
    Collected out;
    // The process reports its own nice value once its input has ended, long after the call.
    HENCODE enc = BASS_Encode_Start(anchor.Handle(), u"sh -c \"cat >/dev/null; cut -d ' ' -f 19 /proc/self/stat\"",
                                    BASS_UNICODE | BASS_ENCODE_NOHEAD, &Collect, &out);
    ASSERT_NE(enc, 0u);
    // The shell is held by `cat` until the stop closes its input, so the change comes first. `cut`
    // is started after that and inherits the value; /proc/self is `cut` itself there, and field 19
    // of its stat line is the nice value.
    EXPECT_TRUE(BASSX_Encode_SetPriorityClass(enc, c.cls));
    ASSERT_TRUE(BASS_Encode_Stop(enc));
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), std::to_string(c.nice) + "\n");
  }
}

TEST(BassFileEncoders, FullDiskLeavesAValidFileOfWhatWasWritten) {
  TempDir dir;
  const auto samples = Noise(44100 * 2);
  for (bool limit : {false, true}) {
    SCOPED_TRACE(limit ? "file size limit" : "fault switch");
    Anchor anchor(44100, 2, false);
    const fs::path file = dir / (limit ? "limit.wav" : "fault.wav");
    const std::u16string name = file.u16string();
    HENCODE enc = BASS_Encode_Start(anchor.Handle(), name.c_str(), BASS_UNICODE | BASS_ENCODE_PCM, nullptr, nullptr);
    ASSERT_NE(enc, 0u);
    // These 40000 bytes are written before anything goes wrong and have to survive in the file.
    ASSERT_TRUE(BASS_Encode_Write(enc, samples.data(), 40000));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    if (limit) {
      // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it leaves the
      // write to fail with an error, as on a full disk.
      signal(SIGXFSZ, SIG_IGN);
      rlimit small = old;
      // The soft limit alone is lowered, so it can be raised again afterwards. The header and two
      // writes make 80044 bytes and fit; a third would reach 120044.
      small.rlim_cur = 100000;
      setrlimit(RLIMIT_FSIZE, &small);
    } else {
      BASSX_Test_FailNextFileWrite();
    }
    BOOL ok = TRUE;
    // Goes on where the first write stopped and ends at the first failure, so whatever the file
    // holds is a prefix of `samples`.
    for (int i = 0; i < 10 && ok; ++i) ok = BASS_Encode_Write(enc, samples.data() + 20000 * (i + 1), 40000);
    EXPECT_FALSE(ok);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENCODER);
    EXPECT_FALSE(BASS_Encode_Stop(enc));
    // The limit applies to the whole process and would otherwise hit later tests as well.
    if (limit) setrlimit(RLIMIT_FSIZE, &old);
    const auto bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 44u + 40000 - 1);
    // The sizes have to match what really is in the file, even after a failed write. The data must
    // also end on a whole 4-byte frame, so a frame that was cut by the failure may not remain.
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ((bytes.size() - 44) % 4, 0u);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 44, samples.data(), bytes.size() - 44));
  }
}

namespace {

using FileStart = HENCODE (*)(DWORD, const void*, DWORD, const void*);

// Encodes `seconds` of music at `rate`/`chans` into `file` with a file encoder's start call;
// returns the number of samples written (0 on failure, with the test failed).
size_t EncodeMusic(FileStart start, const char16_t* options, DWORD rate, DWORD chans, double seconds,
                   const fs::path& file) {
  Anchor anchor(rate, chans, false);
  const std::u16string name = file.u16string();
  HENCODE enc = start(anchor.Handle(), options, BASS_UNICODE, name.c_str());
  // An ASSERT can't be used in a function that returns a value. After a failed start the calls
  // below fail too, and the result of 0 lets the caller stop.
  EXPECT_NE(enc, 0u) << BASS_ErrorGetCode();
  const auto samples = Music(rate, chans, seconds);
  EXPECT_TRUE(BASS_Encode_Write(enc, samples.data(), DWORD(samples.size() * 2)));
  EXPECT_TRUE(BASS_Encode_Stop(enc));
  return enc ? samples.size() : 0;
}

}  // namespace

TEST(BassMp3Encoder, BitRatesAndGaplessLength) {
  VOCAMO_REQUIRE_TOOLS("ffprobe", "mpg123");
  TempDir dir;
  struct Case {
    const char16_t* options;
    DWORD rate, chans;
    const char* bitRate;  // as ffprobe reports a CBR file, or nullptr for VBR
  } cases[] = {{u"-b 128", 44100, 2, "bit_rate=128000"}, {u"-b 64", 22050, 1, "bit_rate=64000"},
               {u"-b 96 -v -V 2", 44100, 2, nullptr}};
  for (const Case& c : cases) {
    const fs::path file = dir / "out.mp3";
    // 57330 frames at 44100 Hz are not a whole number of 1152-sample MP3 frames. The decoded
    // length can only come out exact if the file says how much to cut at both ends.
    const size_t samples = EncodeMusic(&BASS_Encode_MP3_StartFile, c.options, c.rate, c.chans, 1.3, file);
    ASSERT_NE(samples, 0u);
    if (c.bitRate) {
      EXPECT_NE(Probe(file, "stream=bit_rate").find(c.bitRate), std::string::npos) << Probe(file, "stream=bit_rate");
    }
    // The LAME tag frame over the first frame: "Info" for CBR, "Xing" for VBR.
    const auto bytes = ReadFile(file);
    const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 200));
    EXPECT_NE(head.find(c.bitRate ? "Info" : "Xing"), std::string::npos);
    EXPECT_NE(head.find("LAME"), std::string::npos);
    // With -s, mpg123 writes bare 16-bit samples to its output, so its size is the number of
    // samples times 2.
    const auto decoded = vocamo::test::Run({"mpg123", "-q", "-s", file.string()});
    ASSERT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.output.size(), samples * 2);
  }
  Anchor anchor(44100, 2, false);
  const std::u16string name = (dir / "x.mp3").u16string();
  // An option the encoder doesn't know fails the start with BASS_ERROR_ILLPARAM; it is not
  // skipped, although the -b before it is fine.
  EXPECT_EQ(BASS_Encode_MP3_StartFile(anchor.Handle(), u"-b 128 --preset insane", BASS_UNICODE, name.c_str()), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // MP3 takes one or two channels here, so three are refused as a format and not as a bad option.
  Anchor surround(44100, 3, false);
  EXPECT_EQ(BASS_Encode_MP3_StartFile(surround.Handle(), u"-b 128", BASS_UNICODE, name.c_str()), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
}

TEST(BassMp3Encoder, MutagenReadsTheGaplessLength) {
  VOCAMO_REQUIRE_TOOLS(kPython);
  if (vocamo::test::Run({kPython, "-c", "import mutagen"}).exitCode != 0) GTEST_SKIP() << "mutagen is missing";
  TempDir dir;
  const fs::path file = dir / "out.mp3";
  ASSERT_EQ(EncodeMusic(&BASS_Encode_MP3_StartFile, u"-b 160", 44100, 2, 2.0, file), 88200u * 2);
  // A second reader for the gapless data: length times rate gives the frames left after the
  // padding is taken off, which must be the 2 * 44100 that went in.
  const auto r = vocamo::test::Run({kPython, "-c",
                      "import sys, mutagen.mp3\n"
                      "i = mutagen.mp3.MP3(sys.argv[1]).info\n"
                      "print(round(i.length * i.sample_rate))",
                      file.string()});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(r.output, "88200\n");
}

TEST(BassOpusEncoder, BitRatesReadBack) {
  VOCAMO_REQUIRE_TOOLS("opusinfo");
  TempDir dir;
  // Opus has no 44100 Hz mode, so the second case also needs the input resampled; the third goes
  // beyond stereo.
  struct Case {
    const char16_t* options;
    DWORD rate, chans;
    double kbps;
  } cases[] = {{u"--bitrate 64 --cvbr", 48000, 2, 64}, {u"--bitrate 32", 44100, 1, 32}, {u"--bitrate 128 --cvbr", 48000, 4, 128}};
  for (const Case& c : cases) {
    const fs::path file = dir / "out.opus";
    ASSERT_NE(EncodeMusic(&BASS_Encode_OPUS_StartFile, c.options, c.rate, c.chans, 3.0, file), 0u);
    const auto info = vocamo::test::Run({"opusinfo", file.string()});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    const std::string label = "w/o overhead: ";
    const auto at = info.output.find(label);
    ASSERT_NE(at, std::string::npos) << info.output;
    const double kbps = std::stod(info.output.substr(at + label.size()));
    // The rate is an average that follows the content, so 20 percent either way is allowed: for 64
    // that is 51.2 to 76.8 kbit/s.
    EXPECT_NEAR(kbps, c.kbps, c.kbps * 0.2) << info.output;
    EXPECT_NE(info.output.find("Playback length: 0m:03"), std::string::npos) << info.output;
  }
  Anchor anchor(48000, 2, false);
  const std::u16string name = (dir / "x.opus").u16string();
  // Two ways to get BASS_ERROR_ILLPARAM: an option without its value, and an extra flag bit next
  // to valid options.
  EXPECT_EQ(BASS_Encode_OPUS_StartFile(anchor.Handle(), u"--bitrate", BASS_UNICODE, name.c_str()), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  EXPECT_EQ(BASS_Encode_OPUS_StartFile(anchor.Handle(), u"--bitrate 64", BASS_UNICODE | 2u, name.c_str()), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

TEST(BassEncoders, StaleHandlesAndAutoFreeOnChannelStop) {
  TempDir dir;
  EXPECT_FALSE(BASS_Encode_Write(0, "x", 1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_FALSE(BASS_Encode_Stop(12345));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_Encode_IsActive(0), BASS_ACTIVE_STOPPED);
  // Declared outside the block, as both are used again after the anchor is gone.
  HENCODE autoFree, kept;
  const auto samples = Noise(4000);
  const std::u16string a = (dir / "auto.wav").u16string(), k = (dir / "kept.wav").u16string();
  {
    Anchor anchor(8000, 1, false);
    EXPECT_EQ(BASS_Encode_IsActive(anchor.Handle()), BASS_ACTIVE_STOPPED);
    autoFree = BASS_Encode_Start(anchor.Handle(), a.c_str(), BASS_UNICODE | BASS_ENCODE_PCM | BASS_ENCODE_AUTOFREE, nullptr, nullptr);
    kept = BASS_Encode_Start(anchor.Handle(), k.c_str(), BASS_UNICODE | BASS_ENCODE_PCM, nullptr, nullptr);
    ASSERT_TRUE(BASS_Encode_Write(anchor.Handle(), samples.data(), 8000));
  }
  // The channel is gone: the AUTOFREE encoder finished with it, the other one lives on.
  EXPECT_EQ(ReadFile(dir / "auto.wav").size(), 44u + 8000);
  EXPECT_FALSE(BASS_Encode_Write(autoFree, samples.data(), 2));
  // The encoder no longer needs its channel: 8000 bytes from before and 8000 from now end up in
  // one file. Whoever starts an encoder without BASS_ENCODE_AUTOFREE has to stop it.
  EXPECT_TRUE(BASS_Encode_Write(kept, samples.data(), 8000));
  EXPECT_TRUE(BASS_Encode_Stop(kept));
  EXPECT_EQ(ReadFile(dir / "kept.wav").size(), 44u + 16000);
}

namespace {
DWORD NeverRead(HSTREAM, void*, DWORD, void*) { return 0; }
}  // namespace

TEST(BassEncoders, StreamFreeAndLibraryFree) {
  TempDir dir;
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  // The recording library's dual side: a user stream that is never read anchors encoders fed
  // by BASS_Encode_Write.
  HSTREAM side = BASS_StreamCreate(8000, 1, BASS_STREAM_DECODE, &NeverRead, nullptr);
  ASSERT_NE(side, 0u) << BASS_ErrorGetCode();
  const std::u16string a = (dir / "auto.wav").u16string(), k = (dir / "kept.wav").u16string();
  const auto form = Form(1, 1, 8000, 16);
  HENCODE autoFree = BASS_Encode_StartACMFile(side, form.data(), BASS_UNICODE | BASS_ENCODE_RF64 | BASS_ENCODE_AUTOFREE, a.c_str());
  HENCODE kept = BASS_Encode_StartACMFile(side, form.data(), BASS_UNICODE | BASS_ENCODE_RF64, k.c_str());
  ASSERT_NE(autoFree, 0u);
  ASSERT_NE(kept, 0u);
  const auto samples = Noise(4000);
  // Written by encoder handle, so each gets only its own data: 8000 bytes for the one that ends
  // with the stream, and twice 8000 for the one that outlives it.
  ASSERT_TRUE(BASS_Encode_Write(kept, samples.data(), 8000));
  ASSERT_TRUE(BASS_Encode_Write(autoFree, samples.data(), 8000));
  ASSERT_TRUE(BASS_StreamFree(side));
  EXPECT_EQ(BASS_Encode_IsActive(autoFree), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_Encode_IsActive(kept), BASS_ACTIVE_PLAYING);
  ASSERT_TRUE(BASS_Encode_Write(kept, samples.data(), 8000));
  // BASS_Free stops what is left, as BASS_Encode_Stop would.
  ASSERT_TRUE(BASS_Free());
  EXPECT_FALSE(BASS_Encode_Write(kept, samples.data(), 2));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  // Only these last checks need ffprobe, so the rest of the test runs without it. In 16-bit mono,
  // 8000 bytes are 4000 frames and 16000 are 8000; a file that BASS_Free had not completed would
  // not show its length.
  if (HaveTool("ffprobe")) {
    EXPECT_NE(Probe(dir / "auto.wav", "stream=duration_ts").find("duration_ts=4000"), std::string::npos);
    EXPECT_NE(Probe(dir / "kept.wav", "stream=duration_ts").find("duration_ts=8000"), std::string::npos);
  }
}

TEST(BassEncoders, DecodeStreamToWavWithAutoFree) {
  VOCAMO_REQUIRE_TOOLS("sox");
  TempDir dir;
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  ASSERT_EQ(vocamo::test::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "src.wav").string(), "synth", "1.3",
                               "sine", "440", "sine", "300"}).exitCode, 0);
  const std::u16string src = (dir / "src.wav").u16string(), out = (dir / "out.wav").u16string();
  // A float decode stream written back as 16-bit: 16 -> float -> 16 is exact.
  HSTREAM stream = BASS_StreamCreateFile(FALSE, src.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  ASSERT_NE(BASS_Encode_Start(stream, out.c_str(), BASS_UNICODE | BASS_ENCODE_AUTOFREE | BASS_ENCODE_PCM | BASS_ENCODE_FP_16BIT, nullptr, nullptr), 0u);
  std::vector<uint8_t> buffer(51200);
  while (BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING) {
    const DWORD got = BASS_ChannelGetData(stream, buffer.data(), DWORD(buffer.size()));
    if (got == 0 || got == 0xFFFFFFFFu) break;
  }
  // Has to come before the files are read: with BASS_ENCODE_AUTOFREE, this is the call that
  // completes out.wav.
  ASSERT_TRUE(BASS_StreamFree(stream));
  const auto a = ReadFile(dir / "src.wav"), b = ReadFile(dir / "out.wav");
  ASSERT_EQ(b.size(), 44u + 57330u * 4);
  // Compared from the end, because the header that sox writes need not be 44 bytes long.
  EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), a.end() - std::ptrdiff_t(b.size() - 44)));
  BASS_Free();
}
