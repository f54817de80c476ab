/*
 * Checks the conversion between a double and the ten-byte extended float, in big-endian and in x87
 * little-endian order. Known images are compared byte for byte, extreme doubles go through both
 * orders and back, and images that no double can hold must still give a finite value. The last
 * test takes its images from files written by sox, so it rests on an independent encoder.
 */
#include "vocamo/float80.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "test_support.h"

namespace vocamo::float80 {
namespace {

using Image = std::array<uint8_t, 10>;

// The image is taken by value, so the constant table stays as it is while its little-endian form
// is derived.
Image Reverse(Image image) {
  std::reverse(image.begin(), image.end());
  return image;
}

struct Known {
  double value;
  Image be;
};

// Big-endian images as AIFF files carry them.
const Known kKnown[] = {
    {44100.0, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
    {48000.0, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
    {8000.0, {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}},
    {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    {-2.0, {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    {0.5, {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST(Float80, KnownImagesBothWays) {
  // For 44100 the exponent is 0x400E - 0x3FFF = 15, so the top mantissa bit weighs 2^15 and the
  // leading 16 bits, 0xAC44, are the number itself.
  for (const auto& k : kKnown) {
    SCOPED_TRACE(k.value);
    Image be{}, le{};
    ToBE(k.value, be.data());
    EXPECT_EQ(be, k.be);
    ToX87LE(k.value, le.data());
    EXPECT_EQ(le, Reverse(k.be));
    EXPECT_EQ(FromBE(k.be.data()), k.value);
    EXPECT_EQ(FromX87LE(Reverse(k.be).data()), k.value);
  }
}

TEST(Float80, RoundTripsEveryDoubleMagnitude) {
  // The smallest denormal double is a normal number in the wider exponent range, so its mantissa
  // has to be shifted up on writing and down again on reading.
  const double values[] = {1e-300, 3.141592653589793, 1.0 / 3.0, 22050.0, 1e300,
                           std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), -96000.0};
  for (double v : values) {
    Image image{};
    ToBE(v, image.data());
    EXPECT_EQ(FromBE(image.data()), v);
    ToX87LE(v, image.data());
    EXPECT_EQ(FromX87LE(image.data()), v);
  }
}

TEST(Float80, OddImagesGiveFiniteValues) {
  struct Case {
    Image be;
    double expected;
  };
  // What a double can't hold reads as 0. The unnormal keeps its face value: at exponent 15 the
  // leading bits 0x2C44 are 11332.
  const Case cases[] = {
      {{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0.0},           // +infinity
      {{0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 1}, 0.0},           // NaN
      {{0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0.0},  // beyond a double
      {{0x00, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0}, 0.0},           // denormal, far below a double
      {{0x40, 0x0E, 0x2C, 0x44, 0, 0, 0, 0, 0, 0}, 11332.0},    // integer bit clear (unnormal)
  };
  for (const auto& c : cases) {
    double value = FromBE(c.be.data());
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_EQ(value, c.expected);
  }
  Image image{};
  ToBE(std::numeric_limits<double>::quiet_NaN(), image.data());
  // NaN and infinity are written as ten zero bytes, the same image as 0.0.
  EXPECT_EQ(image, Image{});
  ToX87LE(-std::numeric_limits<double>::infinity(), image.data());
  EXPECT_EQ(image, Image{});
}

// sox writes the AIFF rate as an 80-bit float; our reader must agree with it and write the
// same bytes back.
TEST(Float80, AgreesWithSoxAiffRates) {
  VOCAMO_REQUIRE_TOOLS("sox");
  test::TempDir dir;
  for (int rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000}) {
    SCOPED_TRACE(rate);
    auto path = dir / (std::to_string(rate) + ".aiff");
    auto run = test::Run({"sox", "-n", "-r", std::to_string(rate), "-c", "1", "-b", "16", path.string(), "trim", "0",
                          "0.01"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    auto file = test::ReadFile(path);
    const std::string comm = "COMM";
    size_t at = size_t(std::search(file.begin(), file.end(), comm.begin(), comm.end()) - file.begin());
    // Without a COMM chunk the search ends at file.size(), so this check fails before the pointer
    // below is used. With one, 16 bytes of fields and the 10 of the rate must fit.
    ASSERT_LE(at + 26, file.size());
    const uint8_t* image = file.data() + at + 16;  // id, size, channels, frames, bits
    EXPECT_EQ(FromBE(image), double(rate));
    Image written{};
    ToBE(rate, written.data());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), image));
  }
}

}  // namespace
}  // namespace vocamo::float80
