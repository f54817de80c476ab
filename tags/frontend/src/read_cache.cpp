/*
 * Serves small reads from four 4096-byte blocks, filled on demand and reused in turn, and passes
 * reads of 8192 bytes or more straight to the wrapped stream. The read position is kept here,
 * apart from the stream's own, so the stream is sought before each read from it. Seek is therefore
 * plain arithmetic on that position and on the size taken at construction.
 */
#include "read_cache.h"

#include <algorithm>
#include <cstring>

namespace vocamo::tags {

const ReadCache::Block* ReadCache::BlockAt(int64_t index) {
  for (const Block& block : blocks_)
    if (block.index == index) return &block;
  Block& block = blocks_[next_];
  next_ = (next_ + 1) % blocks_.size();
  const int64_t start = index * int64_t(kBlock);
  // Unmarked until the fill is done, so a failed seek cannot leave old bytes to be found under
  // either index.
  block.index = -1;
  if (stream_.Seek(start, SeekOrigin::Begin) != start) return nullptr;
  block.size = stream_.Read(block.bytes, size_t(std::clamp<int64_t>(size_ - start, 0, int64_t(kBlock))));
  block.index = index;
  return &block;
}

size_t ReadCache::Read(void* buffer, size_t count) {
  if (position_ < 0 || position_ >= size_ || count == 0) return 0;
  count = size_t(std::min<int64_t>(int64_t(count), size_ - position_));
  auto* out = static_cast<uint8_t*>(buffer);
  if (count >= 2 * kBlock) {
    // Picture data and the like: straight from the file.
    if (stream_.Seek(position_, SeekOrigin::Begin) != position_) return 0;
    size_t got = stream_.Read(out, count);
    position_ += int64_t(got);
    return got;
  }
  size_t done = 0;
  while (done < count) {
    const Block* block = BlockAt(position_ / int64_t(kBlock));
    if (!block) break;
    size_t offset = size_t(position_ % int64_t(kBlock));
    if (offset >= block->size) break;
    size_t n = std::min(count - done, block->size - offset);
    std::memcpy(out + done, block->bytes + offset, n);
    done += n;
    position_ += int64_t(n);
  }
  return done;
}

int64_t ReadCache::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : size_;
  int64_t target = base + offset;
  if (target < 0) return -1;
  // A target past the end is kept; Read then returns 0.
  position_ = target;
  return position_;
}

}  // namespace vocamo::tags
