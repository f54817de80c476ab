// The output device of BASS_Init: SDL's default or a named playback device, or the layer's own
// clocked null device (device 0). The feeder thread mixes the playing streams into a lock-free
// ring a few buffers ahead; the device side only copies from the ring and counts the frames it
// took, which is the clock every playback position and sync is measured by.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vocamo/bass.h"

namespace vocamo::bass {

class Stream;

class Output {
 public:
  // device: -1 SDL's default, 0 the null device, n SDL's playback device n - 1. Null with the
  // error code set when it cannot be opened.
  static std::shared_ptr<Output> Open(int device, DWORD freq);
  ~Output();
  // Stops the feeder and the device.
  void Close();

  DWORD Rate() const { return rate_; }
  // Ring frames the listener has heard so far (handed to the device less what it still holds).
  uint64_t Heard() const;

  // Drops what is queued and not yet handed to the device (a seek or stop is heard at once).
  void Flush() { flushTo_.store(written_.load(std::memory_order_acquire), std::memory_order_release); }

  void Add(const std::shared_ptr<Stream>& stream);
  // Takes the stream out of the mix; returns once the feeder no longer uses it.
  void Remove(const Stream* stream);

 private:
  Output() = default;
  void Feed();
  void NullDevice();
  static void SdlCallback(void* user, uint8_t* data, int bytes);
  size_t Pop(float* out, size_t frames);

  DWORD rate_ = 0;
  uint32_t device_ = 0;  // SDL device id, 0 for the null device
  uint32_t latency_ = 0;  // frames the SDL device holds after taking them
  size_t block_ = 0;      // frames per mix pass and per null-device tick
  size_t ahead_ = 0;      // frames the feeder keeps queued

  std::vector<float> ring_;  // stereo frames, size a power of two
  size_t mask_ = 0;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> silentTail_{0};  // silence handed since the last real frame
  std::atomic<uint64_t> flushTo_{0};     // the device side skips to here

  std::mutex mutex_;
  std::condition_variable passDone_;
  std::vector<std::shared_ptr<Stream>> streams_;
  bool inPass_ = false;
  uint64_t passes_ = 0;
  std::atomic<bool> stop_{false};
  std::thread feeder_;
  std::thread null_;
};

}  // namespace vocamo::bass
