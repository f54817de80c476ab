/*
 * Turns packets into Ogg pages, reads page headers back, and copies page runs under new sequence
 * numbers with fresh checksums. Writing goes in two steps: a plan is worked out from byte counts
 * alone, then WritePlannedPages follows it, while PlannedSize measures the same plan, so a
 * predicted size matches what is written. The free functions work from the current stream
 * positions, and a successful ReadPageHeaderAt leaves the stream at the payload, which
 * RenumberStreamPages relies on. TOGGStream adds page access over a stream it does not own and
 * keeps that stream's first header as the template for the pages it creates.
 */
#include "vocamo/ogg_page.h"

#include <algorithm>
#include <cstring>

#include "vocamo/bytes.h"

namespace vocamo::ogg {

namespace {

// Entry i is what remains of the byte i, placed in the top 8 bits, after eight polynomial steps.
// For i = 1 the bit reaches the top after seven shifts and the eighth replaces it with the
// polynomial, so table[1] is 0x04C11DB7.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
    table[i] = r;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Both the search window for a lost page start and the batch limit when renumbering. The largest
// page (27 + 255 + 65025 = 65307 bytes) fits in it with room to spare.
constexpr size_t kCopyChunk = 1 << 20;

// Lacing of an n-byte packet (or of its last stretch): n / 255 values of 255, then n % 255.
void AppendLacing(std::vector<uint8_t>& lacing, int64_t n) {
  lacing.insert(lacing.end(), size_t(n / 255), 255);
  // The closing value is stored even when it is 0, since a value below 255 is what ends a packet:
  // 300 bytes give 255, 45 and 510 bytes give 255, 255, 0. Without that 0 the packet would seem to
  // go on.
  lacing.push_back(uint8_t(n % 255));
}

// Cuts `left` bytes of one packet into pages of at most 4335 bytes; the last page ends the
// packet. With `always`, a packet of 0 bytes still gets its one lacing value 0.
void CutPacket(std::vector<PagePlan>& plan, int64_t left, bool continued, bool always) {
  if (left <= 0 && !always) return;
  for (;;) {
    PagePlan page;
    page.continued = continued;
    // The comparison is strict, so exactly 4335 bytes stay on one page with 18 lacing values, the
    // last one 0. A packet of 5000 bytes gives a page of 17 values of 255, then a continued page
    // of 665 bytes laced 255, 255, 155.
    if (left > kMaxPagePayload) {
      page.lacing.assign(17, 255);
      page.payload = kMaxPagePayload;
      left -= kMaxPagePayload;
      plan.push_back(std::move(page));
      continued = true;
      continue;
    }
    AppendLacing(page.lacing, left);
    page.payload = left;
    plan.push_back(std::move(page));
    return;
  }
}

constexpr char kCapture[] = "OggS";

bool MatchesCapture(const uint8_t* p) { return p[0] == 'O' && p[1] == 'g' && p[2] == 'g' && p[3] == 'S'; }

// Copies bytes from `source` up to the next "OggS" (or its end) to `destination`.
bool PassThroughToNextCapture(Stream& source, int64_t size, Stream& destination) {
  int64_t start = source.Position();
  std::vector<uint8_t> buffer;
  int64_t pos = start + 1;  // the current position is known not to hold a page
  int64_t found = size;
  while (pos < size) {
    size_t want = size_t(std::min<int64_t>(kCopyChunk, size - pos));
    buffer.resize(want);
    if (!source.SetPosition(pos)) return false;
    size_t got = source.Read(buffer.data(), want);
    if (got < 4) break;
    // The range ends at kCapture + 4 to leave out the terminating zero of the string literal.
    auto it = std::search(buffer.begin(), buffer.begin() + int64_t(got), kCapture, kCapture + 4);
    if (it != buffer.begin() + int64_t(got)) {
      found = pos + (it - buffer.begin());
      break;
    }
    if (pos + int64_t(got) >= size) break;
    // Steps back three bytes so that a capture pattern split between two windows is found in the
    // next one. As at least four bytes were read, the position still advances.
    pos += int64_t(got) - 3;
  }
  // The copy begins at the original position, including the byte the search skipped, so each
  // successful call moves forward by at least one byte. The source ends up on the match, which the
  // caller must still check: the four letters can also occur inside other data.
  return source.SetPosition(start) && destination.CopyFrom(source, found - start) == found - start &&
         source.SetPosition(found);
}

}  // namespace

bool TOggHeader::HasCapturePattern() const { return MatchesCapture(bytes.data()); }
int64_t TOggHeader::AbsolutePosition() const { return int64_t(bytes::GetLE64(bytes.data() + 6)); }
uint32_t TOggHeader::Serial() const { return bytes::GetLE32(bytes.data() + 14); }
uint32_t TOggHeader::PageNumber() const { return bytes::GetLE32(bytes.data() + 18); }
uint32_t TOggHeader::Checksum() const { return bytes::GetLE32(bytes.data() + 22); }
void TOggHeader::SetAbsolutePosition(int64_t granule) { bytes::PutLE64(bytes.data() + 6, uint64_t(granule)); }
void TOggHeader::SetPageNumber(uint32_t number) { bytes::PutLE32(bytes.data() + 18, number); }
void TOggHeader::SetChecksum(uint32_t crc) { bytes::PutLE32(bytes.data() + 22, crc); }
// The sum is at most 255 * 255 = 65025. It depends on the lacing values having been read already;
// the fixed 27 bytes alone do not give the payload size.
int TOggHeader::PayloadSize() const {
  int sum = 0;
  for (int i = 0; i < Segments(); ++i) sum += bytes[27 + i];
  return sum;
}

uint32_t OggCRC32Update(uint32_t crc, const uint8_t* data, size_t length) {
  // The table index stays below 256 because both operands are single bytes. The returned value can
  // be fed back in, so header and payload may be folded in separately with the same result as one
  // pass over both.
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ data[i]];
  return crc;
}

