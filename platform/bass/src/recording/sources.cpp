// Capture sources. SDL's callback runs on SDL's own thread and only copies into the channel's
// ring; the ramp is a test device with a clock of its own.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <string>
#include <thread>

#include "core/error.h"
#include "recording/record_channel.h"

namespace vocamo::bass {

namespace {

class SdlSource final : public CaptureSource {
 public:
  explicit SdlSource(const char* name) : name_(name ? name : ""), isDefault_(!name) {}
  ~SdlSource() override { Close(); }

  bool Open(RecordChannel& channel) override {
    const SampleFormat& f = channel.Format();
    SDL_AudioSpec want{}, have{};
    want.freq = int(f.rate);
    want.format = f.isFloat ? AUDIO_F32SYS : AUDIO_S16SYS;
    want.channels = Uint8(f.chans);
    // Blocks of about 20 ms.
    Uint16 samples = 64;
    while (samples < f.rate / 50 && samples < 8192) samples = Uint16(samples * 2);
    want.samples = samples;
    want.callback = &Callback;
    want.userdata = this;
    channel_ = &channel;
    device_ = SDL_OpenAudioDevice(isDefault_ ? nullptr : name_.c_str(), 1, &want, &have, 0);
    if (device_ == 0) return Fail(BASS_ERROR_DRIVER, false);
    return true;
  }

  void Pause(bool paused) override {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }

  void Close() override {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

  // SDL marks a device that was removed, or whose sound server failed, as stopped.
  bool Lost() override { return device_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

 private:
  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlSource*>(user);
    // What SDL hands on after a failure is its own silence, not captured sound.
    if (SDL_GetAudioDeviceStatus(self->device_) == SDL_AUDIO_STOPPED) return;
    self->channel_->Feed(stream, size_t(len));
  }

  RecordChannel* channel_ = nullptr;
  std::string name_;
  bool isDefault_;
  std::atomic<SDL_AudioDeviceID> device_{0};
};

// Delivers blocks of 10 ms in real time; sample n of the capture (counting every channel's
// samples from the start) is (int16_t)n, or that value / 32768 in float.
class RampSource final : public CaptureSource {
 public:
  ~RampSource() override { Close(); }

  bool Open(RecordChannel& channel) override {
    channel_ = &channel;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  void Pause(bool paused) override {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    next_ = std::chrono::steady_clock::now();
    cv_.notify_all();
  }

  void Close() override {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    const SampleFormat& f = channel_->Format();
    const size_t frames = std::max<size_t>(1, f.rate / 100);
    const size_t samples = frames * f.chans;
    std::vector<uint8_t> block(frames * f.FrameBytes());
    const auto step = std::chrono::microseconds(uint64_t(frames) * 1000000 / f.rate);
    std::unique_lock lock(mutex_);
    next_ = std::chrono::steady_clock::now();
    while (!closing_) {
      if (paused_) {
        cv_.wait(lock);
        continue;
      }
      if (cv_.wait_until(lock, next_, [&] { return closing_ || paused_; })) continue;
      next_ += step;
      for (size_t k = 0; k < samples; ++k) {
        const int16_t v = int16_t(uint16_t(counter_ + k));
        if (f.isFloat) {
          const float x = float(v) / 32768.0f;
          std::memcpy(block.data() + k * 4, &x, 4);
        } else {
          std::memcpy(block.data() + k * 2, &v, 2);
        }
      }
      counter_ += samples;
      // Fed under the lock, so that once Pause(true) returns no block comes any more.
      channel_->Feed(block.data(), block.size());
    }
  }

  RecordChannel* channel_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool paused_ = true;
  bool closing_ = false;
  uint64_t counter_ = 0;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace

std::unique_ptr<CaptureSource> MakeSdlSource(const char* name) { return std::make_unique<SdlSource>(name); }
std::unique_ptr<CaptureSource> MakeRampSource() { return std::make_unique<RampSource>(); }

}  // namespace vocamo::bass
