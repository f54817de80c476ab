/*
 * Keeps a length per recorded frame of the range but a position only where a run starts; the other
 * positions are rebuilt by summing lengths. Add fills the record first. Next then reads it once
 * from index 0, as its cursor never moves back.
 */
#include "counted_frames.h"

namespace vocamo::framwise {

void CountedFrames::Add(int64_t index, int64_t position, int32_t length, bool gap) {
  if (!usable_ || full_) return;
  if (index < first_) {
    if (!gap) return;
    if (jumps_.size() == kMaxJumps) {
      usable_ = false;
      jumps_ = {};
      return;
    }
    jumps_.push_back({index, -1, true});
    return;
  }
  // The range's first frame is stored even without a gap: Next needs a position to sum from.
  const bool jump = index == first_ || gap;
  if (lengths_.size() == kMaxFrames || (jump && jumps_.size() == kMaxJumps)) {
    // With no length kept, there is no frame end to resume from.
    if (lengths_.empty()) {
      usable_ = false;
      jumps_ = {};
    } else {
      full_ = true;
    }
    return;
  }
  if (jump) jumps_.push_back({index, position, gap});
  lengths_.push_back(length);
  lastEnd_ = position + length;
}

bool CountedFrames::Next(int64_t index, Frame& frame) {
  frame = {};
  const bool jump = nextJump_ < jumps_.size() && jumps_[nextJump_].index == index;
  if (index < first_) {
    if (jump) frame.gap = jumps_[nextJump_++].gap;
    return true;
  }
  const uint64_t k = static_cast<uint64_t>(index - first_);
  if (k >= lengths_.size()) return false;
  if (jump) {
    frame.gap = jumps_[nextJump_].gap;
    readEnd_ = jumps_[nextJump_++].position;
  }
  // A run at 100 with lengths 40 and 60 gives positions 100 and 140.
  frame.position = readEnd_;
  frame.length = lengths_[k];
  readEnd_ += frame.length;
  return true;
}

}  // namespace vocamo::framwise
