#include "encoders/wav_header.h"

#include <cstring>

namespace vocamo::bass {

namespace {
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
}  // namespace

std::vector<uint8_t> StreamingWavHeader(const SampleFormat& format) {
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  Put32(out, 0xFFFFFFFF);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, format.isFloat ? 18 : 16);
  Put16(out, format.isFloat ? 3 : 1);
  Put16(out, format.chans);
  Put32(out, format.rate);
  Put32(out, format.rate * format.FrameBytes());
  Put16(out, format.FrameBytes());
  Put16(out, format.BytesPerSample() * 8);
  if (format.isFloat) Put16(out, 0);
  PutTag(out, "data");
  Put32(out, 0xFFFFFFFF);
  return out;
}

}  // namespace vocamo::bass