bool SetOggPageChecksum(MemoryStream& stream, const TOggHeader& header) {
  // The header bytes come from the argument and not from the stream, so the argument must match
  // what the stream holds at its start, apart from the checksum field.
  uint32_t crc = OggCRC32Update(0, header.bytes.data(), size_t(header.HeaderSize()));
  const uint8_t* data = stream.Data();
  size_t size = size_t(stream.Size());
  size_t offset = size_t(header.HeaderSize());
  // The payload length is held to what the stream contains, so a shorter stream gives a checksum
  // over the bytes present.
  size_t payload = std::min<size_t>(size_t(header.PayloadSize()), offset <= size ? size - offset : 0);
  crc = OggCRC32Update(crc, data + offset, payload);
  uint8_t out[4];
  bytes::PutLE32(out, crc);
  stream.SetPosition(22);
  stream.WriteBuffer(out, 4);
  return true;
}

void SetPageChecksum(uint8_t* page, size_t size) {
  // The checksum is defined over the page with its own field zeroed; an old value left here would
  // change the result. The page must hold at least the 27-byte fixed header.
  std::memset(page + 22, 0, 4);
  bytes::PutLE32(page + 22, OggCRC32Update(0, page, size));
}

bool ReadPageHeaderAt(Stream& stream, int64_t limit, TOggHeader& header) {
  header.bytes.fill(0);
  int64_t start = stream.Position();
  if (start < 0) return false;
  // The order of the tests matters: byte 26 must be read before the number of lacing values is
  // known, and the lacing values before PageSize means anything. With lacing 255, 255, 10 the
  // header is 30 bytes and the payload 520, so a page at 100 needs a limit of at least 650. The
  // checksum is not compared.
  bool ok = stream.Read(header.bytes.data(), 27) == 27 && header.HasCapturePattern() && header.StreamVersion() == 0 &&
            stream.Read(header.bytes.data() + 27, header.Segments()) == header.Segments() &&
            start + header.PageSize() <= limit;
  if (!ok) stream.SetPosition(start);
  return ok;
}

std::vector<PagePlan> PlanSinglePacket(int64_t size) {
  std::vector<PagePlan> plan;
  // A size of 0 gives an empty plan, for which WritePlannedPages writes nothing and returns 0.
  CutPacket(plan, size, false, false);
  return plan;
}

