/*
 * Turns writes of any length into whole frames of the output format for a derived encoder. Write
 * and WriteFile take the mutex, pass MayWrite and end in the derived WriteFrames or
 * WriteFileFrames, while a partial input frame waits in carry_ for the next write. An output
 * failure sets dead_, after which writes are refused; Stop still runs Finish, once, and keeps its
 * result.
 */
#include "encoders/feed_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"

namespace vocamo::bass {

namespace {
std::atomic<bool> failFileWrite{false};
std::atomic<bool> failEncoderWrite{false};
}  // namespace

// pread takes its own offset, so the descriptor's file position is neither used nor moved, and a
// short read resumes at `done`.
bool ReadFileBytes(const FileBytes& bytes, uint8_t* out) {
  for (size_t done = 0; done < bytes.length;) {
    const ssize_t n = ::pread(bytes.fd, out + done, bytes.length - done, static_cast<off_t>(bytes.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // unreadable, or the file got shorter
    done += static_cast<size_t>(n);
  }
  return true;
}

// exchange reads and clears in one step, so one armed fault hits a single write even with several
// threads asking.
bool TakeFileWriteFault() { return failFileWrite.exchange(false); }
bool TakeEncoderWriteFault() { return failEncoderWrite.exchange(false); }

FeedEncoder::FeedEncoder(DWORD channel, SampleFormat input, DWORD flags) : Encoder(channel, input, flags) {}

SampleFormat FeedEncoder::Output() const {
  SampleFormat out = Input();
  if (Flags() & BASS_ENCODE_FP_16BIT) out.isFloat = false;
  return out;
}

bool FeedEncoder::MayWrite() {
  // Stopped is tested before dead, so an encoder that died and was then stopped reports HANDLE.
  // The armed fault is taken last: a write refused by either state leaves it for a later one.
  if (stopped_) return Fail(BASS_ERROR_HANDLE, false);
  if (dead_) return Fail(BASS_ERROR_ENCODER, false);
  if (TakeEncoderWriteFault()) {
    dead_ = true;
    return Fail(BASS_ERROR_ENCODER, false);
  }
  return true;
}

bool FeedEncoder::Write(const void* buffer, DWORD length) {
  std::lock_guard lock(mutex_);
  if (!MayWrite()) return false;
  if (!buffer || length == 0) return Succeed(true);
  return WriteLocked(static_cast<const uint8_t*>(buffer), length);
}

bool FeedEncoder::WriteFile(const FileBytes& bytes) {
  std::lock_guard lock(mutex_);
  if (!MayWrite()) return false;
  if (bytes.length == 0) return Succeed(true);
  // Carried bytes rule out the direct path, since the file's first bytes would then complete an
  // older frame instead of starting a new one.
  const bool asTheyStand = carry_.empty() && bytes.length % Input().FrameBytes() == 0 && Input().isFloat == Output().isFloat;
  if (asTheyStand) {
    if (WriteFileFrames(bytes)) return Succeed(true);
    dead_ = true;
    return Fail(BASS_ERROR_ENCODER, false);
  }
  std::vector<uint8_t> data(bytes.length);
  if (!ReadFileBytes(bytes, data.data())) {
    dead_ = true;
    return Fail(BASS_ERROR_ENCODER, false);
  }
  return WriteLocked(data.data(), data.size());
}

bool FeedEncoder::WriteFileFrames(const FileBytes& bytes) {
  constexpr size_t kBlock = 1 << 20;
  fileBuffer_.resize(std::min(bytes.length, kBlock));
  for (size_t done = 0; done < bytes.length;) {
    const size_t n = std::min(bytes.length - done, kBlock);
    if (!ReadFileBytes({nullptr, bytes.fd, bytes.offset + done, n}, fileBuffer_.data()) ||
        !WriteFrames(fileBuffer_.data(), n))
      return false;
    done += n;
  }
  return true;
}

bool FeedEncoder::WriteLocked(const uint8_t* data, size_t length) {
  const size_t frameBytes = Input().FrameBytes();
  // Complete a partial frame left from the last write first.
  std::vector<uint8_t> joined;
  if (!carry_.empty()) {
    joined = carry_;
    joined.insert(joined.end(), data, data + length);
    carry_.clear();
    data = joined.data();
    length = joined.size();
  }
  // With 8-byte frames and 20 bytes, 16 go on and 4 are carried. `data` may point into `joined` by
  // now but not into carry_, so the assign below does not read what it overwrites.
  const size_t whole = length - length % frameBytes;
  carry_.assign(data + whole, data + length);
  if (whole == 0) return Succeed(true);
  const void* frames = data;
  size_t bytes = whole;
  if (Input().isFloat && !Output().isFloat) {
    // Each 4-byte float becomes a 2-byte integer: 16 bytes in are 4 samples and 8 bytes out.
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
  // dead_ is read after Finish because Finish can itself mark the encoder dead. Later calls return
  // this stored result.
  result_ = finished && !dead_;
  return result_;
}

}  // namespace vocamo::bass

extern "C" void BASSX_Test_FailNextFileWrite(void) { vocamo::bass::failFileWrite = true; }
extern "C" void BASSX_Test_FailNextEncoderWrite(void) { vocamo::bass::failEncoderWrite = true; }
