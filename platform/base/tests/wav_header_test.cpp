/*
 * Compares whole WAV headers, for 16-bit PCM and 32-bit float, byte by byte as hex text.
 */
#include "vocamo/wav_header.h"

#include <gtest/gtest.h>

#include <string>

namespace vocamo::wav {
namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(WavHeader, PcmAndFloatLayouts) {
  const auto pcm = CanonicalHeader(44100, 2, false, 0, 0);
  ASSERT_EQ(pcm.size(), kHeaderSize16);
  // Numbers are little-endian: the byte rate 44100 * 4 = 176400 = 0x2B110 appears as 10B10200.
  EXPECT_EQ(Hex(pcm),
            "52494646" "00000000" "57415645" "666D7420" "10000000" "0100" "0200" "44AC0000" "10B10200" "0400" "1000"
            "64617461" "00000000");
  const auto pipe = CanonicalHeader(8000, 1, true, 0xFFFFFFFF, 0xFFFFFFFF);
  ASSERT_EQ(pipe.size(), kHeaderSizeFloat);
  // The float format chunk has 18 bytes, ending in a zero extension size, and sizes of 0xFFFFFFFF
  // are written unchanged.
  EXPECT_EQ(Hex(pipe),
            "52494646" "FFFFFFFF" "57415645" "666D7420" "12000000" "0300" "0100" "401F0000" "007D0000" "0400" "2000"
            "0000" "64617461" "FFFFFFFF");
}

}  // namespace
}  // namespace vocamo::wav
