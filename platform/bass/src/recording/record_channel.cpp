#include "recording/record_channel.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>

#include "core/error.h"
#include "core/handles.h"
#include "recording/capture.h"

namespace vocamo::bass {

namespace {

// Room for two seconds behind the recording thread on top of one period.
size_t RingBytes(const SampleFormat& f, DWORD periodBytes) { return size_t(periodBytes) + size_t(2) * f.rate * f.FrameBytes(); }

DWORD PeriodBytes(const SampleFormat& f, DWORD periodMs) {
  const uint64_t frames = std::max<uint64_t>(1, uint64_t(periodMs) * f.rate / 1000);
  return DWORD(frames * f.FrameBytes());
}

}  // namespace

bool IsCapture(const Channel& channel) { return dynamic_cast<const RecordChannel*>(&channel) != nullptr; }

RecordChannel::RecordChannel(SampleFormat format, DWORD periodMs, RECORDPROC* proc, void* user, int device)
    : Channel(format, format.isFloat ? BASS_SAMPLE_FLOAT : 0),
      periodBytes_(PeriodBytes(format, periodMs)),
      proc_(proc),
      user_(user),
      device_(device),
      ring_(RingBytes(format, PeriodBytes(format, periodMs))),
      history_(kFftSize, 0.0f) {}

RecordChannel::~RecordChannel() {
  if (thread_.joinable()) thread_.detach();
}

bool RecordChannel::Start(const std::shared_ptr<RecordChannel>& self, std::unique_ptr<CaptureSource> source,
                          bool paused) {
  if (!source->Open(*this)) return false;
  source_ = std::move(source);
  state_ = paused ? kPaused : kPlaying;
  played_ = !paused;
  thread_ = std::thread([this, self] { Run(self); });
  threadId_ = thread_.get_id();
  // The device runs from the start to the end: a paused start keeps what it captures for the
  // first play, so the take loses nothing to the device's own start.
  source_->Pause(false);
  return true;
}

void RecordChannel::Feed(const void* data, size_t bytes) {
  // Before the first play nothing leaves the ring: the device waits for room rather than lose
  // what was said meanwhile. Later a full ring (the recording thread far behind) drops the block.
  while (!ring_.Write(data, bytes)) {
    if (played_ || stop_ || lost_ || state_ == kEnded) return;
    std::unique_lock lock(roomMutex_);
    room_.wait_for(lock, std::chrono::milliseconds(10));
  }
  // The recording thread waits for whole periods; a wakeup for every block would find none.
  if (ring_.Available() >= periodBytes_) Wake();
}

void RecordChannel::Wake() {
  signal_.fetch_add(1, std::memory_order_release);
  signal_.notify_one();
}

size_t RecordChannel::NextChunkLocked() {
  if (skipping_) {
    ring_.DiscardTo(skipTo_);
    skipping_ = false;
  }
  if (state_ == kPlaying) {
    const size_t available = ring_.Available();
    // A lost device gives no more: what is left goes out as it is.
    if (lost_) return std::min<size_t>(available, periodBytes_);
    return available >= periodBytes_ ? periodBytes_ : 0;
  }
  if (draining_) {
    const uint64_t left = drainTo_ - std::min(drainTo_, ring_.ReadTotal());
    if (left > 0) return size_t(std::min<uint64_t>(left, periodBytes_));
    draining_ = false;
    drained_.notify_all();
  }
  // Held for the first play; dropped while paused after it.
  if (played_) ring_.Discard();
  return 0;
}

void RecordChannel::Deliver(uint8_t* buffer, size_t bytes) {
  ring_.Read(buffer, bytes);
  Remember(buffer, bytes);
  Process(buffer, DWORD(bytes));
  position_.fetch_add(bytes, std::memory_order_relaxed);
}

void RecordChannel::Run(std::shared_ptr<RecordChannel> self) {
  std::vector<uint8_t> buffer(periodBytes_);
  while (!stop_) {
    const uint32_t seen = signal_.load(std::memory_order_acquire);
    size_t bytes;
    bool ending = false;
    {
      std::lock_guard lock(control_);
      bytes = NextChunkLocked();
      ending = bytes == 0 && lost_ && !draining_;
    }
    if (ending) break;
    if (bytes == 0) {
      if (!stop_) signal_.wait(seen, std::memory_order_acquire);
      continue;
    }
    Deliver(buffer.data(), bytes);
    if (!proc_(Handle(), buffer.data(), DWORD(bytes), user_)) break;
  }
  {
    std::lock_guard lock(control_);
    running_ = false;
    draining_ = false;
    drained_.notify_all();
    if (!stop_) {
      state_ = kEnded;
      source_->Pause(true);
    }
    // Freed from inside the RECORDPROC: nobody waits for this thread, so it finishes the free.
    if (freed_ && thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
      Release();
    }
  }
  // This may have been the last reference: nothing touches the channel after it.
  self.reset();
}

void RecordChannel::Remember(const uint8_t* data, size_t bytes) {
  const SampleFormat& f = Format();
  const size_t frames = bytes / f.FrameBytes();
  std::lock_guard lock(historyMutex_);
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (DWORD c = 0; c < f.chans; ++c) {
      const size_t k = i * f.chans + c;
      if (f.isFloat) {
        float v;
        std::memcpy(&v, data + k * 4, 4);
        sum += v;
      } else {
        int16_t v;
        std::memcpy(&v, data + k * 2, 2);
        sum += float(v) / 32768.0f;
      }
    }
    history_[historyAt_] = sum / float(f.chans);
    historyAt_ = (historyAt_ + 1) % kFftSize;
  }
  framesSeen_ += frames;
}

