// Stops on the caller's thread while the capture thread writes as fast as the device delivers:
// no race (this suite is built with ThreadSanitizer under the label "tsan") and no write after
// the stop has returned.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>

#include "audio_devices.h"
#include "vocamo/bass.h"
#include "capturo_testing.h"

namespace {

namespace fs = std::filesystem;
using vocamo::capturo::testing::ExpectValidWAV;
using vocamo::capturo::testing::Recorder;
using vocamo::test::Utf16Path;

TEST(CapturoStress, StopWhileBuffersPourIn) {
  vocamo::test::TempDir dir;
  // The ALSA file device has no clock: buffers come as fast as they can be taken.
  std::vector<uint8_t> input(8000 * 2 * 2 * 4, 0x11);
  vocamo::test::WriteFile(dir / "in.raw", input);
  vocamo::test::AlsaFileDevice device(dir.Path(), dir / "in.raw", dir / "out.raw");
  device.UseForSdl();
  const std::u16string name = Utf16Path(dir / "take.wav");
  // Both ways a running take ends, at stop times from before the first buffer to well into it.
  struct Round {
    int delayMicroseconds;
    bool free;  // freeing a running recorder stops it first
  };
  const Round rounds[] = {{0, false}, {500, false}, {3000, false}, {9000, false}, {19000, false}, {0, true}, {9000, true}};
  for (int round = 0; round < int(std::size(rounds)); ++round) {
    Recorder r;
    TCapturoParams p = r.Params();
    p.Device = -1;
    p.SampleRate = 8000;
    p.Format = cfWAV;
    p.FileName = name.c_str();
    ASSERT_EQ(Capturo_SetParams(r.get(), p), -1);
    ASSERT_EQ(Capturo_Record(r.get()), -1) << round;
    std::this_thread::sleep_for(std::chrono::microseconds(rounds[round].delayMicroseconds));
    if (rounds[round].free) {
      ASSERT_EQ(Capturo_Free(r.get()), -1);
      r.Forget();
    } else {
      ASSERT_EQ(Capturo_Stop(r.get(), -1, -1), -1);
      TCapturoHandles h{};
      Capturo_GetHandles(r.get(), &h);
      EXPECT_EQ(h.RecordChannel, 0u);
    }
    const auto wav = vocamo::test::ReadFile(dir / "take.wav");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(vocamo::test::ReadFile(dir / "take.wav"), wav) << "written after the stop, round " << round;
    ExpectValidWAV(wav, 2, 8000, false);
  }
}

// A normal stop keeps the capture channel running until the next take; a later stop that
// asks for it lets the channel and the device go although nothing is being recorded.
TEST(CapturoStress, StopAfterStopFreesTheDevice) {
  vocamo::test::TempDir dir;
  vocamo::test::WriteFile(dir / "in.raw", std::vector<uint8_t>(8000 * 4 * 4, 0x22));
  vocamo::test::AlsaFileDevice device(dir.Path(), dir / "in.raw", dir / "out.raw");
  device.UseForSdl();
  Recorder r;
  TCapturoParams p = r.Params();
  p.Device = -1;
  p.SampleRate = 8000;
  p.Format = cfNone;
  ASSERT_EQ(Capturo_SetParams(r.get(), p), -1);
  ASSERT_EQ(Capturo_Record(r.get()), -1);
  TCapturoHandles h{};
  Capturo_GetHandles(r.get(), &h);
  const uint32_t channel = h.RecordChannel;
  ASSERT_NE(channel, 0u);
  ASSERT_EQ(Capturo_Stop(r.get(), 0, 0), -1);
  EXPECT_NE(BASS_ChannelIsActive(channel), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(Capturo_Stop(r.get(), -1, -1), 0);
  EXPECT_EQ(BASS_ChannelIsActive(channel), BASS_ACTIVE_STOPPED);
  Capturo_GetHandles(r.get(), &h);
  EXPECT_EQ(h.RecordChannel, 0u);
  // The device was freed: it can be initialised afresh.
  EXPECT_TRUE(BASS_RecordInit(-1));
  EXPECT_TRUE(BASS_RecordFree());
}

}  // namespace
