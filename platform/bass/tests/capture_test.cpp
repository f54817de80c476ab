// Captures end to end: the test ramp device, the ALSA file device and a private PulseAudio
// daemon's pipe source. Order and completion are asserted, never wall-clock times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "audio_devices.h"
#include "vocamo/bass.h"
#include "ramp_device.h"
#include "test_support.h"
#include "vocamo/bytes.h"

using namespace vocamo::test;
namespace fs = std::filesystem;

namespace {

// Everything a RECORDPROC saw.
struct Taken {
  // Guards buffers and delivered while the recording runs. The tests also read both without it,
  // but only once a stop has returned or the channel has ended.
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> buffers;
  // Raised only after the buffer is stored, so a test that reads n here can join n buffers. Being
  // atomic, it can be polled without the mutex.
  std::atomic<int> calls{0};
  // The count is 1 at the first call, so -1 matches no call and the capture goes on until it is
  // stopped.
  int stopAfter = -1;           // return FALSE on this call (1-based)
  std::atomic<bool> over{false};  // set once BASS_ChannelStop has returned
  std::atomic<bool> lateCall{false};
  fs::path encoded;               // file whose size the proc checks against what it got
  std::atomic<bool> encoderBehind{false};
  size_t delivered = 0;

  // Joins the first `buffers` deliveries under the lock. The parameter hides the member of that
  // name, hence `this->`. A count read from `calls` beforehand fixes the extent, so a buffer
  // arriving in between does not change the result.
  std::vector<uint8_t> Joined(size_t buffers) {
    std::lock_guard lock(mutex);
    std::vector<uint8_t> all;
    for (size_t i = 0; i < buffers && i < this->buffers.size(); ++i)
      all.insert(all.end(), this->buffers[i].begin(), this->buffers[i].end());
    return all;
  }
};

BOOL Take(HRECORD, const void* buffer, DWORD length, void* user) {
  auto* t = static_cast<Taken*>(user);
  // Looked at before the lock is taken, so a call that begins after the stop returned is marked
  // even if it then waits for the mutex.
  if (t->over) t->lateCall = true;
  std::lock_guard lock(t->mutex);
  t->buffers.emplace_back(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + length);
  t->delivered += length;
  if (!t->encoded.empty()) {
    // The encoder has had this buffer before the RECORDPROC, and the file's header already
    // counts it (a capture's file stays readable if the program dies).
    const auto file = ReadFile(t->encoded);
    const auto le32 = [&](size_t at) { return vocamo::bytes::GetLE32(file.data() + at); };
    // The size comparison comes first, so the header fields are read only from a file of at least
    // 44 bytes. After one buffer of 1600 bytes the file has 1644, offset 40 holds 1600 (the data
    // size) and offset 4 holds 1636 (the RIFF size, which leaves out the first 8 bytes).
    if (file.size() != 44 + t->delivered || le32(40) != t->delivered || le32(4) != file.size() - 8) t->encoderBehind = true;
  }
  const int n = ++t->calls;
  return t->stopAfter == n ? FALSE : TRUE;
}

// Works in place on 16-bit samples only; `length` is in bytes. Multiplying as unsigned lets the
// ramp wrap instead of overflowing a signed type: 16384 becomes 32768, stored as -32768.
void Double(HDSP, DWORD, void* buffer, DWORD length, void*) {
  auto* s = static_cast<int16_t*>(buffer);
  for (DWORD i = 0; i < length / 2; ++i) s[i] = int16_t(uint16_t(s[i]) * 2u);
}

int RampDevice() {
  // The static initialiser looks the device up and checks its name once per process; later calls
  // return the same index.
  static const int device = [] {
    const int n = RampRecordDevice();
    RecordDeviceInfo info;
    BASS_RecordGetDeviceInfo(DWORD(n), &info);
    EXPECT_STREQ(info.name, "Test ramp");
    return n;
  }();
  return device;
}

}  // namespace

