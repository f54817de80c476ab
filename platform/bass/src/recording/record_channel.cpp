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
  thread_ = std::thread([this, self] { Run(self); });
  threadId_ = thread_.get_id();
  if (!paused) source_->Pause(false);
  return true;
}

void RecordChannel::Feed(const void* data, size_t bytes) {
  ring_.Write(data, bytes);
  // The recording thread waits for whole periods; a wakeup for every block would find none.
  if (ring_.Available() >= periodBytes_) Wake();
}

void RecordChannel::Wake() {
  signal_.fetch_add(1, std::memory_order_release);
  signal_.notify_one();
}

void RecordChannel::Run(std::shared_ptr<RecordChannel> self) {
  std::vector<uint8_t> buffer(periodBytes_);
  while (!stop_) {
    const uint32_t seen = signal_.load(std::memory_order_acquire);
    if (flush_.exchange(false)) ring_.Discard();
    if (state_ != kPlaying || ring_.Available() < periodBytes_) {
      if (!stop_) signal_.wait(seen, std::memory_order_acquire);
      continue;
    }
    ring_.Read(buffer.data(), periodBytes_);
    Remember(buffer.data(), periodBytes_);
    Process(buffer.data(), periodBytes_);
    position_.fetch_add(periodBytes_, std::memory_order_relaxed);
    if (!proc_(Handle(), buffer.data(), periodBytes_, user_)) {
      state_ = kEnded;
      source_->Pause(true);
      break;
    }
  }
  {
    std::lock_guard lock(control_);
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
    state_ = kPlaying;
    source_->Pause(false);
    Wake();
  }
  return Succeed(TRUE);
}

BOOL RecordChannel::Pause() {
  std::lock_guard lock(control_);
  if (freed_ || state_ == kEnded) return Fail(BASS_ERROR_NOPLAY, FALSE);
  if (state_ == kPaused) return Fail(BASS_ERROR_ALREADY, FALSE);
  state_ = kPaused;
  source_->Pause(true);
  // What was captured before the pause must not come out in a burst at the resume.
  flush_ = true;
  Wake();
  return Succeed(TRUE);
}

BOOL RecordChannel::Stop() {
  auto self = Handles::Remove(Handle());
  if (!self) return Fail(BASS_ERROR_HANDLE, FALSE);
  Free();
  return Succeed(TRUE);
}

DWORD RecordChannel::IsActive() {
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
