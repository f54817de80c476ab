/*
 * Pulls frames from a subclass's ReadFrames, runs them through Process and delivers them in one of
 * two ways: to the caller of a decoding stream, or as resampled stereo added to the output's mix.
 * Playback keeps two clocks, output frames and source frames, and each mixed block leaves a mark
 * that ties them, so that positions follow what is heard and not what was read. Play, Stop and
 * SetPosition move the stream under readMutex_, and Reposition leaves the resampler and carried
 * samples for the next MixInto to reset.
 */
#include "streams/stream.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/fft.h"
#include "output/output.h"
#include "output/syncs.h"

namespace vocamo::bass {

namespace {

constexpr DWORD kFail = 0xFFFFFFFFu;
constexpr QWORD kFailQ = ~QWORD{0};
constexpr size_t kChunkFrames = 16384;
constexpr size_t kChunkBytes = 4 << 20;
// The resampler's filter grows with the ratio it brings down (gigabytes for a file claiming
// 2^31 Hz). Beyond this ratio a stream plays unresampled, as when the resampler cannot be set up.
constexpr double kMaxResampleRatio = 32;

// More than two channels fold down: even channels left, odd right, scaled by 2 / C.
void ToStereo(const float* in, size_t frames, DWORD chans, float* out) {
  if (chans == 1) {
    for (size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
  } else if (chans == 2) {
    std::memcpy(out, in, frames * 2 * sizeof(float));
  } else {
    // Six channels give a scale of 1/3, so left is (c0 + c2 + c4) / 3 and stays within the range
    // of its inputs.
    float scale = 2.0f / static_cast<float>(chans);
    for (size_t i = 0; i < frames; ++i) {
      float l = 0, r = 0;
      for (DWORD c = 0; c < chans; ++c) (c % 2 ? r : l) += in[i * chans + c];
      out[2 * i] = l * scale;
      out[2 * i + 1] = r * scale;
    }
  }
}

}  // namespace

Stream::Stream(SampleFormat format, DWORD flags) : Channel(format, flags) {}

Stream::~Stream() { swr_free(&swr_); }

uint64_t Stream::HeardFrame() { return output_ ? output_->Heard() : 0; }

// For a playing stream this looks, newest first, for the last mark that has begun to sound and
// interpolates inside it. It takes no lock, so it can run while MixInto adds marks.
uint64_t Stream::PositionFrames() {
  if (IsDecode()) return readPos_.load();
  uint64_t heard = HeardFrame();
  uint64_t count = markCount_.load(std::memory_order_acquire);
  // Marks from before the last move are left out, and so are the 8 oldest slots of the ring, which
  // the writer may be about to overwrite.
  uint64_t first = std::max(sessionStart_.load(std::memory_order_acquire), count > kMarks - 8 ? count - (kMarks - 8) : 0);
  for (uint64_t i = count; i > first; --i) {
    const Mark& m = marks_[(i - 1) % kMarks];
    uint64_t outStart = m.outStart.load(std::memory_order_relaxed);
    if (outStart > heard) continue;
    uint64_t outFrames = m.outFrames.load(std::memory_order_relaxed);
    uint64_t srcStart = m.srcStart.load(std::memory_order_relaxed);
    uint64_t srcFrames = m.srcFrames.load(std::memory_order_relaxed);
    // Behind the end of the mark the position stands still, as when the stream starves, instead of
    // running ahead of the source.
    if (heard >= outStart + outFrames || outFrames == 0) return srcStart + srcFrames;
    // For a mark of 480 output frames from 48000 and 441 source frames from 44100, heard 48240
    // gives 44100 + 240 * 441 / 480 = 44320.
    return srcStart + (heard - outStart) * srcFrames / outFrames;
  }
  // Nothing since the last move has been heard yet, so the answer is the place moved to.
  return basePos_.load();
}

void Stream::PushMark(uint64_t outStart, uint64_t outFrames, uint64_t srcStart, uint64_t srcFrames) {
  uint64_t i = markCount_.load(std::memory_order_relaxed);
  Mark& m = marks_[i % kMarks];
  m.outStart.store(outStart, std::memory_order_relaxed);
  m.outFrames.store(outFrames, std::memory_order_relaxed);
  m.srcStart.store(srcStart, std::memory_order_relaxed);
  m.srcFrames.store(srcFrames, std::memory_order_relaxed);
  // The release store publishes the four fields above; a reader that acquires the new count sees
  // them filled in.
  markCount_.store(i + 1, std::memory_order_release);
}

// Running out of source is not enough: the last mixed frame has to be heard as well.
bool Stream::Ended() { return drained_.load() && HeardFrame() >= drainedAt_.load(); }

// Callers hold readMutex_. The seek comes first, so that a refused one leaves the playback state
// as it was.
bool Stream::Reposition(uint64_t frame) {
  if (!SeekFrames(frame)) return false;
  // A stream that played to its end stays stopped when moved.
  if (state_.load() == kPlaying && Ended()) state_ = kStopped;
  if (output_ && state_.load() == kPlaying) output_->Flush();
  readPos_ = frame;
  atEnd_ = AtEnd();
  basePos_ = frame;
  // Older marks describe the place left behind; from here on PositionFrames answers basePos_ until
  // a new mark is heard.
  sessionStart_.store(markCount_.load(), std::memory_order_release);
  ++session_;
  drained_ = false;
  // The carried samples and the resampler still hold sound from the old place, and the next
  // MixInto drops them.
  resetPending_ = true;
  return true;
}

BOOL Stream::Play(BOOL restart) {
  if (IsDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
  if (!output_) return Fail(BASS_ERROR_INIT, FALSE);
  std::lock_guard lock(readMutex_);
  // An ended stream plays again from the start.
  if ((restart || Ended()) && !Reposition(0)) return Fail(BASS_ERROR_POSITION, FALSE);
  state_ = kPlaying;
  return Succeed(TRUE);
}

BOOL Stream::Pause() {
  if (IsDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
  if (state_ == kPaused) return Fail(BASS_ERROR_ALREADY, FALSE);
  // A stalled stream may be paused too; one that has played to its end may not, although its
  // state_ is still kPlaying.
  DWORD active = IsActive();
  if (active != BASS_ACTIVE_PLAYING && active != BASS_ACTIVE_STALLED) return Fail(BASS_ERROR_NOPLAY, FALSE);
  state_ = kPaused;
  return Succeed(TRUE);
}

BOOL Stream::Stop() {
  if (IsDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
  std::lock_guard lock(readMutex_);
  if (state_ != kStopped) {
    // What was queued but not heard plays again on the next resume.
    uint64_t heard = PositionFrames();
    if (output_) output_->Flush();
    // Set ahead of Reposition, which would otherwise flush the output a second time.
    state_ = kStopped;
    Reposition(heard);
  }
  return Succeed(TRUE);
}

DWORD Stream::IsActive() {
  // A decoding stream has no play state of its own; it counts as playing until its data ends.
  if (IsDecode()) return Succeed(atEnd_.load() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING);
  switch (state_.load()) {
    case kPaused:
      return Succeed(BASS_ACTIVE_PAUSED);
    case kPlaying:
      if (Ended()) return Succeed(BASS_ACTIVE_STOPPED);
      return Succeed(starved_.load() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING);
    default:
      return Succeed(BASS_ACTIVE_STOPPED);
  }
}

QWORD Stream::Length() {
  uint64_t frames;
  if (!LengthFrames(frames)) return Fail(BASS_ERROR_NOTAVAIL, kFailQ);
  return Succeed(frames * Format().FrameBytes());
}

QWORD Stream::Position() { return Succeed(PositionFrames() * Format().FrameBytes()); }

BOOL Stream::SetPosition(QWORD bytes) {
  // A position inside a frame is rounded down: with 4 bytes per frame, byte 1003 becomes frame
  // 250.
  uint64_t frame = bytes / Format().FrameBytes();
  uint64_t length;
  if (!LengthFrames(length)) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
  if (frame > length) return Fail(BASS_ERROR_POSITION, FALSE);
  std::lock_guard lock(readMutex_);
  if (!Reposition(frame)) return Fail(BASS_ERROR_POSITION, FALSE);
  return Succeed(TRUE);
}

DWORD Stream::GetData(void* buffer, DWORD length) {
  const SampleFormat& f = Format();
  // The two special requests are compared as whole values before BASS_DATA_FLOAT is masked out of
  // the length.
  if (length == BASS_DATA_FFT4096) {
    if (IsDecode()) return Fail(BASS_ERROR_NOTAVAIL, kFail);
    return Spectrum(static_cast<float*>(buffer));
  }
  if (length == BASS_DATA_AVAILABLE) {
    if (IsDecode()) return Succeed(DWORD{0});
    // What was read but not heard yet counts as available. The two values are loaded separately,
    // hence the guard against a negative difference.
    uint64_t heard = PositionFrames(), read = readPos_.load();
    uint64_t bytes = (read > heard ? read - heard : 0) * f.FrameBytes();
    return Succeed(static_cast<DWORD>(std::min<uint64_t>(bytes, 0x7FFFFFFF)));
  }
  if (!IsDecode()) return Fail(BASS_ERROR_NOTAVAIL, kFail);
  bool asFloat = (length & BASS_DATA_FLOAT) != 0;
  DWORD bytes = length & ~BASS_DATA_FLOAT;
  ReadLock lock(*this);
  size_t got;
  if (asFloat && !f.isFloat) {
    // The length counts the caller's float bytes: 8192 bytes of stereo are 1024 frames, which take
    // 4096 bytes of 16-bit data in scratch_.
    size_t frames = bytes / (f.chans * sizeof(float));
    if (frames == 0) return Succeed(DWORD{0});
    scratch_.resize(frames * f.FrameBytes());
    auto* narrow = reinterpret_cast<int16_t*>(scratch_.data());
    got = ReadFrames(narrow, frames);
    if (got) {
      // Process gets the samples in the stream's own format, so the conversion to float comes
      // after it.
      Process(narrow, static_cast<DWORD>(got * f.FrameBytes()));
      Int16ToFloat(narrow, static_cast<float*>(buffer), got * f.chans);
    }
    readPos_ += got;
    atEnd_ = AtEnd();
    if (!got) return AtEnd() ? Fail(BASS_ERROR_ENDED, kFail) : Succeed(DWORD{0});
    return Succeed(static_cast<DWORD>(got * f.chans * sizeof(float)));
  }
  // A float stream delivers floats with or without BASS_DATA_FLOAT.
  size_t frames = bytes / f.FrameBytes();
  if (frames == 0) return Succeed(DWORD{0});
  got = ReadFrames(buffer, frames);
  if (got) Process(buffer, static_cast<DWORD>(got * f.FrameBytes()));
  readPos_ += got;
  atEnd_ = AtEnd();
  // No frames can mean the end or just no data at the moment; only the end is an error.
  if (!got) return AtEnd() ? Fail(BASS_ERROR_ENDED, kFail) : Succeed(DWORD{0});
  return Succeed(static_cast<DWORD>(got * f.FrameBytes()));
}

DWORD Stream::FeedEncoders(DWORD length) {
  if (!IsDecode()) return Fail(BASS_ERROR_NOTAVAIL, kFail);
  const SampleFormat& f = Format();
  size_t frames = length / f.FrameBytes();
  if (frames == 0) return Succeed(DWORD{0});
  ReadLock lock(*this);
  FileBytes bytes;
  // SkipFileFrames may lower this to what is left. If it declines, ReadFrames replaces the value.
  size_t got = frames;
  // Samples the file holds as they are go to the encoders from there, unless a DSP wants them.
  if (!HasDsps() && SkipFileFrames(got, bytes)) {
    ProcessFile(bytes);
  } else {
    scratch_.resize(frames * f.FrameBytes());
    got = ReadFrames(scratch_.data(), frames);
    if (got) Process(scratch_.data(), static_cast<DWORD>(got * f.FrameBytes()));
  }
  readPos_ += got;
  atEnd_ = AtEnd();
  if (!got) return AtEnd() ? Fail(BASS_ERROR_ENDED, kFail) : Succeed(DWORD{0});
  return Succeed(static_cast<DWORD>(got * f.FrameBytes()));
}

HSYNC Stream::SetSync(DWORD type, QWORD param, SYNCPROC* proc, void* user) {
  // Syncs wait for a position to be heard, and a decoding stream has no output.
  if (IsDecode()) return Fail(BASS_ERROR_DECODE, HSYNC{0});
  auto self = Handles::Get<Stream>(Handle());
  if (!self) return Fail(BASS_ERROR_HANDLE, HSYNC{0});
  return Succeed(syncs::Add(self, param, (type & BASS_SYNC_ONETIME) != 0, proc, user));
}

BOOL Stream::RemoveSync(HSYNC sync) {
  return syncs::Remove(Handle(), sync) ? Succeed(TRUE) : Fail(BASS_ERROR_HANDLE, FALSE);
}

BOOL Stream::SetAttribute(DWORD, float value) {
  // 0 is the stream's own rate; anything else is a rate in Hz the resampler can take.
  if (value != 0 && (value < 100 || value > 1000000)) return Fail(BASS_ERROR_ILLPARAM, FALSE);
  // Takes effect at the next mixed block, where MixInto notices the new rate and sets up the
  // resampler again.
  freq_ = value;
  return Succeed(TRUE);
}

void Stream::Free() {
  state_ = kStopped;
  if (output_) output_->Remove(this);
  syncs::RemoveAll(Handle());
  ReleaseEncoders();
  // A read in progress on another thread ends first.
  if (reader_.load() != std::this_thread::get_id()) std::lock_guard lock(readMutex_);
}

// Keeps a mono mix of the source in a ring where source frame n sits in slot n % kHistory.
// historyEnd_ therefore has to run in step with readPos_, which MixInto restores after a move.
void Stream::PushHistory(const float* in, size_t frames) {
  const DWORD chans = Format().chans;
  std::lock_guard lock(historyMutex_);
  if (history_.empty()) history_.assign(kHistory, 0.0f);
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (DWORD c = 0; c < chans; ++c) sum += in[i * chans + c];
    history_[historyEnd_++ % kHistory] = sum / static_cast<float>(chans);
  }
}

DWORD Stream::Spectrum(float* out) {
  std::vector<float> mono(kFftSize, 0.0f);
  // The window ends at the frame being heard, not at the last one read, so the spectrum matches
  // the sound.
  uint64_t end = PositionFrames();
  {
    std::lock_guard lock(historyMutex_);
    if (!history_.empty()) {
      end = std::min(end, historyEnd_);
      uint64_t oldest = historyEnd_ > kHistory ? historyEnd_ - kHistory : 0;
      for (int n = 0; n < kFftSize; ++n) {
        uint64_t frame = end - kFftSize + static_cast<uint64_t>(n);
        // The first test keeps frame from wrapping below 0: with end at 1000, the entries before n
        // = kFftSize - 1000 stay silent. The others skip frames the ring no longer holds or has
        // not received.
        if (end >= kFftSize - static_cast<uint64_t>(n) && frame >= oldest && frame < historyEnd_) mono[n] = history_[frame % kHistory];
      }
    }
  }
  ComputeFft4096(mono.data(), out);
  return Succeed(static_cast<DWORD>(kFftBins * sizeof(float)));
}

// Adds up to `frames` stereo frames to mix, where outStart is the block's place on the output
// clock. It fills carry_ until the block is covered, mixes from it, then records a mark.
void Stream::MixInto(float* mix, size_t frames, uint64_t outStart, DWORD rate) {
  ReadLock lock(*this);
  if (state_.load() != kPlaying || drained_.load()) return;
  const SampleFormat& f = Format();
  if (resetPending_) {
    resetPending_ = false;
    starved_ = false;
    decoderEnded_ = false;
    carry_.clear();
    carryPos_ = 0;
    srcHead_ = static_cast<double>(readPos_.load());
    swr_free(&swr_);
    // No stream rate equals 0, so the check below sets up the resampler afresh.
    swrRate_ = 0;
    std::lock_guard h(historyMutex_);
    historyEnd_ = readPos_.load();
    std::fill(history_.begin(), history_.end(), 0.0f);
  }
  float wanted = freq_.load();
  double srcRate = wanted > 0 ? wanted : f.rate;
  if (srcRate != swrRate_ || rate != swrOutRate_) {
    swr_free(&swr_);
    swrRate_ = srcRate;
    swrOutRate_ = rate;
    if (std::lround(srcRate) != static_cast<long>(rate) && srcRate <= rate * kMaxResampleRatio) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLT, static_cast<int>(rate), &stereo, AV_SAMPLE_FMT_FLT,
                              static_cast<int>(std::lround(srcRate)), 0, nullptr) < 0 ||
          swr_init(swr_) < 0)
        swr_free(&swr_);
    }
  }
  // Source frames per output frame: 44100 Hz into 48000 Hz gives 0.91875. Without a resampler the
  // frames pass one to one.
  const double ratio = swr_ ? srcRate / rate : 1.0;

