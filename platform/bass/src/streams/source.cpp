/*
 * Serves byte ranges of a file or a memory block by absolute position, and gives each decoder a
 * cursor with its own position on top. A ByteSource holds no read position, so several cursors can
 * share one. Cursor::Read serves small requests from a 64 KiB block that it refills through ReadAt
 * and passes large ones straight on.
 */
#include "streams/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

namespace vocamo::bass {

std::shared_ptr<ByteSource> ByteSource::OpenFile(const std::filesystem::path& path, uint64_t offset, uint64_t length) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Only a regular file has a size that bounds the reads below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<ByteSource> s(new ByteSource);
  s->fd_ = fd;
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // An offset behind the end gives an empty source, not an error: offset 1200 in a file of 1000
  // bytes leaves offset_ 1000 and size_ 0.
  s->offset_ = offset < fileSize ? offset : fileSize;
  uint64_t rest = fileSize - s->offset_;
  s->size_ = length == 0 || length > rest ? rest : length;
  return s;
}

std::shared_ptr<ByteSource> ByteSource::OpenMemory(const void* data, uint64_t length) {
  std::shared_ptr<ByteSource> s(new ByteSource);
  s->memory_ = static_cast<const uint8_t*>(data);
  s->size_ = length;
  return s;
}

ByteSource::~ByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

size_t ByteSource::ReadAt(uint64_t pos, void* buffer, size_t count) const {
  if (pos >= size_) return 0;
  // Comparing with the remainder avoids pos + count, which could overflow.
  if (count > size_ - pos) count = static_cast<size_t>(size_ - pos);
  if (memory_) {
    std::memcpy(buffer, memory_ + pos, count);
    return count;
  }
  size_t done = 0;
  while (done < count) {
    // pread leaves the descriptor's own offset alone, so readers do not disturb each other.
    ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buffer) + done, count - done, static_cast<off_t>(offset_ + pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool ByteSource::FileStretch(uint64_t pos, size_t count, FileBytes& bytes) const {
  if (fd_ < 0 || pos > size_ || count > size_ - pos) return false;
  // The shared pointer in the result keeps the descriptor open for as long as the stretch is held.
  bytes = {shared_from_this(), fd_, offset_ + pos, count};
  return true;
}

size_t Cursor::Read(void* buffer, size_t count) {
  if (pos_ >= end_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, end_ - pos_));
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (pos_ >= aheadPos_ && pos_ < aheadPos_ + aheadSize_) {
      size_t offset = static_cast<size_t>(pos_ - aheadPos_);
      size_t n = std::min(count - done, aheadSize_ - offset);
      std::memcpy(out + done, ahead_.get() + offset, n);
      done += n;
      pos_ += n;
      continue;
    }
    // Once the block is used up, a large remainder skips it: with 1000 bytes left in it, a request
    // for 100000 copies those and reads 99000 directly.
    if (count - done >= kAhead) {
      size_t n = source_->ReadAt(pos_, out + done, count - done);
      done += n;
      pos_ += n;
      break;
    }
    if (!ahead_) ahead_.reset(new uint8_t[kAhead]);
    aheadPos_ = pos_;
    aheadSize_ = source_->ReadAt(pos_, ahead_.get(), kAhead);
    // An empty refill means the end or a read error; without this exit the loop would not finish.
    if (aheadSize_ == 0) break;
  }
  return done;
}

bool Cursor::Seek(int64_t offset, int whence) {
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(pos_) : whence == SEEK_END ? static_cast<int64_t>(Size()) : 0;
  int64_t target = base + offset;
  // A target behind the end is accepted, and reads from there return 0.
  if (target < 0) return false;
  pos_ = static_cast<uint64_t>(target);
  return true;
}

}  // namespace vocamo::bass
