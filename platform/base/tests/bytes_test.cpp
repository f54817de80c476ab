/*
 * Pins the byte order of the integer helpers by writing known values into small buffers or
 * containers, comparing the bytes and reading some of them back.
 */
#include "vocamo/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vocamo;

TEST(Bytes, ReadsWhatItWritesInBothOrders) {
  uint8_t b[8];
  bytes::PutLE32(b, 0x01020304u);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(bytes::GetLE32(b), 0x01020304u);
  EXPECT_EQ(bytes::GetBE32(b), 0x04030201u);
  bytes::PutBE64(b, 0x0102030405060708ull);
  EXPECT_EQ(bytes::GetBE64(b), 0x0102030405060708ull);
  EXPECT_EQ(bytes::GetLE64(b), 0x0807060504030201ull);
}

TEST(Bytes, LittleEndianOfAnyWidth) {
  uint8_t b[10];
  for (size_t width : {1, 2, 4, 8}) {
    SCOPED_TRACE(width);
    std::memset(b, 0xAA, sizeof b);
    bytes::PutLE(b, width, 0x8877665544332211ull);
    EXPECT_EQ(b[0], 0x11);
    // Byte i of the value is 0x11 * (i + 1), so the last byte at width 4 is 0x44; the 0xAA behind
    // it shows that nothing past the width was written.
    EXPECT_EQ(b[width - 1], uint8_t(0x11 * width));
    EXPECT_EQ(b[width], 0xAA);
    // Width 8 has its own branch because shifting a 64-bit value by 64 is undefined.
    EXPECT_EQ(bytes::GetLE(b, width), width == 8 ? 0x8877665544332211ull : 0x8877665544332211ull & ((1ull << (8 * width)) - 1));
  }
  bytes::PutLE(b, 10, 0x0102030405060708ull);
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(b[9], 0);
  EXPECT_EQ(bytes::GetLE(b, 10), 0x0102030405060708ull);
  EXPECT_EQ(bytes::GetLE(b, 0), 0u);
}

TEST(Bytes, AppendsLittleEndianToVectorsAndStrings) {
  std::vector<uint8_t> v{9};
  bytes::AppendLE16(v, 0xA1B2);
  bytes::AppendLE32(v, 0xC1D2E3F4u);
  EXPECT_EQ(v, (std::vector<uint8_t>{9, 0xB2, 0xA1, 0xF4, 0xE3, 0xD2, 0xC1}));
  std::string s;
  bytes::AppendLE32(s, 0x00636261u);
  bytes::AppendLE16(s, 0xFFFF);
  // The length is explicit because the zero byte would end the literal after "abc".
  EXPECT_EQ(s, std::string("abc\0\xFF\xFF", 6));
}

TEST(Bytes, SwapsAndTheID3v2TagSize) {
  EXPECT_EQ(bytes::Swap16(0x1234), 0x3412);
  EXPECT_EQ(bytes::Swap32(0x01020304u), 0x04030201u);
  const uint8_t tag[10] = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0x02, 0x01};
  // Size bytes carry seven bits each: 2 * 128 + 1 = 257, plus the ten-byte header.
  EXPECT_EQ(bytes::ID3v2TagSize(tag), 10u + 257u);
  const uint8_t other[10] = {'I', 'D', '4', 4, 0, 0, 0, 0, 0x02, 0x01};
  EXPECT_EQ(bytes::ID3v2TagSize(other), 0u);
}