std::vector<PagePlan> PlanVorbisPackets(int64_t tagSize, int64_t inputSize) {
  if (tagSize <= 0) return PlanSinglePacket(inputSize);
  std::vector<PagePlan> plan;
  // The first `tagSize` bytes of the input are the comment packet, the rest is the setup packet.
  // For 5000 of 9000 bytes, one page takes 4335 and the next takes the remaining 665 plus all 4000
  // of the setup packet, with 3 + 16 lacing values. This shared page may exceed kMaxPagePayload.
  int64_t comment = std::min(tagSize, inputSize);
  bool continued = false;
  while (comment > kMaxPagePayload) {
    PagePlan page;
    page.continued = continued;
    page.lacing.assign(17, 255);
    page.payload = kMaxPagePayload;
    plan.push_back(std::move(page));
    comment -= kMaxPagePayload;
    continued = true;
  }
  // The page that ends the comment packet also starts the setup packet; it holds at most 255
  // lacing values, and a setup packet that does not fit goes on over pages of its own.
  PagePlan last;
  last.continued = continued;
  AppendLacing(last.lacing, comment);
  last.payload = comment;
  int64_t setup = inputSize - std::min(tagSize, inputSize);
  if (setup <= 0) {
    plan.push_back(std::move(last));
    return plan;
  }
  int64_t free = 255 - int64_t(last.lacing.size());
  // A packet needs one value more than its count of full 255-byte runs. With 252 values free,
  // 64259 bytes still fit, while 64260 bytes would need 253.
  if (setup / 255 + 1 <= free) {
    AppendLacing(last.lacing, setup);
    last.payload += setup;
    plan.push_back(std::move(last));
    return plan;
  }
  last.lacing.insert(last.lacing.end(), size_t(free), 255);
  last.payload += free * 255;
  plan.push_back(std::move(last));
  // The packet must still be ended when nothing is left of it. In the case of 64260 bytes in 252
  // free values, this adds a page with a single lacing value 0 and no payload.
  CutPacket(plan, setup - free * 255, true, true);
  return plan;
}

int64_t PlannedSize(const std::vector<PagePlan>& plan) {
  int64_t total = 0;
  for (const PagePlan& page : plan) total += 27 + int64_t(page.lacing.size()) + page.payload;
  return total;
}

int WritePlannedPages(const std::vector<PagePlan>& plan, const TOggHeader& templateHeader, uint32_t startPageNumber,
                      Stream& input, Stream& output) {
  std::vector<uint8_t> page;
  uint32_t number = startPageNumber;
  int count = 0;
  for (const PagePlan& p : plan) {
    size_t headerSize = 27 + p.lacing.size();
    // Each page is built whole in memory because its checksum covers header and payload together.
    // The plan has to keep lacing tables within 255 entries, as their count is stored in one byte.
    page.assign(headerSize + size_t(p.payload), 0);
    std::memcpy(page.data(), "OggS", 4);
    page[4] = templateHeader.StreamVersion();
    page[5] = p.continued ? kFlagContinued : 0;
    bytes::PutLE64(page.data() + 6, 0);
    bytes::PutLE32(page.data() + 14, templateHeader.Serial());
    bytes::PutLE32(page.data() + 18, number);
    page[26] = uint8_t(p.lacing.size());
    std::memcpy(page.data() + 27, p.lacing.data(), p.lacing.size());
    // Payloads are taken from `input` one after another, so the plan must not ask for more bytes
    // than it has left. When a read or write fails, the pages before it have already gone to
    // `output`.
    if (p.payload > 0 && !input.ReadBuffer(page.data() + headerSize, size_t(p.payload))) return 0;
    SetPageChecksum(page.data(), page.size());
    if (!output.WriteBuffer(page)) return 0;
    ++number;
    ++count;
  }
  return count;
}

