// The MPEG audio frame scanner: finds frames by their four header bytes, measures them, finds
// where the search of a file starts, and decodes a header for the analysis. Count, copy and
// analysis all walk a file with the one search NextFrame, so their frame numbers agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "vocamo/FramwiseDefs.h"

namespace vocamo::framwise {

// The length GetFrameLength gives for an invalid header.
constexpr int32_t kInvalidFrameLength = 4;

// True when the header passes the sync, version, layer, bit-rate and sampling-rate checks.
bool IsValidFrameHeader(uint32_t header);
// The frame's length in bytes, kInvalidFrameLength for an invalid header.
int32_t GetFrameLength(uint32_t header);

// Fills the record from a valid header that NextFrame found; FrameLength is the walk's length
// and the reserved field is left alone.
void DecodeFrameInfo(uint32_t header, int64_t position, int32_t length, TFramwiseFrameInfo& info);

// Size of a file by its directory entry; -1 when it is missing or cannot be stat'ed.
int64_t GetFileSize64(const std::filesystem::path& path);

// A source file read through a buffer of its own. The size is fixed when it is opened; a file
// that shrinks later simply ends earlier.
class SourceFile {
 public:
  // nullptr when the path is missing, not a regular file or not openable.
  static std::unique_ptr<SourceFile> Open(const std::filesystem::path& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  int64_t Size() const { return size_; }
  int Descriptor() const { return fd_; }
  // The four bytes at `position` read big-endian; 0 when they do not all lie in the file.
  uint32_t ReadFrameHeader(int64_t position);
  // Points at `count` bytes at `position`, valid until the next call; nullptr when they cannot
  // be read. `count` may not exceed kBufferSize.
  const uint8_t* Bytes(int64_t position, size_t count);
  // The bytes held from `position` on without reading (at least `wanted`, up to the buffer's
  // end), refilling from `position` when fewer are held. Sets `available`; nullptr at the end.
  const uint8_t* Window(int64_t position, size_t wanted, size_t& available);

  // The bytes [position, position + count) when the buffer holds them all, else nullptr.
  // Valid until the next read.
  const uint8_t* Held(int64_t position, size_t count) const;
  int64_t HeldEnd() const { return bufferStart_ + static_cast<int64_t>(bufferLength_); }
  // Called before the buffer is filled anew, while it still holds what it held (a copy writes
  // the frames it holds from it). The hook may not read through this file.
  void SetBeforeRefill(std::function<void()> hook) { beforeRefill_ = std::move(hook); }

  static constexpr size_t kBufferSize = 256 * 1024;

 private:
  SourceFile(int fd, int64_t size);
  // Fills the buffer so that it holds `wanted` bytes from `position` on if the file has them.
  // A walk that goes on just past the buffer gets the bytes from its end on, so that what it
  // read is read once and a frame crossing the end lies whole in the new buffer.
  bool Fill(int64_t position, size_t wanted);

  int fd_;
  int64_t size_;
  std::vector<uint8_t> buffer_;
  int64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
  std::function<void()> beforeRefill_;
};

struct FoundFrame {
  int64_t position = -1;
  uint32_t header = 0;
  int32_t length = 0;
};

enum class SearchResult { Found, None, Aborted };

class FrameScanner {
 public:
  // Called after every kSearchHookInterval bytes one search scans; returning false aborts it.
  using SearchHook = std::function<bool()>;
  static constexpr int64_t kSearchHookInterval = 1 << 20;

  explicit FrameScanner(SourceFile& file, SearchHook hook = {}) : file_(file), hook_(std::move(hook)) {}

  // The first position at or after `position` that holds a valid header whose whole frame lies
  // in the file.
  SearchResult NextFrame(int64_t position, FoundFrame& frame);

 private:
  // GetFrameLength, remembering the last valid header's length.
  int32_t Length(uint32_t header);

  SourceFile& file_;
  SearchHook hook_;
  uint32_t lastHeader_ = 0;  // with the padding bit set; 0 before the first valid one
  int32_t lastLength_ = 0;   // unpadded
  int32_t lastPadding_ = 0;
};

// Where the search for the first frame starts: 68 for a ".WAV" name, else behind an ID3v2 tag
// at offset 0, else 0.
int64_t FindStartOffset(const std::filesystem::path& path, SourceFile& file);

}  // namespace vocamo::framwise
