// Reading helpers shared by the container probes, chunk walkers and writers: reads at an
// offset that leave zeros beyond the end, and one chunk header at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "vocamo/bytes.h"
#include "vocamo/stream.h"

namespace vocamo::id3::containerwalk {

// Reads `count` bytes at `position`, zeros where the stream ends; the bytes really read.
inline size_t ReadAt(Stream& s, int64_t position, uint8_t* out, size_t count) {
  std::memset(out, 0, count);
  if (position < 0 || s.Seek(position, SeekOrigin::Begin) != position) return 0;
  return s.ReadZeroed(out, count);
}
inline bool BytesAt(Stream& s, int64_t position, uint8_t* out, size_t count) {
  return ReadAt(s, position, out, count) == count;
}

// Puts the stream back where it was on every way out.
class PositionKeeper {
 public:
  explicit PositionKeeper(Stream& s) : s_(s), position_(s.Position()) {}
  ~PositionKeeper() { s_.Seek(position_, SeekOrigin::Begin); }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  Stream& s_;
  int64_t position_;
};

// The size of the ID3v2 tag at `at` from its header (a v2.4 footer included), 0 without "ID3".
inline uint32_t OldTagSizeAt(Stream& s, int64_t at) {
  uint8_t h[10];
  if (!BytesAt(s, at, h, 10)) return 0;
  uint32_t size = bytes::ID3v2TagSize(h);
  if (size && h[3] == 4 && (h[5] & 0x10)) size += 10;
  return size;
}

// Copies `count` bytes from the source's position; CopyFrom would take a count of 0 as
// "everything".
inline bool CopyBytes(Stream& target, Stream& source, int64_t count) {
  return count <= 0 || target.CopyFrom(source, count) == count;
}

inline uint64_t EvenSize(uint64_t n) { return n + (n & 1); }

// One chunk header: identifier and size (RIFF, AIFF: 32-bit after a 4-byte ID; DSDIFF 64-bit).
struct Chunk {
  uint8_t id[4] = {};
  int64_t offset = 0;    // of the identifier
  int64_t data = 0;      // of the first data byte
  uint64_t rawSize = 0;  // as stored
  uint64_t size = 0;     // rounded up to even (RF64 "data": the "ds64" size)
  int64_t next = 0;      // of the next chunk; saturates far beyond any file
  bool Is(const char* four) const { return std::memcmp(id, four, 4) == 0; }
};

enum class ChunkForm { RIFF, AIFF, DSDIFF };

// Reads the chunk header at `pos` when it lies wholly before `limit`. For RF64 a "data" chunk
// whose 32-bit size is 0xFFFFFFFF takes `ds64DataSize`, when that is given.
inline bool NextChunk(Stream& s, int64_t pos, int64_t limit, ChunkForm form, Chunk& chunk,
                      const uint64_t* ds64DataSize = nullptr) {
  chunk = Chunk();
  const int header = form == ChunkForm::DSDIFF ? 12 : 8;
  if (pos < 0 || pos > limit - header) return false;
  uint8_t h[12];
  if (!BytesAt(s, pos, h, size_t(header))) return false;
  std::memcpy(chunk.id, h, 4);
  chunk.offset = pos;
  chunk.data = pos + header;
  chunk.rawSize = form == ChunkForm::RIFF ? bytes::GetLE32(h + 4)
                  : form == ChunkForm::AIFF ? bytes::GetBE32(h + 4)
                                            : bytes::GetBE64(h + 4);
  chunk.size = chunk.rawSize;
  if (ds64DataSize && chunk.Is("data") && chunk.rawSize == 0xFFFFFFFF) chunk.size = *ds64DataSize;
  else chunk.size = EvenSize(chunk.rawSize);
  constexpr uint64_t kFar = uint64_t(1) << 62;
  chunk.next = chunk.size >= kFar ? int64_t(kFar) : chunk.data + int64_t(chunk.size);
  return true;
}
inline bool NextChunk32LE(Stream& s, int64_t pos, int64_t limit, Chunk& c, const uint64_t* ds64 = nullptr) {
  return NextChunk(s, pos, limit, ChunkForm::RIFF, c, ds64);
}
inline bool NextChunk32BE(Stream& s, int64_t pos, int64_t limit, Chunk& c) {
  return NextChunk(s, pos, limit, ChunkForm::AIFF, c);
}

}  // namespace vocamo::id3::containerwalk
