// Playback through the layer's clocked null device (device 0) and through a real device path,
// the ALSA file device, whose output file shows exactly which frames were played. Assertions
// are about order and completion, never wall-clock positions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "audio_devices.h"
#include "vocamo/bass.h"
#include "test_support.h"
#include "wav_image.h"

namespace {

using namespace std::chrono_literals;
using vocamo::test::TempDir;
using vocamo::test::WaitFor;
namespace fs = std::filesystem;

// Rate of the null device and of most sources here, so a stream at kRate needs no rate conversion.
// With two 16-bit channels a second is 176400 bytes; with float samples it is 352800.
constexpr int kRate = 44100;

// A WAV with no all-zero frame, so that played frames can be told from the device's silence.
fs::path MakeWav(const fs::path& path, int frames, std::vector<int16_t>* samples = nullptr) {
  // Interleaved left and right, so frame i sits at 2 * i and 2 * i + 1.
  std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    // The final `| 1` makes the left sample odd and therefore nonzero. At i = 0 the sine is 0 and
    // the value is 1; a rounded sine of -1 gives 0, which the `| 1` turns into 1.
    s[2 * i] = static_cast<int16_t>((1 + std::lrint(8000 * std::sin(2 * M_PI * 441.0 * i / kRate))) | 1);
    // The right sample runs from 100 to 2099 and starts over, so it is nonzero as well.
    s[2 * i + 1] = static_cast<int16_t>((i % 2000) + 100);
  }
  vocamo::test::WriteFile(path, vocamo::test::WavImage(s, kRate, 2));
  if (samples) *samples = s;
  return path;
}

// Shared between the test thread and the thread that runs the sync callback, hence the atomics.
// `main` is taken from the thread that constructs the log, so the log must be built on the test's
// own thread. `pause` is a plain bool and has to be set before the sync is registered. The
// callback keeps a bare pointer to the log, which must outlive the sync.
struct SyncLog {
  std::atomic<int> calls{0};
  std::atomic<bool> onMainThread{false};
  std::thread::id main = std::this_thread::get_id();
  std::atomic<QWORD> positionAtFire{0};
  bool pause = false;
};

// The counter is raised last. A test that waits for `calls` to become positive therefore finds the
// position and the thread flag already stored, and the pause already requested. Counting first
// would let the test read a position of 0.
void CALLBACK_Sync(HSYNC, DWORD channel, DWORD, void* user) {
  auto* log = static_cast<SyncLog*>(user);
  log->positionAtFire = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
  if (std::this_thread::get_id() == log->main) log->onMainThread = true;
  if (log->pause) BASS_ChannelPause(channel);
  ++log->calls;
}

class BassPlayback : public ::testing::Test {
 protected:
  TempDir dir_;
};

