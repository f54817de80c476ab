// Chunk-level helpers of the WAV tag: identifiers, bounded reads at an offset, and the search
// for the first chunk of a kind that the load uses.
#pragma once

#include <cstdint>
#include <cstring>

#include "vocamo/bytes.h"
#include "vocamo/stream.h"

namespace vocamo::wav::riff {

constexpr uint32_t kUnknownSize = 0xFFFFFFFF;  // RF64: the real size is in "ds64"
constexpr size_t kDS64Fields = 28;             // riffSize, dataSize, sampleCount, tableLength

inline bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// pos + n, saturating far beyond any stream instead of wrapping.
inline int64_t Advance(int64_t pos, uint64_t n) {
  constexpr uint64_t kFar = uint64_t(1) << 62;
  return n >= kFar || uint64_t(pos) >= kFar ? int64_t(kFar) : pos + int64_t(n);
}
inline uint64_t Padded(uint64_t n) { return n + (n & 1); }

// Reads `count` bytes at `position`, zeros where the stream ends; true when all were there.
inline bool ReadAt(Stream& s, int64_t position, void* out, size_t count) {
  std::memset(out, 0, count);
  if (position < 0 || !s.SetPosition(position)) return false;
  return s.ReadZeroed(out, count) == count;
}

// The RF64 "ds64" fields read from a chunk body of `bodySize` bytes (zeros beyond it).
struct DS64 {
  uint64_t riffSize = 0, dataSize = 0, sampleCount = 0;
};
inline DS64 ReadDS64(Stream& s, int64_t body, uint64_t bodySize) {
  uint8_t d[kDS64Fields];
  ReadAt(s, body, d, kDS64Fields);
  if (bodySize < kDS64Fields) std::memset(d + bodySize, 0, kDS64Fields - size_t(bodySize));
  return {bytes::GetLE64(d), bytes::GetLE64(d + 8), bytes::GetLE64(d + 16)};
}

struct FoundChunk {
  uint64_t total = 0;  // 8 + padded size; 0 when not found
  int64_t start = 0;   // of the identifier
  int64_t body = 0;    // of the first body byte (INFO: behind the list type)
};

// The first chunk `id` of a WAVE form, or with `infoList` the first "LIST" of type "INFO". The
// INFO search walks into lists of other types; RF64 "data" of unknown size is stepped over by
// the ds64 dataSize. A read failure means not found.
FoundChunk SearchChunk(Stream& s, bool rf64, const char* id, bool infoList);

}  // namespace vocamo::wav::riff
