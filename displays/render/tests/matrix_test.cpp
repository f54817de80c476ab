/*
 * Pins the matrix functions to exact float bits where the arithmetic is plain, and to small
 * tolerances where sine, cosine or tangent come in.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "vocamo/render_math.h"

namespace vocamo::render {
namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(MatrixTest, PerspectiveHasTheExpectedBitPatterns) {
  const TMatrix near100 = MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 4, 1.0f, 1, 100);
  EXPECT_EQ(Bits(near100.m[2][2]), 0x3F814AFDu);
  // With zNear = 1 the offset is the negated depth scale, so only the sign bit differs from the
  // line above.
  EXPECT_EQ(Bits(near100.m[3][2]), 0xBF814AFDu);
  EXPECT_EQ(near100.m[2][3], 1.0f);
  EXPECT_EQ(near100.m[3][3], 0.0f);
  // Neighbouring floats of one sign have neighbouring bit patterns, so this allows one step of
  // rounding around 1 / tan(pi / 8).
  EXPECT_LE(std::abs(int64_t(Bits(near100.m[1][1])) - int64_t(Bits(2.4142135f))), 1);
  EXPECT_EQ(near100.m[0][0], near100.m[1][1]);
  const TMatrix far = MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 4, 1.0f, 1, 50000);
  EXPECT_EQ(Bits(far.m[2][2]), 0x3F8000A8u);
  EXPECT_EQ(far.m[3][2], -far.m[2][2]);
}

TEST(MatrixTest, LookAtAlongZIsATranslation) {
  // The eye at z = -3 looks towards +z, so the axes stay as they are and the origin lands 3 in
  // front of it.
  const TMatrix view = MatrixLookAtLH({0, 0, -3}, {0, 0, 0}, {0, 1, 0});
  TMatrix expected = MatrixIdentity();
  expected.m[3][2] = 3;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(view.m[i][j], expected.m[i][j]) << i << j;
  const TMatrix shifted = MatrixLookAtLH({5.99712f, 5.6f, -15}, {5.99712f, 5.6f, 0}, {0, 1, 0});
  EXPECT_EQ(shifted.m[3][0], -5.99712f);
  EXPECT_EQ(shifted.m[3][1], -5.6f);
  EXPECT_EQ(shifted.m[3][2], 15.0f);
}

TEST(MatrixTest, MultiplyTransposeAndRotation) {
  const TMatrix t = MatrixTranslation(1, 2, 3), s = MatrixScaling(2, 2, 2);
  // Row 3 goes from (1, 2, 3) to (2, 4, 6); scaling first would have left it at (1, 2, 3).
  const TMatrix ts = MatrixMultiply(t, s);  // translate, then scale (row vectors)
  EXPECT_EQ(ts.m[3][0], 2.0f);
  EXPECT_EQ(ts.m[3][2], 6.0f);
  EXPECT_EQ(MatrixTranspose(t).m[0][3], 1.0f);
  const TMatrix r = MatrixRotationX(std::numbers::pi_v<float> / 2);
  // (0, 1, 0) turns to (0, 0, 1).
  EXPECT_NEAR(r.m[1][2], 1.0f, 1e-6);
  EXPECT_NEAR(r.m[1][1], 0.0f, 1e-6);
}

}  // namespace
}  // namespace vocamo::render
