/*
 * Builds the bytes of a RIFF/WAVE header up to and including the data chunk's size field, for
 * 16-bit integer or 32-bit float samples; both size fields are written as the caller gives them.
 */
#include "vocamo/wav_header.h"

#include "vocamo/bytes.h"

namespace vocamo::wav {

namespace {
void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }
}  // namespace

std::vector<uint8_t> CanonicalHeader(uint32_t sampleRate, uint16_t channels, bool isFloat, uint32_t riffSize,
                                     uint32_t dataSize) {
  const uint16_t bits = isFloat ? 32 : 16;
  const uint16_t blockAlign = uint16_t(channels * bits / 8);
  std::vector<uint8_t> out;
  out.reserve(HeaderSize(isFloat));
  PutId(out, "RIFF");
  bytes::AppendLE32(out, riffSize);
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  bytes::AppendLE32(out, isFloat ? 18 : 16);
  bytes::AppendLE16(out, isFloat ? 3 : 1);
  bytes::AppendLE16(out, channels);
  bytes::AppendLE32(out, sampleRate);
  bytes::AppendLE32(out, sampleRate * blockAlign);
  bytes::AppendLE16(out, blockAlign);
  bytes::AppendLE16(out, bits);
  // The 18-byte float format chunk ends with a zero extension length, which makes 46 header bytes
  // instead of 44.
  if (isFloat) bytes::AppendLE16(out, 0);
  PutId(out, "data");
  bytes::AppendLE32(out, dataSize);
  return out;
}

}  // namespace vocamo::wav
