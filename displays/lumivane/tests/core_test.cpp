/*
 * Runs LumivaneCore against a recording device and a fake audio layer, and checks what reaches the
 * device log, the message list and the caption callback. Most tests stop the render thread first
 * and call Render by hand, so each call is one known frame. The fake audio is changed between
 * frames to provoke silence, failures and exceptions. The log and the messages each have a mutex
 * because the core's render thread can write to them while it runs.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "vocamo/bass.h"
#include "recording_device.h"
#include "vocamo/lumivane_core.h"

namespace vocamo::lumivane {
namespace {

using render::testing::DeviceLog;
using render::testing::RecordingDevice;

// An audio layer with one channel whose answers the test sets.
struct FakeAudio {
  uint32_t active = BASS_ACTIVE_PLAYING;
  uint32_t available = 4096;
  bool fail = false, raise = false;
  float value = 1.0f;
  std::vector<uint32_t> lengths;
  AudioSource Source() {
    AudioSource a;
    // Channel 0 is reported as stopped whatever active says, so a test needs a non-zero channel to
    // get data.
    a.isActive = [this](uint32_t channel) { return channel == 0 ? 0u : active; };
    a.getData = [this](uint32_t, void* buffer, uint32_t length) -> uint32_t {
      // Checked before the length, so even the query for available data throws.
      if (raise) throw std::runtime_error("gone");
      if (length == BASS_DATA_AVAILABLE) return available;
      // Availability queries have returned by now, so lengths holds only real data requests and
      // its size counts them.
      lengths.push_back(length);
      // BASS reports an error as -1, which is this value in an unsigned result. The buffer is left
      // untouched.
      if (fail) return 0xFFFFFFFFu;
      auto* v = static_cast<float*>(buffer);
      for (int i = 0; i < 2048; ++i) v[i] = value;
      return 2048 * 4;
    };
    a.sampleRate = [](uint32_t) { return 44100u; };
    a.floatCount = [](uint32_t length) { return BASSX_DataFloatCount(length); };
    return a;
  }
};

class SpectrumCore : public ::testing::Test {
 protected:
  std::unique_ptr<LumivaneCore> Make() {
    auto core = std::make_unique<LumivaneCore>(
        [this] { return std::make_unique<RecordingDevice>(log_); },
        [this](MessageKind kind, const std::string& text) {
          std::lock_guard lock(mutex_);
          messages_.push_back({kind, text});
        },
        audio_.Source());
    core->Channel = 5;
    return core;
  }
  // Set up, then draw frames by hand.
  std::unique_ptr<LumivaneCore> Ready() {
    // D3DInit starts the render thread, which may already have drawn some frames. It has to be
    // stopped before the draws are cleared, or a late frame could add to the log and upset the
    // exact counts.
    auto core = Make();
    EXPECT_TRUE(core->D3DInit(400, 200));
    core->StopRendering();
    std::lock_guard lock(log_->mutex);
    log_->draws.clear();
    return core;
  }

  // Shared with each device, so the log can still be read after D3DFree has destroyed the device.
  std::shared_ptr<DeviceLog> log_ = std::make_shared<DeviceLog>();
  FakeAudio audio_;
  std::mutex mutex_;
  std::vector<std::pair<MessageKind, std::string>> messages_;
};

TEST_F(SpectrumCore, AFrameClearsDrawsGridAndVisibleLineAndPresents) {
  auto core = Ready();
  core->GFXZoom = 4.0;
  core->Render();
  std::lock_guard lock(log_->mutex);
  ASSERT_EQ(log_->draws.size(), 2u);
  EXPECT_EQ(log_->clears.back(), (render::TFourSingleArray{0, 0, 0, 1}));
  EXPECT_EQ(log_->draws[0].topology, render::Topology::LineList);
  // 13 grid lines of two vertices each.
  EXPECT_EQ(log_->draws[0].count, 26u);
  EXPECT_NE(log_->draws[0].buffer, 0u);
  EXPECT_EQ(log_->draws[1].topology, render::Topology::LineStrip);
  EXPECT_EQ(log_->draws[1].start, 0u);
  // 2046 / 4 is 511.5, truncated by VisibleRange.
  EXPECT_EQ(log_->draws[1].count, 511u);
  // Zoom scales the curve but not the grid, so the two draws cannot share matrices.
  EXPECT_NE(log_->draws[1].matrices, log_->draws[0].matrices);
  EXPECT_GE(log_->presents, 1);
  EXPECT_GE(log_->updates, 1);
  EXPECT_EQ(audio_.lengths.back(), BASS_DATA_FFT4096);
}

TEST_F(SpectrumCore, SourcePrecedenceAndGuards) {
  auto core = Ready();
  int own = 0;
  // Static because the callback lambda below captures nothing and could not reach a local counter.
  static int callbackCalls = 0;
  core->CallbackOnNeedFFTData = [](void*, float*, int32_t n) {
    ++callbackCalls;
    return n == 2048 ? 1 : 0;
  };
  // Returning 0 does not pass the request on: the callback count stays 0 after this frame.
  core->OnNeedFFTData = [&](float*, int32_t) {
    ++own;
    return 0;
  };
  core->Render();
  EXPECT_EQ(own, 1);
  EXPECT_EQ(callbackCalls, 0);
  core->OnNeedFFTData = nullptr;
  core->Render();
  EXPECT_EQ(callbackCalls, 1);
  core->CallbackOnNeedFFTData = nullptr;
  const size_t before = audio_.lengths.size();
  // Nothing buffered yet: no FFT call, the line stays.
  audio_.available = 0;
  core->Render();
  EXPECT_EQ(audio_.lengths.size(), before);
  // The error value of the availability query is not 0, so it does not hold back the data request.
  audio_.available = 0xFFFFFFFFu;
  core->FFTSize = 0x80000005u;  // asks for more than the buffer holds
  core->Render();
  ASSERT_EQ(audio_.lengths.size(), before + 1);
  EXPECT_EQ(audio_.lengths.back(), BASS_DATA_FFT4096);
  // Not playing: no call at all.
  audio_.active = BASS_ACTIVE_PAUSED;
  core->Render();
  EXPECT_EQ(audio_.lengths.size(), before + 1);
  EXPECT_TRUE(messages_.empty());
}

// A failed call gives zeros, not the previous frame's curve, and raises no message. The fake's
// value 1 gives a height of 0.75 before the failure.
TEST_F(SpectrumCore, AFailedDataCallDrawsAFlatLine) {
  auto core = Ready();
  core->Render();
  auto y = [this](size_t i) {
    std::lock_guard lock(log_->mutex);
    return log_->lastVertices.at(i).y;
  };
  EXPECT_FLOAT_EQ(y(0), 0.75f);
  EXPECT_FLOAT_EQ(y(2046), 0.75f);
  audio_.fail = true;
  core->Render();
  EXPECT_EQ(y(0), 0.0f);
  EXPECT_EQ(y(2046), 0.0f);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SpectrumCore, AThrowingSourceWarnsAndDrawsFlat) {
  auto core = Ready();
  audio_.raise = true;
  core->Render();
  {
    std::lock_guard lock(log_->mutex);
    EXPECT_EQ(log_->lastVertices.at(100).y, 0.0f);
  }
  core->Render();
  // The core tells each time; the display shows one box while the text waits (shell).
  ASSERT_GE(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].second, "Error: Exception: BASS_ChannelGetData()");
  EXPECT_EQ(messages_[0].first, MessageKind::Warning);
  core->SuppressErrors = true;
  messages_.clear();
  core->Render();
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SpectrumCore, AThrowingRenderEventIsReportedAndTheNextFrameDraws) {
  auto core = Ready();
  bool raise = true;
  core->BeforeD3DRender = [&] {
    if (raise) throw std::runtime_error("host");
  };
  core->Render();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], std::make_pair(MessageKind::Error, std::string("Error: Exception: Rendering frame.")));
  raise = false;
  core->Render();
  std::lock_guard lock(log_->mutex);
  // Ready emptied the log, so two draws after two frames mean the throwing frame drew nothing.
  EXPECT_EQ(log_->draws.size(), 2u);
}

TEST_F(SpectrumCore, SetUpFailureWarnsOnceAndLeavesNoRenderer) {
  log_->failCall = "CreateDeviceAndSwapChain";
  // Make is used here because Ready expects D3DInit to succeed.
  auto core = Make();
  EXPECT_FALSE(core->D3DInit(400, 200));
  EXPECT_FALSE(core->HasRenderer());
  EXPECT_FALSE(core->RenderThreadRunning());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].second, "Error: Creating OpenGL 3.3 Device!\r\rTLumivane.InitD3D()");
  EXPECT_EQ(log_->Alive(), 0);
  // Suppression silences the message only; D3DInit still returns false.
  core->SuppressErrors = true;
  EXPECT_FALSE(core->D3DInit(400, 200));
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(SpectrumCore, BufferFailuresKeepTheFrameRunning) {
  log_->failCall = "CreateBuffer";
  auto core = Make();
  EXPECT_TRUE(core->D3DInit(400, 200));
  // With the thread stopped, messages_ and failCall can be used below without a lock.
  core->StopRendering();
  EXPECT_EQ(messages_.at(0).second, "Error: CreateBuffer() grid vertexes.");
  log_->failCall = "CreateDynamicBuffer";
  log_->draws.clear();
  // The first set-up is freed and its messages dropped, so that at(0) below belongs to the second
  // one.
  core->D3DFree();
  messages_.clear();
  EXPECT_TRUE(core->D3DInit(400, 200));
  core->StopRendering();
  EXPECT_EQ(messages_.at(0).second, "Error: CreateBuffer() FFT vertexes.");
  log_->failCall.clear();
  // The next frame creates the line's buffer; nothing is drawn from a missing buffer.
  core->Render();
  core->Render();
  std::lock_guard lock(log_->mutex);
  EXPECT_NE(log_->draws.back().buffer, 0u);
}

// Setting 2 stores 4, and the getter returns its root, 2.
TEST_F(SpectrumCore, ExponentialAmplitudeIsStoredSquared) {
  auto core = Make();
  core->SetGFXAmplitudeMode(TLMVAmplitudeMode::lmvamExponential);
  core->SetGFXAmplitude(2);
  EXPECT_EQ(core->StoredGFXAmplitude(), 4);
  EXPECT_EQ(core->GetGFXAmplitude(), 2);
}

TEST_F(SpectrumCore, CaptionsFollowTheChannelRateAndGain) {
  auto core = Ready();
  core->SetCaptionArea(569, 569, 200, 8);
  CaptionUpdate got;
  core->OnCaptions = [&](const CaptionUpdate& u) { got = u; };
  core->Render();
  // Captions arrive highest frequency first, the reverse of what FrequencyTexts returns. The rate
  // of 44100 comes from the fake audio source.
  EXPECT_EQ(got.freqTexts[0], "22 KHz");
  EXPECT_EQ(got.freqTexts[5], "918 Hz");
  EXPECT_EQ(got.levelTexts[0], "  0 dB");
  core->CustomSampleRate = 48000;
  // LevelTexts throws for a negative gain. The whole update is then held back, including the new
  // rate, and goes out once the gain is valid again.
  core->SetGFXAmplitude(-1);
  core->Render();
  EXPECT_EQ(got.freqTexts[0], "22 KHz") << "no captions from a failed update";
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().second, "Error: Exception: Rendering text.");
  core->SetGFXAmplitude(1);
  core->Render();
  EXPECT_EQ(got.freqTexts[0], "24 KHz");
}

// The thread is left running here, so D3DFree has to end it. One frame release and no live objects
// show that the context was let go before the device went away.
TEST_F(SpectrumCore, TheRenderThreadReleasesItsContextBeforeItEnds) {
  auto core = Make();
  ASSERT_TRUE(core->D3DInit(400, 200));
  core->D3DFree();
  EXPECT_EQ(log_->frameReleases, 1);
  EXPECT_EQ(log_->Alive(), 0);
  EXPECT_FALSE(core->HasRenderer());
}

}  // namespace
}  // namespace vocamo::lumivane
