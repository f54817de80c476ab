// The Ogg page layer (RFC 3533 framing with the Ogg CRC-32) over any seekable stream: reads
// pages, wraps packets into pages, renumbers the pages behind a rewritten header section. It
// knows nothing about codecs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vocamo/stream.h"

namespace vocamo::ogg {

constexpr int kMaxPagePayload = 17 * 255;  // what a written page carries at most (4335)
constexpr int kHeaderFixedSize = 27;
constexpr uint8_t kFlagContinued = 1;
constexpr uint8_t kFlagFirst = 2;
constexpr uint8_t kFlagLast = 4;

// One page header exactly as stored, with room for the longest lacing table: the first 27 + n
// bytes are the stored header. Fields are read and written byte by byte (little-endian).
struct TOggHeader {
  std::array<uint8_t, 282> bytes{};

  bool HasCapturePattern() const;
  uint8_t StreamVersion() const { return bytes[4]; }
  uint8_t TypeFlag() const { return bytes[5]; }
  int64_t AbsolutePosition() const;
  uint32_t Serial() const;
  uint32_t PageNumber() const;
  uint32_t Checksum() const;
  uint8_t Segments() const { return bytes[26]; }
  const uint8_t* LacingValues() const { return bytes.data() + 27; }

  void SetTypeFlag(uint8_t flag) { bytes[5] = flag; }
  void SetAbsolutePosition(int64_t granule);
  void SetPageNumber(uint32_t number);
  void SetChecksum(uint32_t crc);
  void SetSegments(uint8_t n) { bytes[26] = n; }

  int HeaderSize() const { return 27 + Segments(); }
  int PayloadSize() const;
  int64_t PageSize() const { return HeaderSize() + PayloadSize(); }
  // The last lacing value is below 255: a packet ends exactly at the end of this page.
  bool EndsOnPacketBoundary() const { return Segments() > 0 && bytes[26 + Segments()] < 255; }
};

// Folds bytes into a running Ogg CRC (polynomial 0x04C11DB7, MSB first, initial 0, no final xor).
uint32_t OggCRC32Update(uint32_t crc, const uint8_t* data, size_t length);
// Computes the checksum of the page held from position 0 of `stream` (header given with its
// Checksum 0) and writes it at offset 22. Always true.
bool SetOggPageChecksum(MemoryStream& stream, const TOggHeader& header);
// The same over a whole page in a buffer: zeroes the CRC field, computes, stores it.
void SetPageChecksum(uint8_t* page, size_t size);

// Reads the header at the current position (27 bytes, then the lacing values) into `header`,
// zero-filled first. True when it begins with "OggS", its version is 0 and the whole page lies
// inside the stream (`limit` is the stream size). The position is put back when false.
bool ReadPageHeaderAt(Stream& stream, int64_t limit, TOggHeader& header);

// How a wrapped packet is cut into pages: the lacing values and payload bytes of each page.
struct PagePlan {
  std::vector<uint8_t> lacing;
  int64_t payload = 0;
  bool continued = false;
};
std::vector<PagePlan> PlanSinglePacket(int64_t size);
std::vector<PagePlan> PlanVorbisPackets(int64_t tagSize, int64_t inputSize);
int64_t PlannedSize(const std::vector<PagePlan>& plan);
// Writes the planned pages for the bytes of `input` from its position, with the serial and
// version of `templateHeader`, granule 0, numbers from `startPageNumber`. Returns the page count,
// 0 after a failure.
int WritePlannedPages(const std::vector<PagePlan>& plan, const TOggHeader& templateHeader, uint32_t startPageNumber,
                      Stream& input, Stream& output);

// Copies the pages from the position of `source` to its end into `destination`, renumbering the
// pages of stream `serial` as `startFrom`, startFrom + 1, ... with fresh checksums; a first page
// (BOS) of that serial restarts at 0. Pages of other serials and bytes that are not a complete
// page pass through unchanged.
bool RenumberStreamPages(Stream& source, uint32_t serial, int64_t startFrom, Stream& destination);

class TOGGStream {
 public:
  explicit TOGGStream(Stream* sourceStream);

  int64_t GetSize() const;
  int64_t GetPosition() const;
  int64_t Size() const { return GetSize(); }
  int64_t Position() const { return GetPosition(); }

  bool GetPage(int64_t pageNumber, Stream& stream);
  bool GetPageData(int64_t pageNumber, Stream& stream);
  bool GetNextPage(Stream& stream);
  bool GetNextPageData(Stream& stream);
  bool GetNextPageHeader(TOggHeader& oggHeader, Stream* stream);

  int CreateTagStream(Stream& tagStream, Stream& outputOGGStream, uint32_t startPageNumber);
  int CreateTagStreamVorbis(int64_t tagSize, Stream& tagStream, Stream& outputOGGStream);
  static int64_t CalculateWrappedStreamSize(int64_t inputDataSize);
  static int64_t CalculateWrappedStreamSizeVorbis(int64_t tagSize, int64_t inputDataSize);
  static int64_t CalculateWrappedStreamSizeEx(int64_t inputDataSize, int64_t mustFitSize, int64_t& paddingNeeded);

  // Copies every page from the layer's position to the end of `source` into `destination`,
  // renumbering the pages of stream `serial` (see RenumberStreamPages).
  bool ReNumberPages(uint32_t serial, int64_t pageNumberStartsFrom, Stream& source, Stream& destination);

  int64_t LastPageQueried = 0;
  TOggHeader FirstOGGHeader;

 private:
  bool CopyPage(bool wholePage, Stream* stream, bool checkCapture, TOggHeader* header);
  Stream* FStream;
};

}  // namespace vocamo::ogg
