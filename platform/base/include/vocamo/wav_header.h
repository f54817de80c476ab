// The one WAV header the recorder writes and the encoder processes are fed: 16-bit PCM (format
// tag 1, a 16-byte "fmt " chunk, 44 bytes in all) or 32-bit IEEE float (tag 3, an 18-byte
// "fmt " chunk with an empty extension, 46 bytes), the "data" chunk last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vocamo::wav {

constexpr size_t kHeaderSize16 = 44;
constexpr size_t kHeaderSizeFloat = 46;
constexpr size_t HeaderSize(bool isFloat) { return isFloat ? kHeaderSizeFloat : kHeaderSize16; }

// The header with `riffSize` and `dataSize` in its two size fields as they are: 0 while a file
// is still being written, 0xFFFFFFFF for a pipe, which has no length.
std::vector<uint8_t> CanonicalHeader(uint32_t sampleRate, uint16_t channels, bool isFloat, uint32_t riffSize,
                                     uint32_t dataSize);

}  // namespace vocamo::wav
