/*
 * Mixes the playing streams ahead of time into a ring of stereo float frames that an audio device,
 * or a thread imitating one, empties. Feed is the only writer of the ring and Pop the only reader;
 * they meet through the ever-growing frame counters written_ and read_, so Pop needs no lock. The
 * mutex covers the stream list and the pass bookkeeping, which lets Remove wait until the feeder
 * has let go of a stream. Open starts the threads and Close joins them before the streams are
 * released.
 */
#include "output/output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/error.h"
#include "streams/stream.h"

namespace vocamo::bass {

namespace {

size_t PowerOfTwoAtLeast(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

std::shared_ptr<Output> Output::Open(int device, DWORD freq) {
  std::shared_ptr<Output> out(new Output);
  out->rate_ = freq;
  // About 20 ms per device buffer.
  size_t buffer = PowerOfTwoAtLeast(freq / 50);
  // Device 0 is the silent one: it skips SDL and is drained by NullDevice. With -1 the name stays
  // null, which SDL takes as the default device.
  if (device != 0) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Fail(BASS_ERROR_DRIVER, nullptr);
    const char* name = nullptr;
    if (device > 0) {
      int count = SDL_GetNumAudioDevices(0);
      if (device > count || !(name = SDL_GetAudioDeviceName(device - 1, 0))) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Fail(BASS_ERROR_DEVICE, nullptr);
      }
    }
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(freq);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(std::min<size_t>(buffer, 8192));
    want.callback = SdlCallback;
    want.userdata = out.get();
    out->device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (!out->device_) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return Fail(BASS_ERROR_DRIVER, nullptr);
    }
    out->latency_ = have.samples;
    // The device may choose another buffer size than requested, so the ring is sized from the
    // actual one.
    buffer = have.samples;
  }
  out->block_ = std::max<size_t>(buffer / 2, 64);
  out->ahead_ = buffer * 3;
  // A buffer of 1024 gives block_ 512 and ahead_ 3072, so the ring has 4096 frames and mask_ is
  // 4095. Feed starts a block only below ahead_, so at most 3071 + 512 frames are queued and
  // unread ones are not overwritten.
  out->ring_.assign(PowerOfTwoAtLeast(out->ahead_ + 2 * out->block_) * 2, 0.0f);
  out->mask_ = out->ring_.size() / 2 - 1;
  out->feeder_ = std::thread(&Output::Feed, out.get());
  // SDL opens devices paused; playback starts only now that the ring and mask_ are ready.
  if (out->device_) SDL_PauseAudioDevice(out->device_, 0);
  else out->null_ = std::thread(&Output::NullDevice, out.get());
  return Succeed(out);
}

Output::~Output() { Close(); }

void Output::Close() {
  // Only the first call does the work, so the destructor may follow an explicit Close.
  if (stop_.exchange(true)) return;
  if (feeder_.joinable()) feeder_.join();
  if (null_.joinable()) null_.join();
  if (device_) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  std::lock_guard lock(mutex_);
  streams_.clear();
}

uint64_t Output::Heard() const {
  uint64_t read = read_.load(std::memory_order_acquire);
  uint64_t silent = silentTail_.load(std::memory_order_acquire);
  // Popped frames may still sit in the device buffer, less those pushed out by silence. With
  // latency_ 1024, a silent tail of 200 and 5000 frames read, 824 are held and 4176 heard.
  uint64_t held = latency_ > silent ? latency_ - silent : 0;
  return read > held ? read - held : 0;
}

void Output::Add(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  streams_.push_back(stream);
}

void Output::Remove(const Stream* stream) {
  std::unique_lock lock(mutex_);
  std::erase_if(streams_, [&](const std::shared_ptr<Stream>& s) { return s.get() == stream; });
  // The feeder cannot wait for the end of its own pass.
  if (std::this_thread::get_id() == feeder_.get_id()) return;
  // The pass in progress may still hold the stream: wait for it to end.
  if (inPass_) {
    // Waits for the count to change rather than for inPass_ to clear, as a new pass could begin
    // before this thread wakes.
    uint64_t pass = passes_;
    passDone_.wait(lock, [&] { return passes_ != pass || stop_.load(); });
  }
}