bool RenumberStreamPages(Stream& source, uint32_t serial, int64_t startFrom, Stream& destination) {
  int64_t size = source.Size();
  int64_t counter = startFrom;
  // Pages go out in batches of up to 1 MiB rather than one write each.
  std::vector<uint8_t> out;
  auto flush = [&] {
    bool ok = out.empty() || destination.WriteBuffer(out);
    out.clear();
    return ok;
  };
  TOggHeader header;
  for (;;) {
    int64_t start = source.Position();
    if (start < 0) return false;
    if (start >= size) return flush();
    if (!ReadPageHeaderAt(source, size, header)) {
      // The pending batch must go out first, because the pass-through writes straight to the
      // destination and would otherwise overtake earlier pages.
      if (!flush() || !PassThroughToNextCapture(source, size, destination)) return false;
      continue;
    }
    if (out.size() + size_t(header.PageSize()) > kCopyChunk && !flush()) return false;
    size_t at = out.size();
    out.resize(at + size_t(header.PageSize()));
    uint8_t* page = out.data() + at;
    std::memcpy(page, header.bytes.data(), size_t(header.HeaderSize()));
    if (!source.ReadBuffer(page + header.HeaderSize(), size_t(header.PayloadSize()))) return false;
    // Pages of other streams keep their stored number and checksum and do not advance the counter.
    // With startFrom 2, pages numbered 5 and 6 of this stream become 2 and 3, whatever lies
    // between them.
    if (header.Serial() == serial) {
      if (header.TypeFlag() & kFlagFirst) counter = 0;
      bytes::PutLE32(page + 18, uint32_t(counter));
      SetPageChecksum(page, size_t(header.PageSize()));
      ++counter;
    }
  }
}

TOGGStream::TOGGStream(Stream* sourceStream) : FStream(sourceStream) {
  // The first header is peeked at and the position put back. A full 282 bytes are asked for
  // whatever the lacing count is, so what follows the 27 + n header bytes in the array has no
  // meaning. With a null stream the header stays zeroed.
  if (!FStream) return;
  int64_t position = FStream->Position();
  FStream->ReadZeroed(FirstOGGHeader.bytes.data(), FirstOGGHeader.bytes.size());
  FStream->SetPosition(position);
}

int64_t TOGGStream::GetSize() const { return FStream ? FStream->Size() : 0; }
int64_t TOGGStream::GetPosition() const { return FStream ? FStream->Position() : 0; }

bool TOGGStream::CopyPage(bool wholePage, Stream* stream, bool checkCapture, TOggHeader* headerOut) {
  if (!FStream) return false;
  TOggHeader local;
  TOggHeader& header = headerOut ? *headerOut : local;
  header.bytes.fill(0);
  int64_t start = FStream->Position();
  if (start < 0) return false;
  if (FStream->Read(header.bytes.data(), 27) != 27 || (checkCapture && !header.HasCapturePattern())) {
    FStream->SetPosition(start);
    return false;
  }
  // From here on a failure leaves the stream position where the reading stopped; it is put back
  // just for a short or unmatched fixed header.
  if (FStream->Read(header.bytes.data() + 27, header.Segments()) != header.Segments()) return false;
  if (start + header.PageSize() > FStream->Size()) return false;
  if (!stream) {
    if (!FStream->SetPosition(start + header.PageSize())) return false;
  } else {
    int64_t count = wholePage ? header.PageSize() : header.PayloadSize();
    // Reading the header moved the stream to the payload, which suits a payload copy; a whole-page
    // copy has to go back to the start first.
    if (wholePage && !FStream->SetPosition(start)) return false;
    if (count > 0 && stream->CopyFrom(*FStream, count) != count) return false;
  }
  ++LastPageQueried;
  return true;
}

bool TOGGStream::GetNextPage(Stream& stream) { return CopyPage(true, &stream, false, nullptr); }
bool TOGGStream::GetNextPageData(Stream& stream) { return CopyPage(false, &stream, false, nullptr); }

bool TOGGStream::GetNextPageHeader(TOggHeader& oggHeader, Stream* stream) {
  return CopyPage(true, stream, true, &oggHeader);
}