// One stream is taken through every state change in turn: unplayed, playing, paused by its own
// sync, resumed, ended, restarted, stopped and moved while stopped. Later checks rely on earlier
// ones, since the sync at one second has to be used up before the restart.
TEST_F(BassPlayback, NullDeviceSyncPauseResumeStop) {
  ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
  // 66150 frames make 1.5 seconds, which leaves half a second to play after the pause at one
  // second. The path returned by MakeWav is a temporary that lives until the end of this
  // statement, long enough for the call.
  HSTREAM h = BASS_StreamCreateFile(FALSE, MakeWav(dir_ / "a.wav", kRate * 3 / 2).c_str(), 0, 0, BASS_SAMPLE_FLOAT);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);

  const QWORD second = BASS_ChannelSeconds2Bytes(h, 1.0);
  // Float stereo takes 8 bytes a frame, so one second is 44100 * 8 = 352800 bytes although the
  // file holds 16-bit samples. Positions count the stream's output format, not the file's.
  ASSERT_EQ(second, 44100u * 8);
  SyncLog log;
  log.pause = true;
  HSYNC sync = BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_ONETIME, second, CALLBACK_Sync, &log);
  ASSERT_NE(sync, 0u);
  SyncLog never;
  // Two syncs share the log `never`. This one, at half a second, would be passed during playback
  // if its removal did not work; the next lies at ten seconds, past the end of the 1.5 second
  // stream.
  HSYNC removed = BASS_ChannelSetSync(h, BASS_SYNC_POS, second / 2, CALLBACK_Sync, &never);
  HSYNC beyond = BASS_ChannelSetSync(h, BASS_SYNC_POS, second * 10, CALLBACK_Sync, &never);
  ASSERT_TRUE(removed && beyond);
  EXPECT_TRUE(BASS_ChannelRemoveSync(h, removed));
  EXPECT_FALSE(BASS_ChannelRemoveSync(h, removed));

  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  // Read after the start and before the wait, so it gives a lower bound for the position the
  // callback records.
  QWORD before = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
  ASSERT_TRUE(WaitFor([&] { return log.calls.load() > 0; }));
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PAUSED; }));
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_FALSE(log.onMainThread.load());
  // A sync may be reported late, because the callback reads the position for itself, but it must
  // not be reported before its position has been reached.
  EXPECT_GE(log.positionAtFire.load(), second);
  EXPECT_LE(before, log.positionAtFire.load());
  // Paused: what was mixed is heard, then the position stands still.
  ASSERT_TRUE(vocamo::test::WaitForSettled([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE); }, 50ms));
  QWORD paused = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), paused);
  EXPECT_GE(paused, second);
  EXPECT_FALSE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  EXPECT_FALSE(BASS_ChannelRemoveSync(h, sync)) << "a one-time sync is gone once it fired";

  // FALSE continues from the paused position. The one-time sync is gone by then, so the remaining
  // half second plays out without a second pause.
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), BASS_ChannelGetLength(h, BASS_POS_BYTE));
  EXPECT_EQ(log.calls.load(), 1);
  // Checked after the stream has run to its end, when the position of the removed sync has been
  // passed and the one beyond the length has had its chance to fire wrongly.
  EXPECT_EQ(never.calls.load(), 0);

  // Restart, then stop: the position stays where it was heard.
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  // A quarter of a second, 88200 bytes, must be heard before the stop. That shows the restart
  // moved on from the beginning and leaves the stop well short of one second.
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > second / 4; }));
  ASSERT_TRUE(BASS_ChannelStop(h));
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  QWORD stopped = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
  EXPECT_LT(stopped, second);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), stopped);
  EXPECT_FALSE(BASS_ChannelPause(h));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
  // A stopped stream can still be moved, and since nothing is playing the position reads back
  // exactly.
  ASSERT_TRUE(BASS_ChannelSetPosition(h, second, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), second);

  EXPECT_TRUE(BASS_StreamFree(h));
  EXPECT_TRUE(BASS_Free());
}

// The positions lie far enough apart that a loaded machine, which may stall this thread for a
// good part of a second, still seeks before the skipped sync is reached.
TEST_F(BassPlayback, SeekWhilePlayingSkipsTheSyncsInBetween) {
  ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
  HSTREAM h = BASS_StreamCreateFile(FALSE, MakeWav(dir_ / "a.wav", kRate * 3).c_str(), 0, 0, 0);
  ASSERT_NE(h, 0u);
  const QWORD second = BASS_ChannelSeconds2Bytes(h, 1.0);
  // In 16-bit stereo a second is 176400 bytes. The skipped sync is at 264600 (1.5 s), the seek
  // goes to 352800 (2 s) and the later sync waits at 388080 (2.2 s), inside the 3 second file.
  const QWORD skippedAt = second + second / 2, target = 2 * second, afterAt = target + second / 5;
  SyncLog skipped, after;
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS, skippedAt, CALLBACK_Sync, &skipped), 0u);
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_ONETIME, afterAt, CALLBACK_Sync, &after), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  // The seek has to happen during real playback, so a tenth of a second is heard first.
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > second / 10; }));
  ASSERT_TRUE(BASS_ChannelSetPosition(h, target, BASS_POS_BYTE));
  QWORD now = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
  EXPECT_GE(now, target);
  // The stream goes on playing between the two calls, so the position may have moved past the
  // target. Half a second of room still tells it from a position that was left unchanged or went
  // elsewhere.
  EXPECT_LT(now, target + second / 2);
  ASSERT_TRUE(WaitFor([&] { return after.calls.load() > 0; }));
  EXPECT_GE(after.positionAtFire.load(), afterAt);
  EXPECT_EQ(skipped.calls.load(), 0);
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
  EXPECT_EQ(after.calls.load(), 1);
  EXPECT_EQ(skipped.calls.load(), 0);
  // Moving an ended stream does not start it; a restart plays from the beginning,
  // where the skipped sync is ahead again.
  ASSERT_TRUE(BASS_ChannelSetPosition(h, second, BASS_POS_BYTE));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), second);
  ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
  // The skipped sync was set without ONETIME and did not fire, so it is still in place. Played
  // from the beginning, the stream reaches it after 1.5 seconds.
  ASSERT_TRUE(WaitFor([&] { return skipped.calls.load() > 0; }));
  EXPECT_TRUE(BASS_Free());
  EXPECT_EQ(skipped.calls.load(), 1);
}

