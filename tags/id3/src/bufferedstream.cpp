// The 1024-byte buffered stream wrapper.
#include "vocamo/bufferedstream.h"

#include <algorithm>
#include <cstring>

namespace vocamo::id3 {

TBufferedStream::TBufferedStream(Stream& stream) : TBufferedStream(stream, stream.Position(), stream.Size()) {}

TBufferedStream::TBufferedStream(Stream& stream, int64_t position, int64_t size)
    : FStream(stream), FStreamPos(std::max<int64_t>(0, position)), FStreamSize(std::max<int64_t>(0, size)) {}

TBufferedStream::~TBufferedStream() {
  if (FWriting && FBufSize > 0) Flush();
}

// Hands the held bytes to the wrapped stream once. After a failed write nothing is written
// again, not even by the destructor: the caller has been told, and a retry behind its back
// would change the file after a reported failure.
bool TBufferedStream::WriteHeld() {
  if (FFailed) return false;
  if (FBufSize > 0 && !FStream.WriteBuffer(FBuf, size_t(FBufSize))) FFailed = true;
  return !FFailed;
}

bool TBufferedStream::Flush() {
  if (!FWriting || FBufSize == 0) return !FFailed;
  bool ok = WriteHeld();
  FStreamPos += FBufSize;
  FBufPos = FBufSize = 0;
  return ok;
}

// Leaves write mode: the held bytes go out and the wrapped stream is positioned at the
// logical position.
bool TBufferedStream::SwitchToReading() {
  if (!FWriting) return true;
  int64_t logical = FStreamPos + FBufPos;
  bool ok = WriteHeld();
  FWriting = false;
  FStreamPos = logical;
  FBufPos = FBufSize = 0;
  FStream.Seek(FStreamPos, SeekOrigin::Begin);
  return ok;
}

size_t TBufferedStream::Read(void* buffer, size_t count) {
  if (!SwitchToReading()) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (count > size_t(kBufferSize)) {
    // The held bytes first; the wrapped stream stands right behind them, so the rest needs
    // neither a seek nor a position query.
    size_t held = size_t(FBufSize - FBufPos);
    if (held > 0) std::memcpy(out, FBuf + FBufPos, held);
    size_t got = FStream.Read(out + held, count - held);
    FStreamPos += FBufSize + int64_t(got);
    FBufPos = FBufSize = 0;
    return held + got;
  }
  size_t done = 0;
  while (done < count) {
    if (FBufPos == FBufSize) {
      FStreamPos += FBufSize;
      FBufPos = 0;
      FBufSize = int(FStream.Read(FBuf, size_t(kBufferSize)));
      if (FBufSize == 0) break;
    }
    size_t n = std::min(count - done, size_t(FBufSize - FBufPos));
    std::memcpy(out + done, FBuf + FBufPos, n);
    FBufPos += int(n);
    done += n;
  }
  return done;
}

size_t TBufferedStream::Write(const void* buffer, size_t count) {
  if (FFailed) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  if (count > size_t(kBufferSize)) {
    int64_t logical = FStreamPos + FBufPos;
    bool held = !FWriting || WriteHeld();
    FWriting = false;
    if (!held) {
      FStreamPos = logical;
      FBufPos = FBufSize = 0;
      return 0;
    }
    FStream.Seek(logical, SeekOrigin::Begin);
    size_t written = FStream.Write(in, count);
    if (written != count) FFailed = true;
    FStreamPos = FStream.Position();
    FStreamSize = FStream.Size();
    FBufPos = FBufSize = 0;
    return written;
  }
  if (!FWriting) {
    FStreamPos += FBufPos;
    FStream.Seek(FStreamPos, SeekOrigin::Begin);
    FBufPos = FBufSize = 0;
    FWriting = true;
  }
  size_t done = 0;
  while (done < count) {
    size_t n = std::min(count - done, size_t(kBufferSize - FBufPos));
    std::memcpy(FBuf + FBufPos, in + done, n);
    FBufPos += int(n);
    done += n;
    if (FBufPos > FBufSize) {
      FBufSize = FBufPos;
      FStreamSize = std::max(FStreamSize, FStreamPos + FBufSize);
    }
    if (FBufPos == kBufferSize && !Flush()) return done - n;
  }
  return count;
}

int64_t TBufferedStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t target = origin == SeekOrigin::Begin     ? offset
                   : origin == SeekOrigin::Current ? FStreamPos + FBufPos + offset
                                                   : FStreamSize + offset;
  target = std::clamp<int64_t>(target, 0, FStreamSize);
  if (target >= FStreamPos && target <= FStreamPos + FBufSize) {
    FBufPos = int(target - FStreamPos);
    return target;
  }
  if (FWriting && !WriteHeld()) {
    FStreamPos += FBufPos;
    FBufPos = FBufSize = 0;
    return -1;
  }
  FStream.Seek(target, SeekOrigin::Begin);
  FStreamPos = target;
  FBufPos = FBufSize = 0;
  return target;
}

bool TBufferedStream::SetSize(int64_t newSize) {
  if (newSize == FStreamSize) return !FFailed;
  if (!Flush()) return false;
  bool ok = FStream.SetSize(newSize);
  if (!ok) FFailed = true;
  // A memory stream does not move when it grows: without this seek the next refill would read
  // from the wrong place.
  FStream.Seek(newSize, SeekOrigin::Begin);
  FStreamPos = FStreamSize = newSize;
  FBufPos = FBufSize = 0;
  return ok;
}

}  // namespace vocamo::id3
