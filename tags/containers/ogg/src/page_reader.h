// Reading the header packets of one logical Ogg stream straight from a file: the payload of its
// pages as one byte sequence, fetched page by page only as far as asked, with the packet ends
// the lacing values tell. Small reads come from a window of the file, so that a load costs a
// few system calls; large ones go straight into the caller's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vocamo/ogg_page.h"
#include "vocamo/stream.h"

namespace vocamo::ogg {

class FileWindow {
 public:
  // `position` is where the stream stands now, -1 when not known.
  FileWindow(Stream& stream, int64_t size, int64_t position = -1) : stream_(stream), size_(size), position_(position) {}
  // Exactly `n` bytes at `at`, or false.
  bool ReadAt(int64_t at, uint8_t* out, size_t n);
  // A page header at `at` that begins with "OggS", has version 0 and lies inside the stream.
  bool Header(int64_t at, TOggHeader& header);
  int64_t Size() const { return size_; }
  Stream& Source() { return stream_; }

 private:
  Stream& stream_;
  int64_t size_;
  static constexpr size_t kWindow = 4096;
  bool Fetch(int64_t at, uint8_t* out, size_t n);
  uint8_t window_[kWindow];
  size_t windowSize_ = 0;
  int64_t windowStart_ = 0;
  int64_t position_;
};

class StreamPayloadReader {
 public:
  explicit StreamPayloadReader(FileWindow& file) : file_(file) {}
  // Starts with the page at `pos`, whose header has been read; its serial is the stream's.
  void Start(int64_t pos, const TOggHeader& header);
  // Loads the next page of the stream; pages of other streams are skipped (and noted).
  bool LoadMore();
  bool Read(uint8_t* out, size_t n);
  bool Skip(int64_t n);
  // Moves the read position to a payload offset already loaded.
  bool Seek(int64_t offset);
  // Loads pages until `count` packets have ended (false when the pages run out first).
  bool EnsurePackets(size_t count);
  // Loads pages until the last one loaded ends on a packet boundary.
  bool EndOnBoundary();

  int64_t Consumed() const { return consumed_; }
  int64_t Loaded() const { return loaded_; }
  // Bytes of the file behind the read position: a bound for any length read from the packet.
  int64_t FileLeft() const;
  const std::vector<int64_t>& PacketEnds() const { return packetEnds_; }
  bool LastPageEndsPacket() const { return endsOnBoundary_; }
  bool ForeignPages() const { return foreignPages_; }
  bool StartsContinued() const { return startsContinued_; }
  int64_t PagesRead() const { return pagesRead_; }
  int64_t End() const { return end_; }  // file offset after the last page of the stream loaded

 private:
  struct Page {
    int64_t payloadAt;  // file offset of the payload
    int64_t length;
    int64_t base;       // payload offset of its first byte
  };
  void Add(int64_t pos, const TOggHeader& header);
  FileWindow& file_;
  std::vector<Page> pages_;
  size_t hint_ = 0;
  std::vector<int64_t> packetEnds_;
  uint32_t serial_ = 0;
  int64_t consumed_ = 0, loaded_ = 0, end_ = 0, next_ = 0, pagesRead_ = 0;
  bool endsOnBoundary_ = false, foreignPages_ = false, startsContinued_ = false;
};

}  // namespace vocamo::ogg
