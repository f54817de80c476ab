// A plain 16-bit PCM WAV image (44-byte header) of the given interleaved samples, written by
// hand so that the tests' sources do not depend on the decoders under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vocamo::test {

inline std::vector<uint8_t> WavImage(const std::vector<int16_t>& samples, uint32_t rate, uint32_t chans) {
  std::vector<uint8_t> v(44 + samples.size() * 2);
  auto put = [&](size_t at, uint32_t x, int n) {
    for (int k = 0; k < n; ++k) v[at + k] = static_cast<uint8_t>(x >> (8 * k));
  };
  std::memcpy(v.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
  put(4, static_cast<uint32_t>(v.size() - 8), 4);
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, chans, 2);
  put(24, rate, 4);
  put(28, rate * chans * 2, 4);
  put(32, chans * 2, 2);
  put(34, 16, 2);
  std::memcpy(v.data() + 36, "data", 4);
  put(40, static_cast<uint32_t>(samples.size() * 2), 4);
  if (!samples.empty()) std::memcpy(v.data() + 44, samples.data(), samples.size() * 2);
  return v;
}

}  // namespace vocamo::test