TEST_F(BassPlayback, SpectrumAndAvailableWhilePlaying) {
  ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
  // A full-scale-ish sine at the centre of bin 100 (100 * 44100 / 4096 Hz).
  const int frames = kRate * 2;
  std::vector<float> s(static_cast<size_t>(frames));
  // Each window of 4096 samples holds exactly 100 periods, so the tone falls on bin 100 wherever
  // the window starts. The frequency is about 1076.7 Hz.
  for (int i = 0; i < frames; ++i) s[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 100.0 * i / 4096));
  std::vector<int16_t> pcm(frames);
  for (int i = 0; i < frames; ++i) pcm[i] = static_cast<int16_t>(std::lrint(s[i] * 32767));
  const auto v = vocamo::test::WavImage(pcm, kRate, 1);
  HSTREAM h = BASS_StreamCreateFile(TRUE, v.data(), 0, v.size(), 0);
  ASSERT_NE(h, 0u);
  float fft[2048];
  // A 4096-point transform yields 2048 floats, 8192 bytes. Asking before playback is no error and
  // gives a zero spectrum, whereas asking for samples just below fails with NOTAVAIL.
  ASSERT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT4096), 2048u * 4);
  EXPECT_EQ(fft[100], 0.0f) << "nothing heard yet";
  uint8_t sample[8];
  EXPECT_EQ(BASS_ChannelGetData(h, sample, 8), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  // Mono 16-bit takes 2 bytes a frame, so 16384 bytes are 8192 frames, two full transform windows.
  // With less heard, the window could still contain silence and the peak would be too low.
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 2 * 8192; }));
  EXPECT_GT(BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE), 0u);
  ASSERT_EQ(BASS_ChannelGetData(h, fft, BASS_DATA_FFT4096), 2048u * 4);
  // The bins are scaled to amplitude, so the 0.5 sine reads 0.5. A Hann window gives each
  // neighbouring bin half the peak, hence 0.25 in bin 101, and next to nothing as far away as bin
  // 300.
  EXPECT_NEAR(fft[100], 0.5, 0.01);
  EXPECT_NEAR(fft[101], 0.25, 0.01);
  EXPECT_LT(fft[300], 0.01);
  BASS_Free();
  EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED) << "BASS_Free freed the stream";
}

// OUT.raw of the ALSA file device: float stereo frames as SDL handed them.
std::vector<float> PlayedFrames(const fs::path& out) {
  auto bytes = vocamo::test::ReadFile(out);
  std::vector<float> all(bytes.size() / 4), played;
  std::memcpy(all.data(), bytes.data(), all.size() * 4);
  for (size_t i = 0; i + 1 < all.size(); i += 2)
    if (all[i] != 0.0f || all[i + 1] != 0.0f) played.insert(played.end(), {all[i], all[i + 1]});
  return played;
}

// Sources of 1, 2 and 4 channels: the device gets stereo (mono on both sides; more channels
// folded, even ones left, odd ones right, scaled by 2 / C), exactly the frames of the stream.
class BassAlsaPlayback : public BassPlayback, public ::testing::WithParamInterface<int> {};

