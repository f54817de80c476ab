/*
 * Builds a WAV header in memory, settling both size fields first and then appending the chunks in
 * file order.
 */
#include "encoders/wav_header.h"

#include <cstring>

#include "vocamo/bytes.h"

namespace vocamo::bass {

namespace {
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
}  // namespace

std::vector<uint8_t> StreamingWavHeader(const SampleFormat& format, std::optional<uint64_t> frames) {
  const uint64_t fmtSize = format.isFloat ? 18 : 16;
  uint32_t riffSize = 0xFFFFFFFF, dataSize = 0xFFFFFFFF;
  if (frames) {
    // The RIFF size leaves out its own 8-byte chunk head. For 1000 frames of 16-bit stereo, data
    // is 4000 and riff is 4 + 8 + 16 + 8 + 4000 = 4036.
    const uint64_t data = *frames * format.FrameBytes(), riff = 4 + 8 + fmtSize + 8 + data;
    // Both sizes are set together or both stay 0xFFFFFFFF, so they cannot contradict each other.
    if (riff <= 0xFFFFFFFF) {
      riffSize = static_cast<uint32_t>(riff);
      dataSize = static_cast<uint32_t>(data);
    }
  }
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  bytes::AppendLE32(out, riffSize);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  bytes::AppendLE32(out, static_cast<uint32_t>(fmtSize));
  bytes::AppendLE16(out, format.isFloat ? 3 : 1);
  bytes::AppendLE16(out, format.chans);
  bytes::AppendLE32(out, format.rate);
  bytes::AppendLE32(out, format.rate * format.FrameBytes());
  bytes::AppendLE16(out, format.FrameBytes());
  bytes::AppendLE16(out, format.BytesPerSample() * 8);
  if (format.isFloat) bytes::AppendLE16(out, 0);
  PutTag(out, "data");
  bytes::AppendLE32(out, dataSize);
  return out;
}

}  // namespace vocamo::bass
