// Hand-made RIFF and RF64 images for the WAV tag tests: chunks appended in order, sizes filled in
// or deliberately wrong.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vocamo/bytes.h"

namespace vocamo::wav::test {

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes LE32(uint32_t v) {
  Bytes b(4);
  bytes::PutLE32(b.data(), v);
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One chunk: identifier, the body's size (or `sizeField`), body, and the pad of an odd size.
inline Bytes Chunk(const std::string& id, const Bytes& body, int64_t sizeField = -1, bool pad = true) {
  Bytes c = Cat({B(id), LE32(sizeField < 0 ? uint32_t(body.size()) : uint32_t(sizeField)), body});
  if (pad && (body.size() & 1)) c.push_back(0);
  return c;
}

// A "fmt " chunk of PCM.
inline Bytes Fmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1) {
  Bytes f(16);
  uint16_t block = uint16_t(channels * bits / 8);
  bytes::PutLE16(&f[0], tag);
  bytes::PutLE16(&f[2], channels);
  bytes::PutLE32(&f[4], rate);
  bytes::PutLE32(&f[8], rate * block);
  bytes::PutLE16(&f[12], block);
  bytes::PutLE16(&f[14], bits);
  return Chunk("fmt ", f);
}

inline Bytes Info(std::initializer_list<Bytes> items) {
  Bytes body = B("INFO");
  for (const Bytes& i : items) body.insert(body.end(), i.begin(), i.end());
  return Chunk("LIST", body);
}

// "RIFF", the form size (computed unless given), "WAVE", the chunks.
inline Bytes Riff(const Bytes& chunks, int64_t formSize = -1) {
  return Cat({B("RIFF"), LE32(formSize < 0 ? uint32_t(4 + chunks.size()) : uint32_t(formSize)), B("WAVE"), chunks});
}

// "RF64" with a 28-byte "ds64" whose riffSize covers everything given.
inline Bytes Rf64(const Bytes& chunks, uint64_t dataSize, uint64_t sampleCount) {
  Bytes ds(28);
  bytes::PutLE64(&ds[0], 4 + 36 + chunks.size());
  bytes::PutLE64(&ds[8], dataSize);
  bytes::PutLE64(&ds[16], sampleCount);
  return Cat({B("RF64"), LE32(0xFFFFFFFF), B("WAVE"), Chunk("ds64", ds), chunks});
}

inline Bytes Silence(size_t n, uint8_t fill = 0x11) { return Bytes(n, fill); }

}  // namespace vocamo::wav::test
