/*
 * Turns the pages of one logical stream into a continuous payload that can be read, skipped and
 * searched back. FileWindow does the file access and checks bounds, while StreamPayloadReader
 * keeps a table that maps payload offsets to file offsets. Start has to come first; after it,
 * pages are loaded only when a call needs more payload or packet ends than are known so far.
 */
#include "page_reader.h"

#include <algorithm>
#include <cstring>

namespace vocamo::ogg {

namespace {
// Must not exceed kWindow: a smaller read is copied out of the window, which has to hold all of
// it.
constexpr size_t kDirect = 2048;
}  // namespace

bool FileWindow::Fetch(int64_t at, uint8_t* out, size_t n) {
  if (position_ != at && !stream_.SetPosition(at)) return false;
  // Unknown until the read succeeds, so that the call after a failed read seeks again.
  position_ = -1;
  if (!stream_.ReadBuffer(out, n)) return false;
  position_ = at + int64_t(n);
  return true;
}

bool FileWindow::ReadAt(int64_t at, uint8_t* out, size_t n) {
  // Subtracting from size_ avoids overflow in at + n. With size 100 and at 90, 10 bytes pass and
  // 11 fail.
  if (at < 0 || at > size_ || int64_t(n) > size_ - at) return false;
  if (n == 0) return true;
  if (n >= kDirect) return Fetch(at, out, n);
  if (at < windowStart_ || at + int64_t(n) > windowStart_ + int64_t(windowSize_)) {
    windowSize_ = size_t(std::min<int64_t>(int64_t(kWindow), size_ - at));
    windowStart_ = at;
    if (!Fetch(at, window_, windowSize_)) {
      // A failed fetch may have overwritten part of the window; size 0 forces a refill.
      windowSize_ = 0;
      return false;
    }
  }
  std::memcpy(out, window_ + (at - windowStart_), n);
  return true;
}

bool FileWindow::Header(int64_t at, TOggHeader& header) {
  header.bytes.fill(0);
  // The fixed 27 bytes come first because they tell how many lacing values follow, and those give
  // the page size.
  return ReadAt(at, header.bytes.data(), 27) && header.HasCapturePattern() && header.StreamVersion() == 0 &&
         ReadAt(at + 27, header.bytes.data() + 27, header.Segments()) && at + header.PageSize() <= size_;
}

// A lacing value below 255 ends a packet: {255, 45} on the first page records an end at 300.
// Offsets run on from loaded_, so a packet continued from an earlier page ends at the right place.
void StreamPayloadReader::Add(int64_t pos, const TOggHeader& header) {
  pages_.push_back({pos + header.HeaderSize(), header.PayloadSize(), loaded_});
  int64_t offset = loaded_;
  for (int i = 0; i < header.Segments(); ++i) {
    offset += header.LacingValues()[i];
    if (header.LacingValues()[i] < 255) packetEnds_.push_back(offset);
  }
  loaded_ += header.PayloadSize();
  endsOnBoundary_ = header.EndsOnPacketBoundary();
  end_ = next_ = pos + header.PageSize();
}

void StreamPayloadReader::Start(int64_t pos, const TOggHeader& header) {
  serial_ = header.Serial();
  startsContinued_ = header.TypeFlag() & kFlagContinued;
  pagesRead_ = 1;
  Add(pos, header);
}

bool StreamPayloadReader::LoadMore() {
  TOggHeader header;
  while (next_ < file_.Size() && file_.Header(next_, header)) {
    ++pagesRead_;
    if (header.Serial() == serial_) {
      Add(next_, header);
      return true;
    }
    // Only next_ moves past a foreign page; end_ stays behind the last page of this stream.
    foreignPages_ = true;
    next_ += header.PageSize();
  }
  return false;
}

bool StreamPayloadReader::Read(uint8_t* out, size_t n) {
  while (n > 0) {
    // A loop, because a page without payload adds nothing to loaded_.
    while (consumed_ >= loaded_)
      if (!LoadMore()) return false;
    while (hint_ + 1 < pages_.size() && consumed_ >= pages_[hint_].base + pages_[hint_].length) ++hint_;
    while (hint_ > 0 && consumed_ < pages_[hint_].base) --hint_;
    const Page& page = pages_[hint_];
    size_t take = size_t(std::min<int64_t>(int64_t(n), page.base + page.length - consumed_));
    if (take > 0) {
      if (!file_.ReadAt(page.payloadAt + (consumed_ - page.base), out, take)) return false;
      out += take;
      n -= take;
      consumed_ += int64_t(take);
    } else {
      ++hint_;
    }
  }
  return true;
}

// Moves over payload without reading it from the file. On failure the read position stays, though
// further pages may have been loaded.
bool StreamPayloadReader::Skip(int64_t n) {
  while (loaded_ - consumed_ < n)
    if (!LoadMore()) return false;
  consumed_ += n;
  return true;
}

bool StreamPayloadReader::Seek(int64_t offset) {
  if (offset < 0 || offset > loaded_) return false;
  consumed_ = offset;
  return true;
}

// `count` is the total since Start, not a number of further packets.
bool StreamPayloadReader::EnsurePackets(size_t count) {
  while (packetEnds_.size() < count)
    if (!LoadMore()) return false;
  return true;
}

bool StreamPayloadReader::EndOnBoundary() {
  while (!endsOnBoundary_)
    if (!LoadMore()) return false;
  return true;
}

int64_t StreamPayloadReader::FileLeft() const {
  for (const Page& page : pages_)
    if (consumed_ >= page.base && consumed_ < page.base + page.length)
      return file_.Size() - (page.payloadAt + (consumed_ - page.base));
  // At the end of the loaded payload, further bytes can only come from next_ on.
  return file_.Size() - next_;
}

}  // namespace vocamo::ogg