bool TOGGStream::GetPage(int64_t pageNumber, Stream& stream) {
  if (!FStream) return false;
  LastPageQueried = pageNumber;
  if (!FStream->SetPosition(0)) return false;
  int64_t size = FStream->Size();
  TOggHeader header;
  // Pages are counted from 1 from the start of the stream, whichever logical stream they belong
  // to. Each step hops over one page using its lacing sum, so the stream must hold pages back to
  // back. A number below 1 matches nothing and the walk ends with false.
  for (int64_t counter = 1; FStream->Position() < size; ++counter) {
    int64_t start = FStream->Position();
    header.bytes.fill(0);
    if (FStream->Read(header.bytes.data(), 27) != 27) return false;
    if (FStream->Read(header.bytes.data() + 27, header.Segments()) != header.Segments()) return false;
    if (counter == pageNumber) {
      if (start + header.PageSize() > size) return false;
      if (!FStream->SetPosition(start)) return false;
      int64_t n = header.PageSize();
      return stream.CopyFrom(*FStream, n) == n;
    }
    if (!FStream->SetPosition(start + header.PageSize())) return false;
  }
  return false;
}

bool TOGGStream::GetPageData(int64_t pageNumber, Stream& stream) {
  MemoryStream page;
  if (!GetPage(pageNumber, page)) return false;
  TOggHeader header;
  page.SetPosition(0);
  page.ReadZeroed(header.bytes.data(), 27);
  int64_t payload = page.Size() - header.HeaderSize();
  // A page without payload counts as success with nothing written.
  if (payload <= 0) return true;
  page.SetPosition(header.HeaderSize());
  return stream.CopyFrom(page, payload) == payload;
}

int TOGGStream::CreateTagStream(Stream& tagStream, Stream& outputOGGStream, uint32_t startPageNumber) {
  // Everything from the current position of `tagStream` to its end becomes one packet.
  int64_t left = tagStream.Size() - tagStream.Position();
  return WritePlannedPages(PlanSinglePacket(left), FirstOGGHeader, startPageNumber, tagStream, outputOGGStream);
}

int TOGGStream::CreateTagStreamVorbis(int64_t tagSize, Stream& tagStream, Stream& outputOGGStream) {
  int64_t left = tagStream.Size() - tagStream.Position();
  return WritePlannedPages(PlanVorbisPackets(tagSize, left), FirstOGGHeader, FirstOGGHeader.PageNumber(), tagStream,
                           outputOGGStream);
}

int64_t TOGGStream::CalculateWrappedStreamSize(int64_t inputDataSize) {
  return PlannedSize(PlanSinglePacket(inputDataSize));
}

int64_t TOGGStream::CalculateWrappedStreamSizeVorbis(int64_t tagSize, int64_t inputDataSize) {
  // Without this test, an empty input with a positive `tagSize` would still be planned as one page
  // of 28 bytes, holding a single lacing value 0.
  if (inputDataSize <= 0) return 0;
  return PlannedSize(PlanVorbisPackets(tagSize, inputDataSize));
}

int64_t TOGGStream::CalculateWrappedStreamSizeEx(int64_t inputDataSize, int64_t mustFitSize, int64_t& paddingNeeded) {
  int64_t t = inputDataSize + mustFitSize;
  int64_t total = 0;
  while (t > 0) {
    int64_t pageBytes;
    if (t > kMaxPagePayload || t < mustFitSize) {
      pageBytes = kMaxPagePayload;
      total += 27 + 17 + kMaxPagePayload;
      // `paddingNeeded` is assigned in this branch and otherwise left as passed in, so the caller
      // has to initialise it.
      if (t < mustFitSize) paddingNeeded = kMaxPagePayload - mustFitSize;
    } else {
      pageBytes = t;
      total += 27 + t / 255 + 1 + t;
    }
    t -= pageBytes;
  }
  return total;
}

bool TOGGStream::ReNumberPages(uint32_t serial, int64_t pageNumberStartsFrom, Stream& source, Stream& destination) {
  // Copying starts at the position of `source`; FStream is not consulted.
  return RenumberStreamPages(source, serial, pageNumberStartsFrom, destination);
}

}  // namespace vocamo::ogg
