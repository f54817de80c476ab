/*
 * Finds MPEG audio frames in a file by testing four-byte headers, reading through one shared
 * buffer. NextFrame asks SourceFile::Window for the bytes at a position, scans them for a sync,
 * measures a candidate with Length and accepts it only when the whole frame lies inside the size
 * fixed at opening. Window goes to Fill when the bytes are not held, and Fill runs the refill hook
 * before it overwrites the buffer. Pointers from Window, Bytes and Held therefore die at the next
 * refill. To walk a file, a caller searches again from the found position plus its length.
 */
#include "scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vocamo/bytes.h"
#include "vocamo/mpeg_header.h"

namespace vocamo::framwise {
namespace {

namespace mpeg = vocamo::mpeg;

constexpr int32_t Bool32(bool value) { return value ? -1 : 0; }

}  // namespace

bool IsValidFrameHeader(uint32_t h) { return mpeg::IsValidHeader(h); }

int32_t GetFrameLength(uint32_t h) {
  const uint32_t length = mpeg::FrameLength(h);
  return length == 0 ? kInvalidFrameLength : int32_t(length);
}

void DecodeFrameInfo(uint32_t h, int64_t position, int32_t length, TFramwiseFrameInfo& info) {
  // Indexed by the raw two-bit fields, which run against the numbers reported: version bits 3, 2,
  // 0 give 1, 2, 3 and layer bits 3, 2, 1 give 1, 2, 3. The reserved patterns give 0.
  static constexpr int32_t kVersions[4] = {3, 0, 2, 1};
  static constexpr int32_t kLayers[4] = {0, 3, 2, 1};
  info.Position = position;
  info.Header = h;
  info.FrameLength = length;
  info.Version = kVersions[mpeg::VersionBits(h)];
  info.Layer = kLayers[mpeg::LayerBits(h)];
  info.Protected = Bool32(((h >> 16) & 1) == 0);
  info.Bitrate = int32_t(mpeg::BitRateKbit(h));
  info.SampleRate = int32_t(mpeg::SampleRate(h));
  info.Padding = Bool32(mpeg::PaddingBit(h) != 0);
  info.Private = Bool32(((h >> 8) & 1) != 0);
  const uint32_t mode = (h >> 6) & 3;
  const uint32_t extension = (h >> 4) & 3;
  static constexpr int32_t kModes[4] = {0, 1, 5, 6};
  // Mode 1, joint stereo, spreads over 1 to 4 by its extension bits, so extension 2 gives 3. The
  // others map to 0, 5 and 6, and kModes[1] is not read.
  info.ChannelMode = mode == 1 ? static_cast<int32_t>(1 + extension) : kModes[mode];
  info.Copyright = Bool32(((h >> 3) & 1) != 0);
  info.Original = Bool32(((h >> 2) & 1) != 0);
  info.Emphasis = static_cast<int32_t>(h & 3);
}

int64_t GetFileSize64(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::unique_ptr<SourceFile> SourceFile::Open(const std::filesystem::path& path) {
  // Stat first: opening a FIFO for reading would block, and only regular files hold frames.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  // The path may name another file by now, so the check is repeated on the open descriptor, and
  // the size kept is that of the file really opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SourceFile>(new SourceFile(fd, static_cast<int64_t>(st.st_size)));
}

SourceFile::SourceFile(int fd, int64_t size) : fd_(fd), size_(size), buffer_(kBufferSize) {}

SourceFile::~SourceFile() { ::close(fd_); }

bool SourceFile::Fill(int64_t position, size_t wanted) {
  if (beforeRefill_) beforeRefill_();
  const int64_t end = HeldEnd();
  // Example: with bytes 0 to 262143 held, a request for 4 bytes at 262200 starts the fill at
  // 262144. The half-buffer limit leaves room for the wanted bytes behind the skipped ones; a
  // longer jump or a position still inside the buffer starts at the position itself.
  const bool goesOn = bufferLength_ > 0 && position >= end &&
                      position - end + static_cast<int64_t>(wanted) <= static_cast<int64_t>(kBufferSize / 2);
  const int64_t from = goesOn ? end : position;
  bufferStart_ = from;
  bufferLength_ = 0;
  if (from < 0 || from >= size_) return false;
  const size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kBufferSize), size_ - from));
  while (bufferLength_ < count) {
    ssize_t got = ::pread(fd_, buffer_.data() + bufferLength_, count - bufferLength_,
                          static_cast<off_t>(from + static_cast<int64_t>(bufferLength_)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bufferLength_ += static_cast<size_t>(got);
  }
  return position < HeldEnd();
}

const uint8_t* SourceFile::Window(int64_t position, size_t wanted, size_t& available) {
  available = 0;
  if (position < 0 || position >= size_) return nullptr;
  const bool held = position >= bufferStart_ &&
                    position - bufferStart_ + static_cast<int64_t>(wanted) <= static_cast<int64_t>(bufferLength_);
  if (!held && !Fill(position, wanted)) return nullptr;
  const size_t offset = static_cast<size_t>(position - bufferStart_);
  available = bufferLength_ - offset;
  return buffer_.data() + offset;
}

const uint8_t* SourceFile::Held(int64_t position, size_t count) const {
  const bool held = position >= bufferStart_ &&
                    position - bufferStart_ + static_cast<int64_t>(count) <= static_cast<int64_t>(bufferLength_);
  return held ? buffer_.data() + (position - bufferStart_) : nullptr;
}

const uint8_t* SourceFile::Bytes(int64_t position, size_t count) {
  // Subtracting from size_ cannot overflow as position + count could; when count exceeds the size,
  // the right side is negative and position 0 fails too.
  if (count > kBufferSize || position < 0 || position > size_ - static_cast<int64_t>(count)) return nullptr;
  size_t available = 0;
  const uint8_t* data = Window(position, count, available);
  return data && available >= count ? data : nullptr;
}

uint32_t SourceFile::ReadFrameHeader(int64_t position) {
  const uint8_t* b = Bytes(position, 4);
  return b ? vocamo::bytes::GetBE32(b) : 0;
}

int32_t FrameScanner::Length(uint32_t header) {
  // Frames of one stream mostly share their header but for the padding bit; the division of
  // the length rule is then done once.
  constexpr uint32_t kPadding = 1u << 9;
  if ((header | kPadding) != lastHeader_) {
    const int32_t length = GetFrameLength(header & ~kPadding);
    // An invalid header leaves the remembered one in place, so false syncs between frames do not
    // cost the next real frame its division.
    if (length == kInvalidFrameLength) return length;
    lastHeader_ = header | kPadding;
    lastLength_ = length;
    lastPadding_ = GetFrameLength(header | kPadding) - length;
  }
  return lastLength_ + ((header & kPadding) ? lastPadding_ : 0);
}

SearchResult FrameScanner::NextFrame(int64_t position, FoundFrame& frame) {
  const int64_t size = file_.Size();
  int64_t f = std::max<int64_t>(position, 0);
  int64_t scanned = 0;
  while (f <= size - 4) {
    size_t available = 0;
    const uint8_t* data = file_.Window(f, 4, available);
    if (!data || available < 4) return SearchResult::None;  // unreadable or shrunk
    // Every candidate whose four header bytes lie in the window is tested here; the next
    // window starts at the first position not tested.
    const size_t candidates = available - 3;
    size_t i = 0;
    while (i < candidates) {
      // A walk from frame to frame finds its sync at once; only a search needs memchr.
      if (data[i] != 0xFF) {
        const void* hit = std::memchr(data + i, 0xFF, candidates - i);
        if (!hit) {
          i = candidates;
          break;
        }
        i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
      }
      if ((data[i + 1] & 0xE0) == 0xE0) {
        const uint32_t header = vocamo::bytes::GetBE32(data + i);
        const int32_t length = Length(header);
        const int64_t at = f + static_cast<int64_t>(i);
        // A header whose frame would run past the file's end is passed over and the search goes on
        // at the next byte, so a cut-off frame is never reported.
        if (length != kInvalidFrameLength && length <= size - at) {
          frame = {at, header, length};
          return SearchResult::Found;
        }
      }
      ++i;
    }
    f += static_cast<int64_t>(candidates);
    scanned += static_cast<int64_t>(candidates);
    if (hook_ && scanned >= kSearchHookInterval) {
      scanned -= kSearchHookInterval;
      if (!hook_()) return SearchResult::Aborted;
    }
  }
  return SearchResult::None;
}

}  // namespace vocamo::framwise
