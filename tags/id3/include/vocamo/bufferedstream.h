// A stream in front of another stream that gathers the many small reads and writes of the tag
// readers and writers into transfers of up to 1024 bytes. Seeks inside the bytes held cost no
// call on the wrapped stream. The wrapped stream is not owned and must not be moved or changed
// by anyone else while the wrapper lives; after a failure of the wrapped stream the wrapper is
// abandoned.
#pragma once

#include <cstdint>

#include "vocamo/stream.h"

namespace vocamo::id3 {

class TBufferedStream : public Stream {
 public:
  static constexpr int kBufferSize = 1024;

  // Starts at the wrapped stream's current position, with its size.
  explicit TBufferedStream(Stream& stream);
  // Starts at `position` with `size`, which the caller knows to be the wrapped stream's own.
  TBufferedStream(Stream& stream, int64_t position, int64_t size);
  // Writes out bytes still held from writing, unless a write has already failed.
  ~TBufferedStream() override;
  TBufferedStream(const TBufferedStream&) = delete;
  TBufferedStream& operator=(const TBufferedStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  // The target is clamped to 0 .. Size().
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return FStreamSize; }
  // Positions at the new end; a size equal to the known one changes nothing.
  bool SetSize(int64_t newSize) override;

  // Writes out held bytes now; false when the wrapped stream took fewer, now or before.
  bool Flush();

 private:
  bool SwitchToReading();
  bool WriteHeld();
  uint8_t FBuf[kBufferSize];
  int FBufPos = 0;
  int FBufSize = 0;
  Stream& FStream;
  int64_t FStreamPos = 0;
  int64_t FStreamSize = 0;
  bool FWriting = false;
  bool FFailed = false;  // a write of the wrapped stream failed: nothing is written any more
};

}  // namespace vocamo::id3