TEST_P(BassAlsaPlayback, DeviceGetsExactlyTheFramesPlayed) {
  const int chans = GetParam();
  vocamo::test::AlsaFileDevice device(dir_.Path(), dir_ / "IN.raw", dir_ / "OUT.raw");
  // The device is given an input file too, so one with 4096 zero bytes is in place before
  // BASS_Init opens the device.
  vocamo::test::WriteFile(dir_ / "IN.raw", std::vector<uint8_t>(4096));
  device.UseForSdl();
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  const int frames = kRate;
  // Positive samples everywhere, so that no played frame looks like the device's silence.
  std::vector<int16_t> source(static_cast<size_t>(frames) * chans);
  // Values stay between 100 and 8100. Each channel has its own frequency, (c + 1) * 0.01 radians a
  // frame, so swapped or wrongly folded channels change the output.
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < chans; ++c)
      source[static_cast<size_t>(i) * chans + c] = static_cast<int16_t>(4100 + std::lrint(4000 * std::sin((c + 1) * 0.01 * i)));
  vocamo::test::WriteFile(dir_ / "a.wav", vocamo::test::WavImage(source, kRate, static_cast<uint32_t>(chans)));
  HSTREAM h = BASS_StreamCreateFile(FALSE, (dir_ / "a.wav").c_str(), 0, 0, 0);
  ASSERT_NE(h, 0u);
  SyncLog log;
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_ONETIME, BASS_ChannelSeconds2Bytes(h, 0.5), CALLBACK_Sync, &log), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), BASS_ChannelGetLength(h, BASS_POS_BYTE));
  // The end of the stream may be seen before the sync callback has finished, so the callback gets
  // up to two more seconds.
  ASSERT_TRUE(WaitFor([&] { return log.calls.load() > 0; }, 2s));
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_FALSE(log.onMainThread.load());
  // The device is closed before OUT.raw is read, so that the file is complete.
  ASSERT_TRUE(BASS_Free());

  std::vector<float> expected;
  for (int i = 0; i < frames; ++i) {
    const int16_t* f = source.data() + static_cast<size_t>(i) * chans;
    if (chans == 1) {
      expected.insert(expected.end(), {f[0] / 32768.0f, f[0] / 32768.0f});
    } else if (chans == 2) {
      expected.insert(expected.end(), {f[0] / 32768.0f, f[1] / 32768.0f});
    } else {
      float l = 0, r = 0;
      for (int c = 0; c < chans; ++c) (c % 2 ? r : l) += f[c] / 32768.0f;
      // With four channels the scale is 2 / 4. In frame 0 every channel is 4100, so the left side
      // is (4100 + 4100) / 32768 * 0.5 = 4100 / 32768, as loud as one channel alone.
      expected.insert(expected.end(), {l * (2.0f / chans), r * (2.0f / chans)});
    }
  }
  auto played = PlayedFrames(dir_ / "OUT.raw");
  ASSERT_EQ(played.size(), expected.size());
  // The floats must match bit for bit, so nothing on the way may resample, dither or change the
  // volume. The sizes are compared first, which tells lost or repeated frames from altered ones.
  EXPECT_TRUE(played == expected);
}

INSTANTIATE_TEST_SUITE_P(Channels, BassAlsaPlayback, ::testing::Values(1, 2, 4));

// The device frames a stream takes: its rate against the output's, and ATTRIB_FREQ = 2 x rate
// plays two source frames per device frame.
struct RateCase {
  const char* name;
  int streamRate;
  float attribute;  // 0: the stream's own rate
  // Output rate divided by the effective source rate: 44100 / 88200 = 0.5 at double frequency,
  // 44100 / 24000 = 1.8375 for a 48000 stream played at 24000.
  double deviceFramesPerSourceFrame;
};

class BassResampledPlayback : public BassPlayback, public ::testing::WithParamInterface<RateCase> {};

TEST_P(BassResampledPlayback, DeviceFramesFollowTheRate) {
  const RateCase& c = GetParam();
  vocamo::test::AlsaFileDevice device(dir_.Path(), dir_ / "IN.raw", dir_ / "OUT.raw");
  vocamo::test::WriteFile(dir_ / "IN.raw", std::vector<uint8_t>(4096));
  device.UseForSdl();
  ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  // One second of source, so `frames` equals the stream's rate in number.
  const int frames = c.streamRate;
  std::vector<int16_t> source(static_cast<size_t>(frames) * 2);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int16_t>(6000 + std::lrint(3000 * std::sin(0.003 * static_cast<double>(i))));
  vocamo::test::WriteFile(dir_ / "a.wav", vocamo::test::WavImage(source, static_cast<uint32_t>(c.streamRate), 2));
  HSTREAM h = BASS_StreamCreateFile(FALSE, (dir_ / "a.wav").c_str(), 0, 0, BASS_SAMPLE_FLOAT);
  ASSERT_NE(h, 0u);
  ChannelInfo info;
  ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
  EXPECT_EQ(info.freq, static_cast<DWORD>(c.streamRate));
  ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, c.attribute));
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
  // The position counts source frames whatever the playing rate, so it ends at the length even
  // when the device received half as many or nearly twice as many frames.
  EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), BASS_ChannelGetLength(h, BASS_POS_BYTE));
  ASSERT_TRUE(BASS_Free());
  auto played = PlayedFrames(dir_ / "OUT.raw");
  // Half a percent of the source frames is allowed for the resampler's start and end. For 48000 on
  // 44100 that means 44100 device frames, give or take 240.
  EXPECT_NEAR(static_cast<double>(played.size() / 2), frames * c.deviceFramesPerSourceFrame, frames * 0.005);
}

const RateCase kRates[] = {
    {"double_frequency", kRate, 2.0f * kRate, 0.5},
    {"rate_48000_on_44100", 48000, 0, 44100.0 / 48000},
    {"half_of_48000", 48000, 24000, 44100.0 / 24000},
};

INSTANTIATE_TEST_SUITE_P(Rates, BassResampledPlayback, ::testing::ValuesIn(kRates), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
