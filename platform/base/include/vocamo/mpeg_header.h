// The four header bytes of an MPEG audio frame (MPEG-1, MPEG-2 and MPEG-2.5, layers I to III),
// as the frame library's scanner and the ID3 library's MPEG properties both read them. The
// header is the four bytes big-endian; bit fields: sync 21-31, version 19-20, layer 17-18,
// protection 16, bit-rate index 12-15, sampling index 10-11, padding 9, private 8, channel mode
// 6-7, mode extension 4-5, copyright 3, original 2, emphasis 0-1.
#pragma once

#include <cstdint>

namespace vocamo::mpeg {

constexpr uint32_t VersionBits(uint32_t h) { return (h >> 19) & 3; }
constexpr uint32_t LayerBits(uint32_t h) { return (h >> 17) & 3; }
constexpr uint32_t BitRateIndex(uint32_t h) { return (h >> 12) & 15; }
constexpr uint32_t SamplingIndex(uint32_t h) { return (h >> 10) & 3; }
constexpr uint32_t PaddingBit(uint32_t h) { return (h >> 9) & 1; }

// Version bits 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1; layer bits 0 reserved, 1 III, 2 II, 3 I.
constexpr uint32_t kVersion25 = 0, kVersion2 = 2, kVersion1 = 3;
constexpr uint32_t kLayer3 = 1, kLayer2 = 2, kLayer1 = 3;

// A header whose sync, version, layer, bit-rate index (neither free format nor 15) and sampling
// index are all legal. Nothing else changes the framing, so nothing else is looked at.
constexpr bool IsValidHeader(uint32_t h) {
  return (h >> 21) == 0x7FF && VersionBits(h) != 1 && LayerBits(h) != 0 && BitRateIndex(h) != 0 &&
         BitRateIndex(h) != 15 && SamplingIndex(h) != 3;
}

namespace detail {
// kbit/s by bit-rate index 1..14 (entry 0 unused).
constexpr uint16_t kBitRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};         // MPEG-2/2.5 II, III
// Hz by version bits and sampling index 0..2.
constexpr uint32_t kSampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
}  // namespace detail

// kbit/s; 0 for a free-format, reserved or unknown combination.
constexpr uint32_t BitRateKbit(uint32_t h) {
  const uint32_t index = BitRateIndex(h), layer = LayerBits(h);
  if (index == 0 || index == 15 || layer == 0 || VersionBits(h) == 1) return 0;
  const int table = VersionBits(h) == kVersion1 ? int(3 - layer) : (layer == kLayer1 ? 3 : 4);
  return detail::kBitRates[table][index];
}

// Hz; 0 for a reserved version or sampling index.
constexpr uint32_t SampleRate(uint32_t h) {
  return SamplingIndex(h) == 3 ? 0 : detail::kSampleRates[VersionBits(h)][SamplingIndex(h)];
}

// 384 for Layer I, 1152 for Layer II and MPEG-1 Layer III, 576 for MPEG-2/2.5 Layer III; 0 for
// a reserved version or layer.
constexpr uint32_t SamplesPerFrame(uint32_t h) {
  const uint32_t layer = LayerBits(h);
  if (layer == 0 || VersionBits(h) == 1) return 0;
  if (layer == kLayer1) return 384;
  return layer == kLayer2 || VersionBits(h) == kVersion1 ? 1152 : 576;
}

// The frame's length in bytes, in integer arithmetic: Layer I (12 x bit/s / Hz + padding) x 4
// bytes, Layers II and III samples/8 x bit/s / Hz + padding. 0 for an invalid header.
constexpr uint32_t FrameLength(uint32_t h) {
  if (!IsValidHeader(h)) return 0;
  const uint64_t bitrate = uint64_t(BitRateKbit(h)) * 1000, rate = SampleRate(h), pad = PaddingBit(h);
  if (LayerBits(h) == kLayer1) return uint32_t((12 * bitrate / rate + pad) * 4);
  return uint32_t(SamplesPerFrame(h) / 8 * bitrate / rate + pad);
}

}  // namespace vocamo::mpeg
