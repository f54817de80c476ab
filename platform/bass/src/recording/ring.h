// A single-producer single-consumer byte ring without locks: SDL's capture callback (or the
// test ramp) writes, the channel's recording thread reads. Full means the new block is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace vocamo::bass {

class ByteRing {
 public:
  explicit ByteRing(size_t minimum) {
    size_t size = 1;
    while (size < minimum) size <<= 1;
    data_.resize(size);
    mask_ = size - 1;
  }

  // Producer. Writes all of `bytes` or nothing.
  bool Write(const void* in, size_t bytes) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    if (data_.size() - (head - tail) < bytes) return false;
    Copy(head, static_cast<const uint8_t*>(in), bytes);
    head_.store(head + bytes, std::memory_order_release);
    return true;
  }

  // Consumer.
  size_t Available() const { return size_t(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed)); }
  void Read(void* out, size_t bytes) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const size_t at = size_t(tail & mask_);
    const size_t first = std::min(bytes, data_.size() - at);
    std::memcpy(out, data_.data() + at, first);
    std::memcpy(static_cast<uint8_t*>(out) + first, data_.data(), bytes - first);
    tail_.store(tail + bytes, std::memory_order_release);
  }
  void Discard() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }
  // Bytes written and read since the start. Written() may be read on any thread; the marks taken
  // from it fall between whole producer blocks.
  uint64_t Written() const { return head_.load(std::memory_order_acquire); }
  uint64_t ReadTotal() const { return tail_.load(std::memory_order_relaxed); }
  // Consumer: drops what was written before `mark`.
  void DiscardTo(uint64_t mark) {
    const uint64_t head = head_.load(std::memory_order_acquire);
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    tail_.store(std::clamp(mark, tail, head), std::memory_order_release);
  }

 private:
  void Copy(uint64_t head, const uint8_t* in, size_t bytes) {
    const size_t at = size_t(head & mask_);
    const size_t first = std::min(bytes, data_.size() - at);
    std::memcpy(data_.data() + at, in, first);
    std::memcpy(data_.data(), in + first, bytes - first);
  }

  std::vector<uint8_t> data_;
  size_t mask_;
  std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> tail_{0};
};

}  // namespace vocamo::bass