  while ((carry_.size() - carryPos_) / 2 < frames && !decoderEnded_) {
    size_t have = (carry_.size() - carryPos_) / 2;
    // For 480 missing frames at 0.91875 this asks for 441 + 16 = 457. The extra covers what the
    // filter holds back, and the loop comes round again if that falls short.
    size_t want = static_cast<size_t>(std::ceil((frames - have) * ratio)) + (swr_ ? 16 : 0);
    // A file of thousands of channels reads fewer frames per chunk, not gigabytes at once.
    want = std::clamp<size_t>(want, 1, std::max<size_t>(1, std::min(kChunkFrames, kChunkBytes / f.FrameBytes())));
    scratch_.resize(want * f.FrameBytes());
    size_t got = ReadFrames(scratch_.data(), want);
    if (got == 0) {
      // With no data for now the block stays short, so that one slow source does not hold up the
      // mix.
      if (!AtEnd()) break;
      decoderEnded_ = true;
      if (swr_) {
        // At the end the filter still holds some frames; a convert call without input brings them
        // out. The buffer grows to the upper bound first and is then cut to what arrived, with an
        // error counting as 0.
        int pending = swr_get_out_samples(swr_, 0);
        if (pending > 0) {
          size_t base = carry_.size();
          carry_.resize(base + static_cast<size_t>(pending) * 2);
          auto* dst = reinterpret_cast<uint8_t*>(carry_.data() + base);
          int n = swr_convert(swr_, &dst, pending, nullptr, 0);
          carry_.resize(base + static_cast<size_t>(std::max(n, 0)) * 2);
        }
      }
      break;
    }
    Process(scratch_.data(), static_cast<DWORD>(got * f.FrameBytes()));
    readPos_ += got;
    const float* samples;
    if (f.isFloat) {
      samples = reinterpret_cast<const float*>(scratch_.data());
    } else {
      floats_.resize(got * f.chans);
      Int16ToFloat(reinterpret_cast<const int16_t*>(scratch_.data()), floats_.data(), got * f.chans);
      samples = floats_.data();
    }
    // Taken before resampling, because the history is indexed by source frames.
    PushHistory(samples, got);
    stereo_.resize(got * 2);
    ToStereo(samples, got, f.chans, stereo_.data());
    if (swr_) {
      int capacity = swr_get_out_samples(swr_, static_cast<int>(got));
      size_t base = carry_.size();
      carry_.resize(base + static_cast<size_t>(std::max(capacity, 0)) * 2);
      auto* dst = reinterpret_cast<uint8_t*>(carry_.data() + base);
      const auto* src = reinterpret_cast<const uint8_t*>(stereo_.data());
      int n = swr_convert(swr_, &dst, capacity, &src, static_cast<int>(got));
      carry_.resize(base + static_cast<size_t>(std::max(n, 0)) * 2);
    } else {
      carry_.insert(carry_.end(), stereo_.begin(), stereo_.end());
    }
  }

