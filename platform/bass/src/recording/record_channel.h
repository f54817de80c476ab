// A capture: a source (an SDL capture device, or the test ramp) copies blocks into a lock-free
// ring on its own thread; the channel's recording thread gathers a period and delivers it
// through the DSPs and encoders (Channel::Process), then to the RECORDPROC.
//
// The source runs from the start to the end of the channel; a pause happens here. Pause hands
// on what the ring holds up to that moment as a last, shorter buffer before it returns; what
// arrives while paused is dropped, and a resume delivers from its own moment on. So no frame
// captured between a play and a pause is lost, and none from a pause comes out at the resume.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/fft.h"
#include "recording/ring.h"

namespace vocamo::bass {

class RecordChannel;

// Where captured blocks come from. Feed() may be called only between Open and Close, and
// never while paused once Pause(true) has returned.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // Opens paused; false with the error code set.
  virtual bool Open(RecordChannel& channel) = 0;
  virtual void Pause(bool paused) = 0;
  virtual void Close() = 0;
  // True once the device has gone (unplugged, or its sound server failed).
  virtual bool Lost() { return false; }
};

class RecordChannel final : public Channel {
 public:
  RecordChannel(SampleFormat format, DWORD periodMs, RECORDPROC* proc, void* user, int device);
  ~RecordChannel() override;

  // Opens the source and starts the recording thread; unpauses the source unless `paused`.
  // `self` is this channel, kept alive by the thread while it runs.
  bool Start(const std::shared_ptr<RecordChannel>& self, std::unique_ptr<CaptureSource> source, bool paused);
  int Device() const { return device_; }

  // Producer side: a captured block (dropped when the ring is full).
  void Feed(const void* data, size_t bytes);

  BOOL Play(BOOL restart) override;
  BOOL Pause() override;
  BOOL Stop() override;
  DWORD IsActive() override;
  QWORD Position() override;
  DWORD GetData(void* buffer, DWORD length) override;
  void Free() override;

 private:
  enum State { kPlaying, kPaused, kEnded };
  void Run(std::shared_ptr<RecordChannel> self);
  // The bytes the thread may deliver now (0: wait), after dropping what must not be delivered.
  size_t NextChunkLocked();
  void Deliver(uint8_t* buffer, size_t bytes);
  void Wake();
  void Remember(const uint8_t* data, size_t bytes);
  void Release();

  const DWORD periodBytes_;
  RECORDPROC* const proc_;
  void* const user_;
  const int device_;
  ByteRing ring_;
  std::unique_ptr<CaptureSource> source_;

  std::mutex control_;  // Play, Pause, Free and the thread's choice; never held while a callback runs
  std::condition_variable drained_;
  std::atomic<int> state_{kPaused};
  std::atomic<bool> stop_{false};
  std::atomic<bool> lost_{false};
  bool draining_ = false;  // paused, but the ring up to drainTo_ is still to be delivered
  uint64_t drainTo_ = 0;
  bool skipping_ = false;  // resumed: what the ring holds before skipTo_ came while paused
  uint64_t skipTo_ = 0;
  bool running_ = true;    // the recording thread has not left its loop
  std::atomic<bool> played_{false};
  std::mutex roomMutex_;   // a paused start's device waits here for room in the ring
  std::condition_variable room_;
  std::atomic<uint32_t> signal_{0};
  std::atomic<uint64_t> position_{0};
  std::thread thread_;
  std::thread::id threadId_;
  bool freed_ = false;
  bool released_ = false;

  std::mutex historyMutex_;
  std::vector<float> history_;  // the latest kFftSize frames mixed to mono, a ring
  size_t historyAt_ = 0;
  uint64_t framesSeen_ = 0;
};

// The sources: an SDL capture device by name (nullptr = the default input), or the test ramp.
std::unique_ptr<CaptureSource> MakeSdlSource(const char* name);
std::unique_ptr<CaptureSource> MakeRampSource();

// The recording device list keeps track of the channels started on each device.
void ForgetChannel(int device, const RecordChannel* channel);

}  // namespace vocamo::bass
