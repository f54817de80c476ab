// The common part of every encoder kind: one stop, a dead state, whole frames, the FP_16BIT
// conversion, and the test-only write fault. Write and Stop are serialised; Active reads atomics
// only, so the recording thread can ask at any time.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "core/encoder.h"

namespace vocamo::bass {

class FeedEncoder : public Encoder {
 public:
  FeedEncoder(DWORD channel, SampleFormat input, DWORD flags);
  bool Write(const void* buffer, DWORD length) final;
  // Whole frames that need no conversion go to WriteFileFrames as they stand; anything else
  // is read and written as Write would.
  bool WriteFile(const FileBytes& bytes) final;
  bool Active() override;
  bool Stop() final;

  // The format the output gets: the input's, or 16-bit with BASS_ENCODE_FP_16BIT.
  SampleFormat Output() const;

 protected:
  // Takes whole frames of the output format; false when the output failed (the encoder dies).
  virtual bool WriteFrames(const void* data, size_t bytes) = 0;
  // Whole frames of the output format lying in a file; the default reads them through a
  // buffer into WriteFrames.
  virtual bool WriteFileFrames(const FileBytes& bytes);
  // Finishes the output; true when it is complete.
  virtual bool Finish() = 0;
  // Marks the encoder dead (an output error seen outside WriteFrames, e.g. by a thread).
  void MarkDead() { dead_ = true; }
  bool Dead() const { return dead_; }

 private:
  // Write's work once the checks passed, with the mutex held.
  bool WriteLocked(const uint8_t* data, size_t length);
  // The checks every write makes first; false (the error code set) when it may not go on.
  bool MayWrite();

  std::mutex mutex_;
  std::atomic<bool> dead_{false};
  std::atomic<bool> stopped_{false};
  bool result_ = false;
  std::vector<uint8_t> carry_;  // a partial input frame kept for the next write
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> fileBuffer_;
};

// Reads the bytes whole into `out`; false when the file cannot give them all.
bool ReadFileBytes(const FileBytes& bytes, uint8_t* out);

// Test-only fault switches: each makes the next matching write fail once.
bool TakeFileWriteFault();
bool TakeEncoderWriteFault();

}  // namespace vocamo::bass
