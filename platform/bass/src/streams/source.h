// The bytes a stream decodes: a part of a file (read with pread) or of the caller's memory
// block, and a cursor over them for each decoder's I/O hooks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/file_bytes.h"

namespace vocamo::bass {

class ByteSource : public std::enable_shared_from_this<ByteSource> {
 public:
  // `length` 0 means to the end. Null when the file cannot be opened (FILEOPEN).
  static std::shared_ptr<ByteSource> OpenFile(const std::filesystem::path& path, uint64_t offset, uint64_t length);
  // The block must stay valid as long as the source.
  static std::shared_ptr<ByteSource> OpenMemory(const void* data, uint64_t length);
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  uint64_t Size() const { return size_; }
  // Reads up to `count` bytes at `pos`; fewer at the end or on a read error.
  size_t ReadAt(uint64_t pos, void* buffer, size_t count) const;
  // The bytes [pos, pos + count) as a stretch of the file, which they must lie in; false for
  // a memory block.
  bool FileStretch(uint64_t pos, size_t count, FileBytes& bytes) const;

 private:
  ByteSource() = default;
  int fd_ = -1;
  const uint8_t* memory_ = nullptr;
  uint64_t offset_ = 0;
  uint64_t size_ = 0;
};

// Small reads (frame headers, pages) come from a read-ahead block, so that a decoder walking
// a file frame by frame does not make a system call per frame.
class Cursor {
 public:
  explicit Cursor(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}
  size_t Read(void* buffer, size_t count);
  // whence as for lseek; false (position unchanged) for a target before the start.
  bool Seek(int64_t offset, int whence);
  // The same with lseek's answer, for the hooks that want one: the new position, or -1.
  int64_t SeekTell(int64_t offset, int whence) { return Seek(offset, whence) ? static_cast<int64_t>(pos_) : -1; }
  uint64_t Tell() const { return pos_; }
  uint64_t Size() const { return std::min(source_->Size(), end_); }
  // Makes the bytes from `end` on invisible: reads stop there and Size() says so. For a decoder
  // that must not see what comes behind.
  void SetEnd(uint64_t end) { end_ = end; }

 private:
  static constexpr size_t kAhead = 64 * 1024;
  std::shared_ptr<ByteSource> source_;
  uint64_t pos_ = 0;
  uint64_t end_ = UINT64_MAX;
  std::unique_ptr<uint8_t[]> ahead_;
  uint64_t aheadPos_ = 0;  // file position of ahead_[0]
  size_t aheadSize_ = 0;
};

}  // namespace vocamo::bass
