// Where a copy's frames go: a new file renamed over the destination at the end, or the end of
// the destination itself when appending. A failed copy leaves the destination as it was.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "scanner.h"
#include "vocamo/rewrite.h"
#include "vocamo/stream.h"

namespace vocamo::framwise {

class Destination {
 public:
  enum class Result { Done, ReadFailed, WriteFailed };

  explicit Destination(SourceFile& source) : source_(source) {}

  // False when the destination cannot be written. The source is compared with it first, so
  // that a file is never copied into itself.
  bool Open(const std::filesystem::path& path, bool append);

  // Takes the source bytes [position, position + length). Bytes that follow each other in the
  // source go over as one range; what the source's buffer holds of it is written from there
  // before the buffer moves on, so that a walk through the source reads the bytes once.
  Result Add(int64_t position, int64_t length);

  // Makes everything added part of the destination.
  Result Finish();

  // Drops everything added: the new file is removed, an appended file cut back to its size.
  void Discard();

  // Drops what was added and written so far but keeps the destination open for new bytes.
  bool Rewind();
  // The Adds made so far are made once more, in the same order, by a walk that follows: they
  // take nothing and give what they gave the first time.
  void Replay() { replaying_ = adds_; }

 private:
  Result Take(int64_t position, int64_t length);
  // The source's hook before its buffer moves on.
  void WriteHeld();
  Result CopyPending();
  Result CopyRange(int64_t position, int64_t length);
  Result CopyByKernel(int64_t& position, int64_t& length);
  Result CopyThroughBuffer(int64_t& position, int64_t& length);

  SourceFile& source_;
  std::unique_ptr<vocamo::FileRewrite> rewrite_;
  std::unique_ptr<vocamo::FileStream> appended_;
  vocamo::FileStream* output_ = nullptr;
  int64_t originalSize_ = -1;
  bool written_ = false;
  bool kernelCopy_ = true;
  int64_t outputPosition_ = 0;  // where the next byte goes
  int64_t writtenBack_ = 0;     // of a new file, where the writeback started last ends
  std::vector<uint8_t> buffer_;
  int64_t pendingStart_ = 0;
  int64_t pendingLength_ = 0;
  Result deferred_ = Result::Done;  // a failure of a write made by the hook, for the next call
  int64_t adds_ = 0;
  Result lastAdd_ = Result::Done;
  int64_t replaying_ = 0;
  int64_t replayed_ = 0;  // bytes of the Adds replayed
};

}  // namespace vocamo::framwise
