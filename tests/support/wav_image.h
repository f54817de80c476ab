// Plain WAV images written by hand, so that the tests' sources do not depend on the decoders or
// recorders under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vocamo/bytes.h"

namespace vocamo::test {

// The header of a plain WAV file holding `dataBytes` of samples: 16-bit PCM (44 bytes), or
// 32-bit float with an empty format extension (46 bytes).
inline std::vector<uint8_t> WavHeader(uint32_t rate, uint32_t chans, bool isFloat, uint32_t dataBytes) {
  const uint32_t header = isFloat ? 46 : 44, block = chans * (isFloat ? 4 : 2);
  std::vector<uint8_t> v(header);
  std::memcpy(v.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
  bytes::PutLE32(&v[4], header - 8 + dataBytes);
  bytes::PutLE32(&v[16], isFloat ? 18 : 16);
  bytes::PutLE16(&v[20], isFloat ? 3 : 1);
  bytes::PutLE16(&v[22], uint16_t(chans));
  bytes::PutLE32(&v[24], rate);
  bytes::PutLE32(&v[28], rate * block);
  bytes::PutLE16(&v[32], uint16_t(block));
  bytes::PutLE16(&v[34], isFloat ? 32 : 16);
  std::memcpy(&v[header - 8], "data", 4);
  bytes::PutLE32(&v[header - 4], dataBytes);
  return v;
}

// A 16-bit PCM WAV image (44-byte header) of the given interleaved samples.
inline std::vector<uint8_t> WavImage(const std::vector<int16_t>& samples, uint32_t rate, uint32_t chans) {
  std::vector<uint8_t> v = WavHeader(rate, chans, false, uint32_t(samples.size() * 2));
  v.resize(44 + samples.size() * 2);
  if (!samples.empty()) std::memcpy(v.data() + 44, samples.data(), samples.size() * 2);
  return v;
}

}  // namespace vocamo::test
