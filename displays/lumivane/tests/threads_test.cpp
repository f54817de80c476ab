// The render thread started and stopped many times while the window thread changes what
// frames read; run under ThreadSanitizer and AddressSanitizer.
#include <gtest/gtest.h>

#include "vocamo/bass.h"
#include "recording_device.h"
#include "vocamo/lumivane_core.h"

namespace vocamo::lumivane {
namespace {

TEST(SpectrumThreads, StartStopCyclesWithPropertyChanges) {
  auto log = std::make_shared<render::testing::DeviceLog>();
  std::atomic<int> frames{0};
  AudioSource audio;
  audio.isActive = [](uint32_t channel) { return channel % 2 ? uint32_t(BASS_ACTIVE_PLAYING) : 0u; };
  audio.getData = [](uint32_t, void* buffer, uint32_t length) -> uint32_t {
    if (length == 0) return 1;
    std::fill_n(static_cast<float*>(buffer), 2048, 0.25f);
    return 8192;
  };
  audio.sampleRate = [](uint32_t) { return 48000u; };
  audio.floatCount = [](uint32_t length) { return BASSX_DataFloatCount(length); };
  LumivaneCore core([log] { return std::make_unique<render::testing::RecordingDevice>(log); },
                    [](MessageKind, const std::string&) {}, audio);
  core.AfterD3DRender = [&] { ++frames; };
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(core.D3DInit(300 + i, 100));
    core.Channel = uint32_t(i);
    core.GFXZoom = 1 + i % 5;
    core.GFXScroll = (i % 3) / 2.0;
    core.ShowText = i % 2 == 0;
    core.SetGFXAmplitude(1 + i % 4);
    if (i % 20 == 0) {
      const int seen = frames.load();
      // Wait for frames to run with the new values (generous ceiling; no fixed sleep).
      for (int k = 0; k < 2000 && frames.load() < seen + 2; ++k) std::this_thread::yield();
    }
    if (i % 2) core.StopRendering();
    if (i % 7 == 0) core.StartRendering();
    core.D3DFree();
  }
  core.Close();
  EXPECT_EQ(log->Alive(), 0);
  EXPECT_GT(frames.load(), 0);
  EXPECT_FALSE(core.RenderThreadRunning());
}

}  // namespace
}  // namespace vocamo::lumivane