TEST(BassCapture, RampPeriodsPassDspThenEncoderThenRecordProc) {
  TempDir dir;
  // ALREADY is accepted too, since an earlier test that broke off at an assertion may have left
  // the device initialised.
  ASSERT_TRUE(BASS_RecordInit(RampDevice()) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  Taken taken;
  taken.encoded = dir / "take.wav";
  // 8000 frames a second for 50 ms are 400 frames; with two channels of two bytes that makes 1600
  // bytes.
  const DWORD rate = 8000, chans = 2, periodMs = 50, periodBytes = rate * periodMs / 1000 * chans * 2;
  // Started paused so that the DSP and the encoder are in place before the first sample. Otherwise
  // early periods could arrive undoubled or be missing from the file.
  HRECORD rec = BASS_RecordStart(rate, chans, BASS_RECORD_PERIOD(periodMs) | BASS_RECORD_PAUSE, &Take, &taken);
  ASSERT_NE(rec, 0u) << BASS_ErrorGetCode();
  ChannelInfo info;
  ASSERT_TRUE(BASS_ChannelGetInfo(rec, &info));
  EXPECT_EQ(info.freq, rate);
  EXPECT_EQ(info.chans, chans);
  // Neither the period in the upper half of the flags nor the pause flag is reported back.
  EXPECT_EQ(info.flags, 0u);
  ASSERT_NE(BASS_ChannelSetDSP(rec, &Double, nullptr, 0), 0u);
  const std::u16string name = taken.encoded.u16string();
  ASSERT_NE(BASS_Encode_Start(rec, name.c_str(), BASS_UNICODE | BASS_ENCODE_PCM | BASS_ENCODE_AUTOFREE, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ChannelGetData(rec, nullptr, BASS_DATA_AVAILABLE), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(rec, FALSE));
  ASSERT_TRUE(WaitFor([&] { return taken.calls >= 6; }));
  ASSERT_TRUE(BASS_ChannelStop(rec));
  taken.over = true;
  const int calls = taken.calls;
  // More than two periods long, so a delivery still going on after the stop would show in the
  // count.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(taken.calls, calls);
  EXPECT_FALSE(taken.lateCall);
  EXPECT_FALSE(taken.encoderBehind);
  EXPECT_EQ(BASS_ChannelIsActive(rec), BASS_ACTIVE_STOPPED);
  EXPECT_FALSE(BASS_ChannelStop(rec));

  // Each buffer a whole period; the ramp doubled by the DSP, without a gap.
  std::vector<uint8_t> all = taken.Joined(size_t(calls));
  // A stop, unlike a pause, hands on no shorter rest: even the last buffer must be a full period.
  for (const auto& b : taken.buffers) EXPECT_EQ(b.size(), periodBytes);
  for (size_t k = 0; k < all.size() / 2; ++k) {
    int16_t v;
    std::memcpy(&v, all.data() + 2 * k, 2);
    // k counts samples across both channels, so the left sample of frame 3 is k = 6 and must read
    // 12. The cast wraps the expected value just as the DSP does.
    ASSERT_EQ(v, int16_t(uint16_t(k) * 2u)) << "sample " << k;
  }
  // The encoder got exactly the buffers the RECORDPROC got, and its file is complete.
  const auto file = ReadFile(taken.encoded);
  // The stop has to have finished the encoder by now: the file is 44 header bytes and then every
  // delivered byte.
  ASSERT_EQ(file.size(), 44 + all.size());
  EXPECT_EQ(0, std::memcmp(file.data() + 44, all.data(), all.size()));
  EXPECT_TRUE(BASS_RecordFree());
}

TEST(BassCapture, PauseHandsOnTheRestAndResumeStartsAfresh) {
  ASSERT_TRUE(BASS_RecordInit(RampDevice()) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  Taken taken;
  // Periods of 50 ms over the ramp's 10 ms blocks: a pause mostly falls inside a period.
  const DWORD periodBytes = 400 * 2;
  HRECORD rec = BASS_RecordStart(8000, 1, BASS_RECORD_PERIOD(50) | BASS_RECORD_PAUSE, &Take, &taken);
  ASSERT_NE(rec, 0u);
  EXPECT_EQ(BASS_ChannelIsActive(rec), BASS_ACTIVE_PAUSED);
  EXPECT_FALSE(BASS_ChannelPause(rec));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  EXPECT_EQ(BASS_ChannelGetPosition(rec, BASS_POS_BYTE), 0u);
  const auto sample = [](const std::vector<uint8_t>& all, size_t k) {
    int16_t v;
    std::memcpy(&v, all.data() + 2 * k, 2);
    return v;
  };
  std::vector<uint8_t> before;
  // The sleeps of 10, 20 and 30 ms move the pause to different places within the 50 ms period.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(BASS_ChannelPlay(rec, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(rec), BASS_ACTIVE_PLAYING);
    const int callsBefore = taken.calls;
    // Two further calls ensure at least one full period in this stretch ahead of the buffer the
    // pause may cut short.
    ASSERT_TRUE(WaitFor([&] { return taken.calls >= callsBefore + 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + 10 * round));
    ASSERT_TRUE(BASS_ChannelPause(rec));
    // The rest has been handed on when the pause returns: nothing comes after it.
    const int callsPaused = taken.calls;
    const QWORD paused = BASS_ChannelGetPosition(rec, BASS_POS_BYTE);
    EXPECT_FALSE(BASS_ChannelPause(rec));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_EQ(BASS_ChannelIsActive(rec), BASS_ACTIVE_PAUSED);
    // Longer than a period, so a capture that had not really paused would call again. It also sets
    // the gap on the ramp that the next round measures.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(taken.calls, callsPaused);
    EXPECT_EQ(BASS_ChannelGetPosition(rec, BASS_POS_BYTE), paused);
    const auto all = taken.Joined(size_t(callsPaused));
    // The position counts bytes handed to the RECORDPROC over all rounds; neither pause nor resume
    // sets it back.
    EXPECT_EQ(paused, all.size());
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(rec, paused), double(paused) / 16000);
    {
      std::lock_guard lock(taken.mutex);
      // The bound leaves out the last buffer, which may hold only the rest of a period and is
      // checked on its own below.
      for (size_t i = size_t(callsBefore); i + 1 < size_t(callsPaused); ++i) EXPECT_EQ(taken.buffers[i].size(), periodBytes);
      EXPECT_GT(taken.buffers[size_t(callsPaused) - 1].size(), 0u);
      EXPECT_LE(taken.buffers[size_t(callsPaused) - 1].size(), periodBytes);
    }
    // Within a stretch the ramp runs on without a gap; a resume starts later on the ramp, as
    // the device ran on while paused.
    const size_t first = before.size() / 2;
    // Begins one past the seam, because the step from first - 1 to first crosses the pause.
    // Casting the difference to 16 bits keeps it 1 where the ramp wraps from 32767 to -32768.
    for (size_t k = first + 1; k < all.size() / 2; ++k) {
      ASSERT_EQ(int16_t(sample(all, k) - sample(all, k - 1)), 1) << k;
    }
    if (first > 0) {
      // At 8 samples a millisecond the 80 ms pause skips about 640 samples. Asking for more than
      // 400 leaves room for the device's 10 ms blocks.
      EXPECT_GT(int16_t(sample(all, first) - sample(all, first - 1)), 8 * 50);
    }
    before = all;
  }
  ASSERT_TRUE(BASS_ChannelStop(rec));
  EXPECT_TRUE(BASS_RecordFree());
  // The first free left no device initialised, so a second one has nothing to free.
  EXPECT_FALSE(BASS_RecordFree());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST(BassCapture, FalseFromTheRecordProcEndsIt) {
  ASSERT_TRUE(BASS_RecordInit(RampDevice()) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  Taken taken;
  taken.stopAfter = 3;
  HRECORD rec = BASS_RecordStart(8000, 2, BASS_RECORD_PERIOD(10) | BASS_SAMPLE_FLOAT, &Take, &taken);
  ASSERT_NE(rec, 0u);
  // No stop is called here: the FALSE returned by the third call must be enough to make the
  // channel inactive.
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(rec) == BASS_ACTIVE_STOPPED; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(taken.calls, 3);
  // The error is NOPLAY and not HANDLE: a capture ended by its RECORDPROC keeps its handle, and
  // the BASS_ChannelStop further down still succeeds on it.
  EXPECT_FALSE(BASS_ChannelPause(rec));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
  // Float ramp: value k / 32768.
  const auto all = taken.Joined(3);
  // Three periods of 80 frames, two channels, four bytes a sample: 1920 bytes.
  ASSERT_EQ(all.size(), 3u * 80 * 2 * 4);
  for (size_t k = 0; k < all.size() / 4; ++k) {
    float v;
    std::memcpy(&v, all.data() + 4 * k, 4);
    // Exact equality is right here, as a float holds every 16-bit value divided by a power of two
    // without rounding.
    ASSERT_EQ(v, float(int16_t(k)) / 32768.0f);
  }
  EXPECT_TRUE(BASS_ChannelStop(rec));
  EXPECT_TRUE(BASS_RecordFree());
}

namespace {
// Stops its own channel on the second call, so the stop must not wait for the callback it was
// called from. It still returns TRUE, which leaves the stop as the only reason for the capture to
// end.
BOOL StopSelf(HRECORD handle, const void*, DWORD, void* user) {
  auto* calls = static_cast<std::atomic<int>*>(user);
  if (++*calls == 2) BASS_ChannelStop(handle);
  return TRUE;
}
}  // namespace

TEST(BassCapture, StopFromItsOwnRecordProc) {
  ASSERT_TRUE(BASS_RecordInit(RampDevice()) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  std::atomic<int> calls{0};
  HRECORD rec = BASS_RecordStart(8000, 1, BASS_RECORD_PERIOD(10), &StopSelf, &calls);
  ASSERT_NE(rec, 0u);
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(rec) == BASS_ACTIVE_STOPPED && calls >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls, 2);
  // Here the handle is gone, as the stop inside the callback has already released it; compare the
  // FALSE return, which leaves it valid.
  EXPECT_FALSE(BASS_ChannelStop(rec));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_TRUE(BASS_RecordFree());
}

TEST(BassCapture, RefusalsAndDeviceList) {
  RecordDeviceInfo info;
  ASSERT_TRUE(BASS_RecordGetDeviceInfo(0, &info));
  EXPECT_NE(info.name, nullptr);
  EXPECT_TRUE(info.flags & BASS_DEVICE_DEFAULT);
  EXPECT_FALSE(BASS_RecordGetDeviceInfo(100000, &info));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  EXPECT_FALSE(BASS_RecordInit(100000));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
  // Selecting a device that was not initialised gives INIT even for an index out of range, where
  // the two calls above give DEVICE.
  EXPECT_FALSE(BASS_RecordSetDevice(99999));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);

  // ALREADY is not accepted here, as the test needs a fresh initialisation to show that the second
  // one fails.
  ASSERT_TRUE(BASS_RecordInit(RampDevice()));
  EXPECT_FALSE(BASS_RecordInit(RampDevice()));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  Taken taken;
  // Makes the next start with BASS_SAMPLE_FLOAT fail, to stand for a device that cannot record in
  // float.
  BASSX_Test_FailNextFloatRecordStart();
  EXPECT_EQ(BASS_RecordStart(44100, 2, BASS_RECORD_PERIOD(250) | BASS_SAMPLE_FLOAT, &Take, &taken), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
  // The engine's retry without float succeeds.
  HRECORD rec = BASS_RecordStart(44100, 2, BASS_RECORD_PERIOD(250), &Take, &taken);
  EXPECT_NE(rec, 0u);
  EXPECT_EQ(BASS_RecordStart(0, 2, 0, &Take, &taken), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
  // The largest rate with the longest period: a buffer size computed from these would not fit 32
  // bits, so the call has to be refused.
  EXPECT_EQ(BASS_RecordStart(0xFFFFFFFFu, 2, 0xFFFF0000u, &Take, &taken), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
  EXPECT_EQ(BASS_RecordStart(44100, 9, 0, &Take, &taken), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
  EXPECT_EQ(BASS_RecordStart(44100, 2, 0x4, &Take, &taken), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  // A recording has no length, which is reported as all bits set.
  EXPECT_EQ(BASS_ChannelGetLength(rec, BASS_POS_BYTE), ~QWORD{0});
  std::vector<uint8_t> buf(100);
  // Samples go to the RECORDPROC, so they cannot be read from here as well. Asking for the
  // available amount or a spectrum still works, as CaptureSecond shows.
  EXPECT_EQ(BASS_ChannelGetData(rec, buf.data(), 100), 0xFFFFFFFFu);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  // RecordFree stops the device's channels.
  EXPECT_TRUE(BASS_RecordFree());
  // An unknown handle also reads as STOPPED; only the error code tells it from a capture that
  // ended but still has its handle.
  EXPECT_EQ(BASS_ChannelIsActive(rec), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

namespace {

// 16-bit mono at 44100 Hz: a sine at the centre of FFT bin 100 with amplitude 0.5, plus a
// little noise (never 0 at the start) so that every period differs.
std::vector<uint8_t> SineInput(double seconds) {
  const size_t frames = size_t(44100 * seconds);
  std::vector<int16_t> s(frames);
  // A fixed seed gives the same input on every run.
  std::mt19937 random(5);
  // The sine is 0 at the first frame, so noise of at least 1 keeps that sample from being taken
  // for leading silence.
  std::uniform_int_distribution<int> noise(1, 20);
  for (size_t i = 0; i < frames; ++i)
    s[i] = int16_t(std::lround(16384 * std::sin(2 * M_PI * 100 * double(i) / 4096)) + noise(random));
  std::vector<uint8_t> bytes(frames * 2);
  std::memcpy(bytes.data(), s.data(), bytes.size());
  return bytes;
}

// Periods of 100 ms from the current device until a second of `input` has come, checked
// against it: each buffer exactly a period, the input without a gap from its first byte on,
// and its spectrum. A server may deliver silence before the input (`leadingSilence`).
void CaptureSecond(const std::vector<uint8_t>& input, const std::function<void()>& started, bool leadingSilence) {
  ASSERT_TRUE(BASS_RecordInit(-1)) << BASS_ErrorGetCode();
  Taken taken;
  HRECORD rec = BASS_RecordStart(44100, 1, BASS_RECORD_PERIOD(100), &Take, &taken);
  ASSERT_NE(rec, 0u) << BASS_ErrorGetCode();
  // Called once the recording is open, so that a source which needs a listener can be fed from
  // here.
  if (started) started();
  size_t silence = 0;
  auto arrived = [&] {
    const size_t calls = size_t(taken.calls);
    const auto all = taken.Joined(calls);
    // Counted afresh at each poll, since what has come so far may be nothing but zeros. The last
    // count is kept for the comparisons after the wait.
    silence = 0;
    if (leadingSilence) {
      while (silence + 1 < all.size() && all[silence] == 0 && all[silence + 1] == 0) silence += 2;
    }
    return all.size() >= silence + 88200;
  };
  ASSERT_TRUE(WaitFor(arrived));
  // After a second of input the amount is 4096 frames of two bytes, just what the 4096-point
  // spectrum needs, and not everything recorded.
  EXPECT_EQ(BASS_ChannelGetData(rec, nullptr, BASS_DATA_AVAILABLE), 4096u * 2);
  std::vector<float> fft(BASSX_DataFloatCount(BASS_DATA_FFT4096));
  ASSERT_EQ(fft.size(), 2048u);
  // Taken before the stop, because the handle does not outlive it. The input lasts half a second
  // longer than the wait needs, which keeps the sine in the window.
  EXPECT_NE(BASS_ChannelGetData(rec, fft.data(), BASS_DATA_FFT4096), 0xFFFFFFFFu);
  ASSERT_TRUE(BASS_ChannelStop(rec));
  const auto all = taken.Joined(taken.buffers.size());
  for (const auto& b : taken.buffers) EXPECT_EQ(b.size(), 8820u);
  ASSERT_GE(all.size(), silence + 88200);
  // Only the first second is compared; what came after it is checked for buffer size alone.
  EXPECT_TRUE(std::equal(all.begin() + std::ptrdiff_t(silence), all.begin() + std::ptrdiff_t(silence + 88200), input.begin()));
  // 16384 of 32768 gives 0.5 at the sine's bin, and the window spreads half of that, 0.25, to each
  // neighbour. The noise of at most 20 stays far below the 0.01 allowed at bin 300.
  EXPECT_NEAR(fft[100], 0.5, 0.02);
  EXPECT_NEAR(fft[99], 0.25, 0.02);
  EXPECT_LT(fft[300], 0.01);
  EXPECT_TRUE(BASS_RecordFree());
}

}  // namespace

TEST(BassCapture, AlsaFileDeviceDeliversTheInputExactly) {
  TempDir dir;
  // No more than the ring holds (two seconds), so nothing can be dropped before it is read.
  const auto input = SineInput(1.5);
  WriteFile(dir / "in.raw", input);
  AlsaFileDevice device(dir.Path(), dir / "in.raw", dir / "out.raw");
  device.UseForSdl();
  // No leading silence is allowed for: the first byte recorded must be the first byte of the file.
  CaptureSecond(input, nullptr, false);
}

TEST(BassCapture, PulseAudioPipeSourceDeliversTheInputExactly) {
  VOCAMO_REQUIRE_TOOLS("pulseaudio", "pactl");
  TempDir dir;
  // The daemon runs at the rate and channel count of the capture, so no conversion alters the
  // bytes being compared.
  PulseDaemon daemon(dir.Path(), 44100, 1);
  ASSERT_TRUE(daemon.Ready());
  daemon.UseForSdl();
  RecordDeviceInfo info;
  ASSERT_TRUE(BASS_RecordGetDeviceInfo(0, &info));
  // Makes sure the capture really goes through PulseAudio and not through another driver.
  EXPECT_STREQ(info.driver, "pulseaudio");
  const auto input = SineInput(1.5);
  CaptureSecond(
      input,
      [&] {
        // Feeding waits for the client so that the start of the input is not sent before anyone
        // records. A failed assertion leaves only this lambda; CaptureSecond then goes on and
        // fails waiting for data.
        ASSERT_TRUE(daemon.WaitForRecordingClient());
        daemon.Feed(input, std::chrono::milliseconds(150));
      },
      true);
}

TEST(BassCapture, StopRacesTheDeliveries) {
  TempDir dir;
  ASSERT_TRUE(BASS_RecordInit(RampDevice()) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  for (int round = 0; round < 40; ++round) {
    // One per round, and destroyed at its end: a callback that outlived the stop would write to a
    // dead object.
    Taken taken;
    HRECORD rec = BASS_RecordStart(8000, 2, BASS_RECORD_PERIOD(10) | BASS_RECORD_PAUSE, &Take, &taken);
    ASSERT_NE(rec, 0u);
    const std::u16string name = (dir / "race.wav").u16string();
    ASSERT_NE(BASS_Encode_Start(rec, name.c_str(), BASS_UNICODE | BASS_ENCODE_PCM | BASS_ENCODE_AUTOFREE, nullptr, nullptr), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(rec, FALSE));
    // Waits of 0, 7, 14 and 21 ms against a 10 ms period put the end before, between and close to
    // deliveries. Even rounds end by freeing the device (0 and 14 ms), odd ones by stopping the
    // channel (7 and 21 ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 7));
    ASSERT_TRUE(round % 2 ? BASS_ChannelStop(rec) : BASS_RecordFree());
    taken.over = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(taken.lateCall);
    // Holds for a round without deliveries too: the file is then the 44-byte header alone.
    EXPECT_EQ(ReadFile(dir / "race.wav").size(), 44 + taken.delivered);
    if (round % 2 == 0) {
      // Only even rounds freed the device. The last round, 39, is odd, so the device is still
      // there for the final free.
      ASSERT_TRUE(BASS_RecordInit(RampDevice()));
    }
  }
  EXPECT_TRUE(BASS_RecordFree());
}

namespace {
// The recording engine's rule: go on while the capture's encoders live.
BOOL WhileEncoding(HRECORD handle, const void*, DWORD, void* user) {
  ++*static_cast<std::atomic<int>*>(user);
  // Turns FALSE once no encoder is running, and that return value ends the capture.
  return BASS_Encode_IsActive(handle) == BASS_ACTIVE_PLAYING;
}
}  // namespace

TEST(BassCapture, AnEncoderProcessThatDiesEndsTheCapture) {
  VOCAMO_REQUIRE_TOOLS("true");
  ASSERT_TRUE(BASS_RecordInit(RampDevice()) || BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
  std::atomic<int> calls{0};
  HRECORD rec = BASS_RecordStart(44100, 2, BASS_RECORD_PERIOD(10) | BASS_RECORD_PAUSE, &WhileEncoding, &calls);
  ASSERT_NE(rec, 0u);
  // Without BASS_ENCODE_PCM the name is a command to run. This one exits at once without reading
  // its input.
  ASSERT_NE(BASS_Encode_Start(rec, u"true", BASS_UNICODE, nullptr, nullptr), 0u);
  ASSERT_TRUE(BASS_ChannelPlay(rec, FALSE));
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(rec) == BASS_ACTIVE_STOPPED; }));
  EXPECT_GE(calls, 1);
  // The dead encoder has already been taken off the channel, so there is nothing left to stop.
  EXPECT_FALSE(BASS_Encode_Stop(rec));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENCODER);
  EXPECT_TRUE(BASS_ChannelStop(rec));
  EXPECT_TRUE(BASS_RecordFree());
}
