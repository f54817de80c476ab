/*
 * Checks the pure frame calculations against known numbers: vertex tables, the curve, visible
 * ranges, matrices and caption texts and places. No device or thread is involved, so each test
 * calls a function and compares its result. Exact comparison is used where a value must come
 * through unchanged, and EXPECT_FLOAT_EQ where rounding may differ slightly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "vocamo/lumivane_frame.h"

namespace vocamo::lumivane {
namespace {

// Comparing bits catches a difference in the last place, which EXPECT_FLOAT_EQ would let pass.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(SpectrumFrame, PlainGridInTableOrder) {
  const GridVertexes g = MakeGridVertexes();
  const float heights[6] = {0, 0.09502263f, 0.1836735f, 0.3220339f, 0.5555556f, 1};
  const float xs[7] = {0, 79.5f, 235.5556f, 471.1111f, 942.2222f, 1407.0796f, 1879.38f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(g[2 * i].x, 0.0f);
    EXPECT_EQ(g[2 * i + 1].x, 1879.38f);
    EXPECT_EQ(g[2 * i].y, heights[i]);
    EXPECT_EQ(g[2 * i + 1].y, heights[i]);
  }
  for (int i = 0; i < 7; ++i) {
    // The vertical lines follow the 12 vertices of the horizontal ones, bottom end first.
    EXPECT_EQ(g[12 + 2 * i].x, xs[i]);
    EXPECT_EQ(g[12 + 2 * i].y, 0.0f);
    EXPECT_EQ(g[13 + 2 * i].y, 1.0f);
  }
  for (const TDXVertex& v : g) {
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.color, (render::TFourSingleArray{0.12f, 0.12f, 0.12f, 1}));
  }
}

TEST(SpectrumFrame, GradientGridEnds) {
  const GridVertexes g = MakeGradientGridVertexes();
  const float ends[6] = {2003.4f, 2003.4f, 2003.4f, 2003.4f, 1144.8f, 954};
  const float tops[7] = {1, 1, 1, 0.9f, 0.6f, 0.4f, 0.2f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g[2 * i + 1].x, ends[i]);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(g[13 + 2 * i].y, tops[i]);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(g[2 * i].color[0], 0.12f) << "every line starts grey";
  EXPECT_EQ(g[1].color[0], 0.12f);
  EXPECT_EQ(g[3].color[0], 0.0f);
  // Entries 13, 15 and 17 are the top ends of the first three vertical lines: grey, darker grey,
  // then black.
  EXPECT_EQ(g[13].color[0], 0.12f);
  EXPECT_EQ(g[15].color[0], 0.08f);
  EXPECT_EQ(g[17].color[0], 0.0f);
  EXPECT_EQ(g[25].color[3], 1.0f);
}

TEST(SpectrumFrame, LineFromKnownValues) {
  std::vector<float> v(kFFTValueCount, 0.0f);
  v[0] = 100;  // the constant component is not drawn
  v[1] = 1;
  // The fourth root of 16 is 2, so the height is 2 * 0.75 = 1.5. That is above 1, where green
  // stays at 0. Value i lands in out[i - 1], since value 0 has no vertex.
  v[2] = 16;
  FFTVertexes out{};
  EXPECT_FALSE(BuildFFTVertexes(v.data(), 1.0, out));
  EXPECT_FLOAT_EQ(out[0].x, 0.9175f);
  EXPECT_FLOAT_EQ(out[2046].x, float(2047 * 0.9175));
  EXPECT_EQ(out[0].z, -0.01f);
  EXPECT_FLOAT_EQ(out[0].y, 0.75f);
  EXPECT_EQ(out[0].color, (render::TFourSingleArray{1, 0.25f, 0, 1}));
  EXPECT_FLOAT_EQ(out[1].y, 1.5f);
  EXPECT_EQ(out[1].color, (render::TFourSingleArray{1, 0, 0, 1}));
  EXPECT_EQ(out[2].y, 0.0f);
  EXPECT_EQ(out[2].color, (render::TFourSingleArray{1, 1, 0, 1}));
  // A gain of 0 flattens the line; a gain of 16 doubles it.
  EXPECT_FALSE(BuildFFTVertexes(v.data(), 0.0, out));
  EXPECT_EQ(out[1].y, 0.0f);
  BuildFFTVertexes(v.data(), 16.0, out);
  EXPECT_FLOAT_EQ(out[0].y, 1.5f);
}

TEST(SpectrumFrame, AValueWithoutRootIsSkippedAndTheRestMoveDown) {
  std::vector<float> v(kFFTValueCount, 1.0f);
  v[3] = -1;
  // NaN fails the >= 0 test just as -1 does. Values 1, 2, 4 and 6 therefore fill the first four
  // places, and 2045 vertices are written in all, the last at index 2044.
  v[5] = std::nanf("");
  FFTVertexes out{};
  EXPECT_TRUE(BuildFFTVertexes(v.data(), 1.0, out));
  EXPECT_FLOAT_EQ(out[1].x, 2 * 0.9175f);
  EXPECT_FLOAT_EQ(out[2].x, 4 * 0.9175f);
  EXPECT_FLOAT_EQ(out[3].x, 6 * 0.9175f);
  // The last two places keep what they held: zeros of the fresh array.
  EXPECT_EQ(out[2045].y, 0.0f);
  EXPECT_EQ(out[2046].x, 0.0f);
  EXPECT_FLOAT_EQ(out[2044].y, 0.75f);
  // A negative gain skips every vertex.
  FFTVertexes none{};
  EXPECT_TRUE(BuildFFTVertexes(v.data(), -1.0, none));
  EXPECT_EQ(none[0].x, 0.0f);
}

TEST(SpectrumFrame, VisibleRangeTable) {
  struct Case {
    double zoom, scroll;
    uint32_t start, count;
  };
  // Zoom 3 is the case where start and count add up to 2048 and the count is trimmed from 682 to
  // 680. Scroll 2 acts as 1, and zoom 5000 as 32: 2046 / 32 gives 63 and 64 * 32 - 64 gives 1984.
  // Zoom 0, -3 and NaN all act as 1.
  for (const Case& c : {Case{1, 0, 0, 2046}, Case{4, 0, 0, 511}, Case{4, 1, 1536, 511}, Case{3, 1, 1366, 680},
                        Case{0, 0, 0, 2046}, Case{std::nan(""), 0.5, 0, 2046}, Case{4, 2, 1536, 511},
                        Case{5000, 1, 1984, 63}, Case{-3, -1, 0, 2046}}) {
    const DrawRange r = VisibleRange(c.zoom, c.scroll);
    EXPECT_EQ(r.start, c.start) << c.zoom << " " << c.scroll;
    EXPECT_EQ(r.count, c.count) << c.zoom << " " << c.scroll;
    EXPECT_LE(r.start + r.count, 2047u);
  }
}

TEST(SpectrumFrame, MatricesBitExact) {
  const FrameMatrices grid = GridMatrices();
  EXPECT_EQ(Bits(grid.model.m[0][0]), 0x3BD184C2u);
  EXPECT_EQ(grid.model.m[1][1], 11.3f);
  EXPECT_EQ(grid.model.m[2][2], 1.0f);
  EXPECT_EQ(Bits(grid.projection.m[2][2]), 0x3F8000A8u);
  // The near plane is at distance 1, so the two terms cancel there and depth starts at 0.
  EXPECT_EQ(grid.projection.m[3][2], -grid.projection.m[2][2]);
  EXPECT_EQ(grid.projection.m[3][3], 0.0f);
  EXPECT_EQ(grid.projection.m[2][3], 1.0f);
  // The view's last row holds the translation, which is the eye position negated.
  EXPECT_EQ(grid.view.m[3][0], -5.99712f);
  EXPECT_EQ(grid.view.m[3][1], -5.6f);
  EXPECT_EQ(grid.view.m[3][2], 15.0f);
  const FrameMatrices one = FFTMatrices(1, 0);
  // The same bits as the grid's scale, so at zoom 1 the curve sits exactly on the grid.
  EXPECT_EQ(Bits(one.model.m[0][0]), 0x3BD184C2u);
  const FrameMatrices zoomed = FFTMatrices(4, 1);
  EXPECT_FLOAT_EQ(-zoomed.view.m[3][0], 42.04662f);
  EXPECT_FLOAT_EQ(zoomed.model.m[0][0], float(4 * 92 / 100.0 * 0.00695));
}

TEST(SpectrumFrame, FrequencyTexts) {
  const NumberFormat dot{U'.', U','};
  using T = std::array<std::string, 6>;
  EXPECT_EQ(FrequencyTexts(44100, 1, 0, dot), (T{"918 Hz", "2.75 KHz", "5.5 KHz", "11 KHz", "16.5 KHz", "22 KHz"}));
  EXPECT_EQ(FrequencyTexts(48000, 1, 0, dot), (T{"1 KHz", "3 KHz", "6 KHz", "12 KHz", "18 KHz", "24 KHz"}));
  EXPECT_EQ(FrequencyTexts(96000, 1, 0, dot), (T{"2 KHz", "6 KHz", "12 KHz", "24 KHz", "36 KHz", "48 KHz"}));
  EXPECT_EQ(FrequencyTexts(192000, 1, 0, dot), (T{"4 KHz", "12 KHz", "24 KHz", "48 KHz", "72 KHz", "96 KHz"}));
  // A rate without fixed texts is rounded to whole KHz: 459.375 Hz reads "0 KHz" and 5512.5 Hz
  // reads "6 KHz".
  EXPECT_EQ(FrequencyTexts(22050, 1, 0, dot), (T{"0 KHz", "1 KHz", "3 KHz", "6 KHz", "8 KHz", "11 KHz"}));
  // Below 1000 the text is in Hz; above, a decimal appears only when the KHz value is not whole,
  // as with 1500 against 3000.
  EXPECT_EQ(FrequencyTexts(48000, 4, 0, dot), (T{"250 Hz", "750 Hz", "1.5 KHz", "3 KHz", "4.5 KHz", "6 KHz"}));
  EXPECT_EQ(FrequencyTexts(48000, 4, 0, NumberFormat{U',', U'.'})[2], "1,5 KHz");
}

TEST(SpectrumFrame, LevelTexts) {
  using T = std::array<std::string, 5>;
  EXPECT_EQ(LevelTexts(1), (T{"  0 dB", "-20 dB", "-40 dB", "-60 dB", "-75 dB"}));
  // Ten times the gain lowers each label by 20 dB.
  EXPECT_EQ(LevelTexts(10), (T{"-20 dB", "-40 dB", "-60 dB", "-80 dB", "-95 dB"}));
  EXPECT_EQ(LevelTexts(0), (T{"-inf dB", "-inf dB", "-inf dB", "-inf dB", "-inf dB"}));
  EXPECT_EQ(LevelTexts(2)[0], "-6.02 dB");
  // 10 * 0.1 is 1, whose logarithm gives -0.0; the text must not show the sign.
  EXPECT_EQ(LevelTexts(0.1)[1], "0 dB");
  EXPECT_THROW(LevelTexts(-1), std::domain_error);
}

TEST(SpectrumFrame, CaptionPlaces) {
  // These sizes give J = 549 - 7 = 542 and a usable height of 199.
  const CaptionPlaces p = PlaceCaptions(569, 569, 200, 8, 1);
  EXPECT_DOUBLE_EQ(p.I, 10.0);
  EXPECT_EQ(p.J, int(569 * 0.965) - 7);
  EXPECT_EQ(p.levelTops[0], int(std::trunc(int(200 * 0.998) / 23.0 - 4)));
  EXPECT_EQ(p.levelTops[4], int(std::trunc(int(200 * 0.998) / 1.161 - 4)));
  // Only a gain of exactly 1 uses the divisor 1.161. Here the last label moves from 167 to 166.
  EXPECT_EQ(PlaceCaptions(569, 569, 200, 8, 2).levelTops[4], int(std::trunc(int(200 * 0.998) / 1.168 - 4)));
  // The 1/2 label ends at the right margin; the others are centred (width halved, truncated).
  EXPECT_EQ(FrequencyLabelLeft(0, p, 30, 56), int(std::trunc(p.J / 0.99 + p.I - 32)) + 56);
  // 31 / 2 is 15 in integers, so the label starts at 542 / 23.5 + 10 - 15, truncated to 18, plus
  // the panel's 56, which makes 74.
  EXPECT_EQ(FrequencyLabelLeft(5, p, 31, 56), int(std::trunc(p.J / 23.5 + p.I - 15)) + 56);
}

}  // namespace
}  // namespace vocamo::lumivane
