#include "encoders/feed_encoder.h"

#include <cstring>

#include "core/error.h"

namespace vocamo::bass {

namespace {
std::atomic<bool> failFileWrite{false};
std::atomic<bool> failEncoderWrite{false};
}  // namespace

bool TakeFileWriteFault() { return failFileWrite.exchange(false); }
bool TakeEncoderWriteFault() { return failEncoderWrite.exchange(false); }

FeedEncoder::FeedEncoder(DWORD channel, SampleFormat input, DWORD flags) : Encoder(channel, input, flags) {}

SampleFormat FeedEncoder::Output() const {
  SampleFormat out = Input();
  if (Flags() & BASS_ENCODE_FP_16BIT) out.isFloat = false;
  return out;
}

bool FeedEncoder::Write(const void* buffer, DWORD length) {
  std::lock_guard lock(mutex_);
  if (stopped_) return Fail(BASS_ERROR_HANDLE, false);
  if (dead_) return Fail(BASS_ERROR_ENCODER, false);
  if (TakeEncoderWriteFault()) {
    dead_ = true;
    return Fail(BASS_ERROR_ENCODER, false);
  }
  if (!buffer || length == 0) return Succeed(true);
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  const size_t frameBytes = Input().FrameBytes();
  // Complete a partial frame left from the last write first.
  std::vector<uint8_t> joined;
  if (!carry_.empty()) {
    joined = carry_;
    joined.insert(joined.end(), data, data + length);
    carry_.clear();
    data = joined.data();
    length = DWORD(joined.size());
  }
  const size_t whole = length - length % frameBytes;
  carry_.assign(data + whole, data + length);
  if (whole == 0) return Succeed(true);
  const void* frames = data;
  size_t bytes = whole;
  if (Input().isFloat && !Output().isFloat) {
    scratch_.resize(whole / 2);
    FloatToInt16(reinterpret_cast<const float*>(data), reinterpret_cast<int16_t*>(scratch_.data()), whole / 4);
    frames = scratch_.data();
    bytes = scratch_.size();
  }
  if (!WriteFrames(frames, bytes)) {
    dead_ = true;
    return Fail(BASS_ERROR_ENCODER, false);
  }
  return Succeed(true);
}

bool FeedEncoder::Active() { return !dead_ && !stopped_; }

bool FeedEncoder::Stop() {
  std::lock_guard lock(mutex_);
  if (stopped_) return result_;
  stopped_ = true;
  const bool finished = Finish();
  result_ = finished && !dead_;
  return result_;
}

}  // namespace vocamo::bass

extern "C" void BASSX_Test_FailNextFileWrite(void) { vocamo::bass::failFileWrite = true; }
extern "C" void BASSX_Test_FailNextEncoderWrite(void) { vocamo::bass::failEncoderWrite = true; }