  size_t take = std::min(frames, (carry_.size() - carryPos_) / 2);
  const float* from = carry_.data() + carryPos_;
  for (size_t i = 0; i < take * 2; ++i) mix[i] += from[i];
  carryPos_ += take * 2;
  // Erasing moves the rest of the buffer down, so it waits until everything is used or more than
  // 65536 floats, 32768 stereo frames, lie behind.
  if (carryPos_ == carry_.size() || carryPos_ > (1u << 16)) {
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(carryPos_));
    carryPos_ = 0;
  }

  uint64_t read = readPos_.load();
  // srcHead_ keeps the fraction between blocks, so rounding does not add up to a drift. It is
  // capped at what was really read.
  uint64_t srcStart = std::min<uint64_t>(static_cast<uint64_t>(srcHead_), read);
  srcHead_ += static_cast<double>(take) * ratio;
  bool finished = decoderEnded_ && carry_.size() == carryPos_;
  // The last mark ends exactly at the read position, so that the reported position reaches the end
  // despite rounding.
  uint64_t srcEnd = finished ? read : std::min<uint64_t>(static_cast<uint64_t>(srcHead_), read);
  // A finish without frames still gets a mark; PositionFrames answers an empty one with its source
  // end.
  if (take || finished) PushMark(outStart, take, srcStart, srcEnd - srcStart);
  // The source had nothing for this block (a user stream without data, a decoder behind).
  starved_ = take < frames && !finished;
  if (finished) {
    // Stored before drained_, because Ended looks at drained_ first and then relies on this value.
    drainedAt_ = outStart + take;
    drained_ = true;
  }
}

}  // namespace vocamo::bass
