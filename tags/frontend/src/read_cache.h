// A read-only stream in front of a file for the time of one load: every format object reads the
// same few places (the start with its tags, the end with APEv2, Lyrics3 and ID3v1), so small
// reads are served from a few cached blocks and the size is asked once.
#pragma once

#include <array>
#include <cstdint>

#include "vocamo/stream.h"

namespace vocamo::tags {

class ReadCache : public Stream {
 public:
  explicit ReadCache(Stream& stream) : stream_(stream), size_(stream.Size()) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return size_; }
  bool SetSize(int64_t) override { return false; }

 private:
  static constexpr size_t kBlock = 4096;
  // Held in the object itself: a load makes no allocation for its cache.
  struct Block {
    int64_t index = -1;
    size_t size = 0;
    uint8_t bytes[kBlock];
  };
  const Block* BlockAt(int64_t index);
  Stream& stream_;
  int64_t size_;
  int64_t position_ = 0;
  std::array<Block, 4> blocks_;
  size_t next_ = 0;  // the block to reuse next
};

}  // namespace vocamo::tags
