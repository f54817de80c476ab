// The axis values, texts and places, and the float texts they are written with.
#include <gtest/gtest.h>

#include <cmath>

#include "vocamo/wavoria_captions.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {
namespace {

// Pins the number formatting and the caption layout of the axes to texts and pixel places worked
// out by hand. The float tests call FloatToStrF directly. The caption tests change the axes of one
// item in a 600 by 200 layout, run ComputeCaptions and compare the labels it returns, whose order
// is part of the result. Settings stay on the item between calls inside a test, so later checks
// build on earlier lines.
TEST(FloatTextTest, NotationsAsTheAxesWriteThem) {
  struct Case {
    double value;
    TFloatFormat format;
    int precision, digits;
    const char* text;
  };
  const TNumberSeparators german{",", "."};
  // General format turns to an exponent when the integer part needs more digits than the
  // precision: 1234 at precision 3 becomes 1.23E+0003, and the digits argument 4 sets the
  // exponent's width. Fixed format rounds halves away from zero, so 2.5 gives 3. Precision is
  // applied before the decimals: 123.456 at four digits is 123.5, then padded to 123.50. A
  // negative value that rounds to zero loses its sign.
  for (const Case& c : {Case{0.5, ffGeneral, 3, 4, "0.5"}, Case{1, ffGeneral, 3, 4, "1"},
                        Case{0.0625, ffGeneral, 3, 4, "0.0625"}, Case{0.33333, ffGeneral, 3, 4, "0.333"},
                        Case{1234, ffGeneral, 3, 4, "1.23E+0003"}, Case{0.000001, ffGeneral, 3, 2, "1E-06"},
                        Case{-2.5, ffGeneral, 3, 4, "-2.5"}, Case{0, ffGeneral, 3, 4, "0"},
                        Case{0.5, ffFixed, 15, 0, "1"}, Case{2.5, ffFixed, 15, 0, "3"},
                        Case{123.456, ffFixed, 4, 2, "123.50"}, Case{0.005, ffFixed, 15, 2, "0.01"},
                        Case{0.004, ffFixed, 15, 2, "0.00"}, Case{1234567.891, ffNumber, 15, 2, "1,234,567.89"},
                        Case{99.96, ffFixed, 15, 1, "100.0"}, Case{1.5, ffExponent, 4, 2, "1.500E+00"},
                        Case{-0.001, ffFixed, 15, 2, "0.00"}}) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.text) << c.value << " " << c.format;
  }
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1, german), "1.234,5");
  EXPECT_EQ(FloatToStrF(0.25, ffGeneral, 3, 4, german), "0,25");
}

int Trunc(double v) { return int(std::trunc(v)); }

class CaptionsTest : public ::testing::Test {
 protected:
  CaptionsTest() { item_ = core_.Items.Add(); }
  // Two divisions on one side give a full band four labels, two above its centre and two below.
  // The custom maximum is left at its default, which the expected texts take as 1.
  std::vector<TCaptionLabel> Y(TWavoriaType type, int rows = 0) {
    item_->DisplayType = type;
    item_->MultiCount = rows;
    item_->Axis.AxisY.RangeType = wviartCustom;
    item_->Axis.AxisY.GridCount = 2;
    item_->Axis.AxisY.Position = wviapyLeft;
    item_->Axis.AxisX.Position = wviapxBottom;
    item_->Axis.AxisY.Font.Size = 6;
    return ComputeCaptions(*item_, layout_, false, true, texts_);
  }
  TWavoriaCore core_;
  TWavoriaItem* item_;
  TCaptionLayout layout_{600, 200, 40, 12};
  TCaptionTexts texts_;
};

TEST_F(CaptionsTest, VerticalTicksPerDisplayType) {
  // H 200, G 2, F 6, R 1.
  auto tops = [](const std::vector<TCaptionLabel>& v) {
    std::vector<int> t;
    for (const auto& l : v) t.push_back(l.top);
    return t;
  };
  auto texts = [](const std::vector<TCaptionLabel>& v) {
    std::vector<std::string> t;
    for (const auto& l : v) t.push_back(l.text);
    return t;
  };
  const auto mono = Y(wvtMono);
  EXPECT_EQ(texts(mono), (std::vector<std::string>{"+0.5", "+1", "-0.5", "-1"}));
  // 100 - 0.945 x 100 / 2 x k - 3, then + ; each top minus 3.
  EXPECT_EQ(tops(mono), (std::vector<int>{49 - 3, 2 - 3, 144 - 3, 191 - 3}));
  // This display has one band rising from 5.5 above the bottom: the sums are 97 and 2.5, cut to 97
  // and 2, so the tops are 94 and -1. A top may be negative.
  const auto positive = Y(wvtPositive);
  EXPECT_EQ(texts(positive), (std::vector<std::string>{"+0.5", "+1"}));
  EXPECT_EQ(tops(positive), (std::vector<int>{Trunc(200 - 5.5 - 94.5 - 3) - 3, Trunc(200 - 5.5 - 189 - 3) - 3}));
  const auto stereo = Y(wvtStereo);
  ASSERT_EQ(stereo.size(), 8u);
  EXPECT_EQ(stereo[0].top, int(std::trunc(51.75 - 23.25 - 3)) - 3);
  EXPECT_EQ(stereo[4].top, int(std::trunc(148.5 - 23.25 - 3)) - 3);
  const auto multi1 = Y(wvtMulti, 1);
  // One row: o1 is 162 x 0.78 - 10 = 116.36 and c1, the row's centre, is about 99.95. The first
  // tick lies 45 above it and gives 51.95, cut to 51, so the top is 48.
  const double o1 = (200 + 124) / 1.0 / 2 * 0.78 - 10, c1 = (200 - o1) * 1.195;
  EXPECT_EQ(multi1[0].top, int(std::trunc(c1 - 100.0 / 2 * 0.9 - 3)) - 3);
  EXPECT_EQ(multi1[3].top, int(std::trunc(c1 + 100.0 / 2 * 2 * 0.9 - 3)) - 3);
  const auto multi2 = Y(wvtMulti, 2);
  const double o2 = (200 + 62) / 2.0 / 2 * 0.78 - 5, c2 = (200 - o2) * 0.965;
  ASSERT_EQ(multi2.size(), 8u);
  EXPECT_EQ(multi2[4].top, int(std::trunc(c2 - 50.0 / 2 * 0.9 - 3)) - 3);
  EXPECT_TRUE(Y(wvtAsParent).empty());
}

