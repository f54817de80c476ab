#include "streams/ogg_pages.h"

#include <array>
#include <cstring>
#include <vector>

namespace vocamo::bass {

namespace {

// The Ogg page checksum: polynomial 0x04C11DB7, MSB first, start 0, no final xor.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& t = CrcTable();
  for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ t[(crc >> 24) ^ p[i]];
  return crc;
}

uint32_t LE32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// True when no capture pattern follows `from`: the bytes behind the last stream are a tag
// (ID3v1, APEv2) that other taggers append, not pages.
bool NoPageFrom(const ByteSource& source, uint64_t from) {
  std::vector<uint8_t> block(64 * 1024 + 3);
  for (uint64_t at = from; at < source.Size(); at += block.size() - 3) {
    size_t got = source.ReadAt(at, block.data(), block.size());
    for (size_t i = 0; i + 4 <= got; ++i)
      if (std::memcmp(block.data() + i, "OggS", 4) == 0) return false;
    if (got < block.size()) break;
  }
  return true;
}

}  // namespace

bool OggPagesIntact(const ByteSource& source) {
  const uint64_t size = source.Size();
  std::vector<uint8_t> page(27 + 255 + 255 * 255);
  uint64_t at = 0;
  uint32_t serial = 0;
  bool inStream = false;  // between a BOS page and its EOS page
  while (at < size) {
    uint8_t* p = page.data();
    size_t got = source.ReadAt(at, p, 27);
    if (got < 27) return true;  // a cut-off last page
    if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return !inStream && at > 0 && NoPageFrom(source, at);
    size_t segments = p[26];
    if (source.ReadAt(at + 27, p + 27, segments) < segments) return true;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += p[27 + i];
    size_t length = 27 + segments + body;
    if (source.ReadAt(at + 27 + segments, p + 27 + segments, body) < body) return true;
    uint32_t stored = LE32(p + 22);
    std::memset(p + 22, 0, 4);
    if (Crc(0, p, length) != stored) return false;
    const uint8_t flags = p[5];
    const uint32_t pageSerial = LE32(p + 14);
    if (flags & 2) {
      // A new link starts only after the last one ended.
      if (inStream) return false;
      inStream = true;
      serial = pageSerial;
    } else if (!inStream || pageSerial != serial) {
      return false;
    }
    if (flags & 4) inStream = false;
    at += length;
  }
  return true;
}

}  // namespace vocamo::bass