BOOL RecordChannel::Play(BOOL) {
  std::lock_guard lock(control_);
  if (freed_ || state_ == kEnded) return Fail(BASS_ERROR_NOPLAY, FALSE);
  if (state_ == kPaused) {
    // The first play takes what the device has captured since the start; a resume takes from
    // its own moment on, after any rest of the pause still to be handed on.
    if (!played_) {
      played_ = true;
      room_.notify_all();
    } else if (!draining_) {
      skipTo_ = ring_.Written();
      skipping_ = true;
    }
    draining_ = false;
    state_ = kPlaying;
    Wake();
  }
  return Succeed(TRUE);
}

BOOL RecordChannel::Pause() {
  std::unique_lock lock(control_);
  if (freed_ || state_ == kEnded) return Fail(BASS_ERROR_NOPLAY, FALSE);
  if (state_ == kPaused) return Fail(BASS_ERROR_ALREADY, FALSE);
  state_ = kPaused;
  // Everything captured up to now is handed on, the part-filled period as a shorter buffer,
  // before the pause returns: a stop right after it then has the last word in the file.
  drainTo_ = ring_.Written();
  draining_ = true;
  Wake();
  // Not from the RECORDPROC itself: its thread cannot deliver while it waits here.
  if (std::this_thread::get_id() != threadId_)
    drained_.wait(lock, [&] { return !draining_ || !running_ || stop_; });
  return Succeed(TRUE);
}

BOOL RecordChannel::Stop() {
  auto self = Handles::Remove(Handle());
  if (!self) return Fail(BASS_ERROR_HANDLE, FALSE);
  Free();
  return Succeed(TRUE);
}

DWORD RecordChannel::IsActive() {
  {
    // A device that has gone ends the take: the thread hands on what is left, then stops. The
    // lock keeps the source from being closed meanwhile.
    std::lock_guard lock(control_);
    if (state_ != kEnded && !lost_ && !released_ && source_ && source_->Lost()) {
      lost_ = true;
      Wake();
    }
  }
  switch (state_.load()) {
    case kPlaying: return Succeed(BASS_ACTIVE_PLAYING);
    case kPaused: return Succeed(BASS_ACTIVE_PAUSED);
    default: return Succeed(BASS_ACTIVE_STOPPED);
  }
}

QWORD RecordChannel::Position() { return Succeed(QWORD(position_.load(std::memory_order_relaxed))); }

DWORD RecordChannel::GetData(void* buffer, DWORD length) {
  std::unique_lock lock(historyMutex_);
  const uint64_t frames = std::min<uint64_t>(framesSeen_, kFftSize);
  if (length == BASS_DATA_AVAILABLE) return Succeed(DWORD(frames * Format().FrameBytes()));
  if (length != BASS_DATA_FFT4096) return Fail(BASS_ERROR_NOTAVAIL, 0xFFFFFFFFu);
  // Oldest first; the frames not captured yet are zeros in front.
  std::vector<float> mono(kFftSize, 0.0f);
  for (uint64_t i = 0; i < frames; ++i) {
    const size_t from = (historyAt_ + kFftSize - frames + i) % kFftSize;
    mono[size_t(kFftSize - frames + i)] = history_[from];
  }
  lock.unlock();
  ComputeFft4096(mono.data(), static_cast<float*>(buffer));
  return Succeed(DWORD(kFftBins * sizeof(float)));
}

void RecordChannel::Free() {
  std::thread thread;
  {
    std::lock_guard lock(control_);
    if (freed_) return;
    freed_ = true;
    stop_ = true;
    drained_.notify_all();
    room_.notify_all();
    Wake();
    // From inside its own RECORDPROC: mark only; the thread finishes the free when it returns.
    if (std::this_thread::get_id() == threadId_) return;
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard lock(control_);
  Release();
}

void RecordChannel::Release() {
  if (released_) return;
  released_ = true;
  if (source_) source_->Close();
  if (state_ != kEnded) state_ = kEnded;
  ReleaseEncoders();
  ForgetChannel(device_, this);
}

}  // namespace vocamo::bass