TEST_F(CaptionsTest, TwoRowsOnBothSidesGiveSixteenLabelsInCreationOrder) {
  item_->Axis.AxisX.Position = wviapxBoth;
  item_->DisplayType = wvtMulti;
  item_->MultiCount = 2;
  item_->Axis.AxisY.RangeType = wviartCustom;
  item_->Axis.AxisY.GridCount = 2;
  item_->Axis.AxisY.Position = wviapyBoth;
  const auto v = ComputeCaptions(*item_, layout_, false, true, texts_);
  ASSERT_EQ(v.size(), 16u);
  // A tick's left label comes directly before its right one, so the texts come in pairs, and the
  // sequence starts again at 8 for the second row.
  const char* order[] = {"+0.5", "+0.5", "+1", "+1", "-0.5", "-0.5", "-1", "-1"};
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(v[i].text, order[i % 8]) << i;
    EXPECT_EQ(v[i].strip, i % 2 == 0 ? TCaptionStrip::Left : TCaptionStrip::Right) << i;
    EXPECT_EQ(v[i].left, i % 2 == 0 ? 3 : 2);
  }
  // The top strip's height is counted while the horizontal axis is on top too.
  EXPECT_GT(v[8].top, v[0].top);
}

TEST_F(CaptionsTest, RangeTypesAndHandlerValues) {
  item_->DisplayType = wvtMono;
  item_->Axis.AxisY.GridCount = 2;
  item_->Axis.AxisY.RangeType = wviartCustom;
  item_->Axis.AxisY.CustomRangeMaximum = 1.0;
  // The custom maximum is divided by the sample amplitude: 1.0 / 8 = 0.125.
  item_->SampleAmplitude = 8;
  EXPECT_DOUBLE_EQ(CaptionRangeY(*item_), 0.125);
  std::vector<double> values;
  // The handler gets the signed tick value, not a formatted text. It refers to the local list, so
  // it must not be called after this test body ends.
  texts_.axisY = [&values](double v) {
    values.push_back(v);
    return std::string("t");
  };
  ComputeCaptions(*item_, layout_, false, true, texts_);
  EXPECT_EQ(values, (std::vector<double>{0.0625, 0.125, -0.0625, -0.125}));
  item_->SampleAmplitude = 0;
  EXPECT_TRUE(std::isnan(CaptionRangeY(*item_)));
  EXPECT_TRUE(ComputeCaptions(*item_, layout_, false, true, texts_).empty());
  item_->SampleAmplitude = 1;
  item_->Axis.AxisY.RangeType = wviartAutomaticMaximum;
  EXPECT_DOUBLE_EQ(CaptionRangeY(*item_), item_->MaximumAmplitude());
}

TEST_F(CaptionsTest, HorizontalTicksAndTheirPlaces) {
  // The vertical axis is hidden, yet its left position still shifts the labels below by 40 pixels.
  item_->Axis.AxisY.Visible = false;
  item_->Axis.AxisY.Position = wviapyLeft;
  item_->Axis.AxisX.GridCount = 4;
  item_->Axis.AxisX.Position = wviapxBoth;
  item_->SetLength(4000);
  item_->SetZoom(2);
  // Zoom 2 shows 2000 of the 4000 samples, here 1000 to 3000 over 600 pixels. Four divisions are
  // 150 pixels each and the outer edges get no label, which leaves 1500, 2000 and 2500 on two
  // strips. A text of four characters is 28 wide, so centring takes off 14.
  item_->SetPosition(1000);
  texts_.axisX = [](double v) { return std::to_string(int(v)); };
  texts_.widthX = [](const std::string& t) { return int(t.size()) * 7; };
  const auto v = ComputeCaptions(*item_, layout_, true, true, texts_);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], (TCaptionLabel{TCaptionStrip::Bottom, "1500", 150 - 14 + 40, 0}));
  EXPECT_EQ(v[1], (TCaptionLabel{TCaptionStrip::Top, "1500", 150 - 14 + 40, 1}));
  EXPECT_EQ(v[4].text, "2500");
  EXPECT_EQ(v[4].left, 450 - 14 + 40);

  item_->Axis.AxisY.Position = wviapyRight;  // no left strip offset
  EXPECT_EQ(ComputeCaptions(*item_, layout_, true, false, texts_)[0].left, 150 - 14);
  texts_.axisX = [](double v) { return v == 2000 ? std::string() : std::to_string(int(v)); };
  EXPECT_EQ(ComputeCaptions(*item_, layout_, true, false, texts_).size(), 4u);  // an empty text makes no label
  // Zero or one division leaves no inner tick to label.
  for (int n : {0, 1}) {
    item_->Axis.AxisX.GridCount = n;
    EXPECT_TRUE(ComputeCaptions(*item_, layout_, true, false, texts_).empty());
  }
  item_->Axis.AxisX.Visible = false;
  item_->Axis.AxisX.GridCount = 4;
  EXPECT_TRUE(ComputeCaptions(*item_, layout_, true, true, texts_).empty());
}

}  // namespace
}  // namespace vocamo::wavoria