size_t Output::Pop(float* out, size_t frames) {
  uint64_t read = read_.load(std::memory_order_relaxed);
  uint64_t written = written_.load(std::memory_order_acquire);
  uint64_t flushTo = flushTo_.load(std::memory_order_acquire);
  // A flush skips queued frames, but not beyond written, which keeps the subtraction below from
  // wrapping.
  if (flushTo > read) read = std::min(flushTo, written);
  size_t n = static_cast<size_t>(std::min<uint64_t>(frames, written - read));
  for (size_t i = 0; i < n; ++i) {
    size_t at = static_cast<size_t>((read + i) & mask_) * 2;
    out[2 * i] = ring_[at];
    out[2 * i + 1] = ring_[at + 1];
  }
  if (n < frames) std::memset(out + 2 * n, 0, (frames - n) * 2 * sizeof(float));
  // Silence after the last real frame pushes those frames out of the device buffer.
  if (n == frames) silentTail_.store(0, std::memory_order_relaxed);
  else if (n > 0) silentTail_.store(frames - n, std::memory_order_relaxed);
  else silentTail_.store(std::min<uint64_t>(silentTail_.load(std::memory_order_relaxed) + frames, latency_), std::memory_order_relaxed);
  // The release pairs with Feed's acquire: the slots are reused only after they have been copied
  // out.
  read_.store(read + n, std::memory_order_release);
  return n;
}

void Output::SdlCallback(void* user, uint8_t* data, int bytes) {
  static_cast<Output*>(user)->Pop(reinterpret_cast<float*>(data), static_cast<size_t>(bytes) / (2 * sizeof(float)));
}

void Output::NullDevice() {
  using Clock = std::chrono::steady_clock;
  std::vector<float> sink(block_ * 2);
  const auto tick = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * static_cast<double>(block_) / rate_));
  auto next = Clock::now();
  while (!stop_.load()) {
    Pop(sink.data(), block_);
    // Adding to the previous deadline keeps late wake-ups from building up into drift.
    next += tick;
    std::this_thread::sleep_until(next);
  }
}

void Output::Feed() {
  std::vector<float> mix(block_ * 2);
  std::vector<std::shared_ptr<Stream>> streams;
  // A quarter of a block's duration: about 2.9 ms for 512 frames at 44100 Hz.
  const auto idle = std::chrono::microseconds(static_cast<int64_t>(2.5e5 * static_cast<double>(block_) / rate_));
  while (!stop_.load()) {
    uint64_t written = written_.load(std::memory_order_relaxed);
    uint64_t queued = written - read_.load(std::memory_order_acquire);
    {
      std::lock_guard lock(mutex_);
      streams.clear();
      for (const auto& s : streams_)
        if (s->Playing()) streams.push_back(s);
      // Set under the same lock as the copy of the list, so Remove either takes the stream out
      // before it is copied or sees the pass it must wait for.
      inPass_ = !streams.empty() && queued < ahead_;
    }
    if (!inPass_) {
      std::this_thread::sleep_for(idle);
      continue;
    }
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (const auto& s : streams) s->MixInto(mix.data(), block_, written, rate_);
    for (size_t i = 0; i < block_; ++i) {
      size_t at = static_cast<size_t>((written + i) & mask_) * 2;
      ring_[at] = mix[2 * i];
      ring_[at + 1] = mix[2 * i + 1];
    }
    written_.store(written + block_, std::memory_order_release);
    // The references are dropped before the pass is counted as done, so a waiting Remove returns
    // only after the feeder has released the stream.
    streams.clear();
    std::lock_guard lock(mutex_);
    inPass_ = false;
    ++passes_;
    passDone_.notify_all();
  }
  // Counts a last pass on the way out, so a thread waiting in Remove wakes when the output stops.
  std::lock_guard lock(mutex_);
  inPass_ = false;
  ++passes_;
  passDone_.notify_all();
}

}  // namespace vocamo::bass
