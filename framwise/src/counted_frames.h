// What a copy's own count keeps of the frames it passes, so that the copy that follows needs no
// second search through the file: which frames before the range begin after a gap, and where
// every frame of the range lies. The record is bounded; past its bound the copy searches on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vocamo::framwise {

class CountedFrames {
 public:
  // The range starts at frame `first`.
  explicit CountedFrames(int64_t first) : first_(first) {}

  // Frame `index` of the count, in order from 0; `gap`: it does not begin where the previous
  // one ended.
  void Add(int64_t index, int64_t position, int32_t length, bool gap);

  // False when nothing usable was kept (too many gaps before the range).
  bool Usable() const { return usable_; }

  // One frame of the copy's walk, in order from 0. For frames before the range only `gap` is
  // known. False once the record ends: the walk searches on from Resume().
  struct Frame {
    int64_t position = -1;
    int32_t length = 0;
    bool gap = false;
  };
  bool Next(int64_t index, Frame& frame);

  // True when the bound cut the record short: the frames after the last one kept are found by
  // a search from ResumePosition(), where that frame ended.
  bool Full() const { return full_; }
  int64_t ResumePosition() const { return lastEnd_; }

  static constexpr size_t kMaxFrames = size_t{1} << 20;
  static constexpr size_t kMaxJumps = size_t{1} << 16;

 private:
  // A frame that does not follow the one before it: the range's first frame, or one after a gap.
  struct Jump {
    int64_t index;
    int64_t position;
    bool gap;
  };

  int64_t first_;
  bool usable_ = true;
  bool full_ = false;
  std::vector<Jump> jumps_;
  std::vector<int32_t> lengths_;  // of the range's frames, from `first_` on
  int64_t lastEnd_ = 0;
  // The reading side.
  size_t nextJump_ = 0;
  int64_t readEnd_ = 0;
};

}  // namespace vocamo::framwise
