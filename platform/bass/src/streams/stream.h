// The base of file streams and user streams: channels made by BASS_StreamCreate*, freed by
// BASS_StreamFree (recording channels are freed by BASS_ChannelStop / BASS_RecordFree instead).
// A decode stream is read through BASS_ChannelGetData; a playable one is mixed by the output
// feeder, and its position is the one being heard, mapped from output frames through marks.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/channel.h"

struct SwrContext;

namespace vocamo::bass {

class Output;

class Stream : public Channel {
 public:
  Stream(SampleFormat format, DWORD flags);
  ~Stream() override;

  // Whether the stream plays on `output` (playable streams only).
  void SetOutput(std::shared_ptr<Output> output) { output_ = std::move(output); }

  BOOL Play(BOOL restart) override;
  BOOL Pause() override;
  BOOL Stop() override;
  DWORD IsActive() override;
  QWORD Length() override;
  QWORD Position() override;
  BOOL SetPosition(QWORD bytes) override;
  DWORD GetData(void* buffer, DWORD length) override;
  DWORD FeedEncoders(DWORD length) override;
  HSYNC SetSync(DWORD type, QWORD param, SYNCPROC* proc, void* user) override;
  BOOL RemoveSync(HSYNC sync) override;
  BOOL SetAttribute(DWORD attrib, float value) override;
  void Free() override;

  // The output feeder: adds up to `frames` stereo frames at `rate` into `mix`, whose first frame
  // is output frame `outStart`. Only for a playing stream.
  void MixInto(float* mix, size_t frames, uint64_t outStart, DWORD rate);
  bool Playing() const { return state_.load() == kPlaying && !drained_.load(); }
  // Changes whenever the position jumps (seek, restart, stop), so that syncs do not fire on it.
  uint64_t Session() const { return session_.load(); }
  // Where the current session started (the frame a seek or restart went to).
  uint64_t SessionStart() const { return basePos_.load(); }
  uint64_t PositionFrames();

 protected:
  // Frames in the stream's format, at most `frames` and never beyond the length; 0 when there
  // are none now. Called with the read lock held.
  virtual size_t ReadFrames(void* out, size_t frames) = 0;
  // For a stream that plays a file's bytes as they stand: passes over up to `frames` frames
  // as ReadFrames would and says where they lie in the file (`frames` set to the number
  // passed). False, with nothing passed, for every other stream.
  virtual bool SkipFileFrames(size_t&, FileBytes&) { return false; }
  virtual bool SeekFrames(uint64_t frame) = 0;
  // True once every frame has been read.
  virtual bool AtEnd() = 0;
  // The length in frames; false for a stream without one.
  virtual bool LengthFrames(uint64_t& frames) = 0;
  // For a stream that is empty from the start.
  void MarkEnded() { atEnd_ = true; }

 private:
  enum State { kStopped, kPlaying, kPaused };
  struct Mark {
    std::atomic<uint64_t> outStart{0}, outFrames{0}, srcStart{0}, srcFrames{0};
  };
  static constexpr size_t kMarks = 256;
  static constexpr size_t kHistory = 16384;

  uint64_t HeardFrame();
  // Every frame mixed and heard.
  bool Ended();
  // Moves the stream to `frame` and starts a new position session. Read lock held.
  bool Reposition(uint64_t frame);
  void PushMark(uint64_t outStart, uint64_t outFrames, uint64_t srcStart, uint64_t srcFrames);
  void PushHistory(const float* stereoOrMore, size_t frames);
  DWORD Spectrum(float* out);

  // The read lock of GetData and the feeder, which also remembers the thread holding it: a
  // free from inside that read (its DSP) must not wait for itself.
  class ReadLock {
   public:
    explicit ReadLock(Stream& s) : stream_(s), lock_(s.readMutex_) { s.reader_ = std::this_thread::get_id(); }
    ~ReadLock() { stream_.reader_ = std::thread::id(); }

   private:
    Stream& stream_;
    std::lock_guard<std::mutex> lock_;
  };

  std::shared_ptr<Output> output_;
  std::mutex readMutex_;
  std::atomic<std::thread::id> reader_{};
  std::atomic<int> state_{kStopped};
  std::atomic<bool> drained_{false};
  std::atomic<bool> starved_{false};
  std::atomic<bool> atEnd_{false};  // a decode stream has delivered its last frame
  std::atomic<uint64_t> drainedAt_{0};
  std::atomic<uint64_t> readPos_{0};
  std::atomic<float> freq_{0};

  Mark marks_[kMarks];
  std::atomic<uint64_t> markCount_{0};
  std::atomic<uint64_t> sessionStart_{0};
  std::atomic<uint64_t> basePos_{0};
  std::atomic<uint64_t> session_{0};

  // Feeder state, under the read lock.
  bool resetPending_ = true;
  bool decoderEnded_ = false;
  SwrContext* swr_ = nullptr;
  double swrRate_ = 0;
  DWORD swrOutRate_ = 0;
  double srcHead_ = 0;
  std::vector<float> carry_;  // resampled stereo frames not mixed yet
  size_t carryPos_ = 0;
  std::vector<uint8_t> scratch_;
  std::vector<float> floats_, stereo_, resampled_;

  std::mutex historyMutex_;
  std::vector<float> history_;  // mono, source frame f at f % kHistory
  uint64_t historyEnd_ = 0;
};

}  // namespace vocamo::bass
