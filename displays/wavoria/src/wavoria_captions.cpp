/*
 * Turns an item's axis settings, amplitude range and visible section into a list of caption
 * labels, each with a strip, a text and a position, without touching a widget. ComputeCaptions
 * runs a builder that appends the vertical labels first and then the horizontal ones. Vertical
 * ticks are spread by display type around one or more centre lines, horizontal ones evenly over
 * the visible length. The builder only refers to its inputs, so it must not outlive the call.
 */
#include "vocamo/wavoria_captions.h"

#include <cmath>
#include <limits>

#include "vocamo/numbers.h"

namespace vocamo::wavoria {

// Gives the amplitude that the full height stands for, divided by the gain: a maximum of 100 at
// SampleAmplitude 2 gives 50. NaN means that there is nothing to label, and AxisY then adds no
// ticks.
double CaptionRangeY(const TWavoriaItem& item) {
  const TWavoriaItemAxisY& axis = item.Axis.AxisY;
  const double scale = 1 / item.SampleAmplitude;
  double r = 0;
  switch (axis.RangeType) {
    case wviartAutomaticMaximum:
    case wviartAutomaticMaximumMinimum:
      r = item.MaximumAmplitude() * scale;
      break;
    case wviartAutomaticMinimum:
      r = item.MinimumAmplitude() * scale;
      break;
    case wviartCustom:
      r = (axis.CustomRangeMaximum - axis.CustomRangeMinimum) * scale;
      break;
  }
  // A gain of 0 would make every tick "+INF".
  return std::isfinite(r) ? r : std::numeric_limits<double>::quiet_NaN();
}

namespace {

int Trunc(double v) { return int(TruncToInt64(v, 0)); }

class CaptionBuilder {
 public:
  CaptionBuilder(const TWavoriaItem& item, const TCaptionLayout& layout, const TCaptionTexts& texts)
      : item_(item), layout_(layout), texts_(texts) {}

  // One tick of the vertical axis at the top y: a left label, then a right one.
  void TickY(const std::string& sign, double value, double magnitude, double y) {
    const TWavoriaItemAxisY& axis = item_.Axis.AxisY;
    // A text callback gets the signed value and writes the sign itself; the built-in format puts
    // the sign before the magnitude. An empty text leaves the tick out.
    const std::string text = texts_.axisY ? texts_.axisY(value)
                                          : sign + FloatToStrF(magnitude, axis.FloatFormat, axis.Precision,
                                                               axis.Digits, texts_.separators);
    if (text.empty()) return;
    const TWavoriaItemAxisXPosition xp = item_.Axis.AxisX.Position;
    // y counts from the top of the sample panel, but the side strips begin above it when captions
    // run along the top, so that strip's height is added: 50.7 with a strip of 16 gives 50 + 16 -
    // 3 = 63.
    const int top = Trunc(y) + ((xp == wviapxTop || xp == wviapxBoth) ? layout_.topStripHeight : 0) - 3;
    if (axis.Position == wviapyLeft || axis.Position == wviapyBoth) labels.push_back({TCaptionStrip::Left, text, 3, top});
    if (axis.Position == wviapyRight || axis.Position == wviapyBoth) labels.push_back({TCaptionStrip::Right, text, 2, top});
  }

  void AxisY() {
    const TWavoriaItemAxisY& axis = item_.Axis.AxisY;
    const int g = axis.GridCount;
    const double r = CaptionRangeY(item_);
    if (g < 1 || std::isnan(r)) return;
    const double h = layout_.panelHeight, f = axis.Font.Size;
    switch (item_.DisplayType) {
      case wvtPositive:
      case wvtSonogramMono:
        for (int k = 1; k <= g; ++k) {
          const double step = r / g * k;
          const double value = axis.RangeType == wviartAutomaticMaximumMinimum ? item_.MinimumAmplitudeValue() + step
                                                                               : step + axis.CustomRangeMinimum;
          // Ticks climb from the bottom. With a height of 400, 4 grid lines and font size 8, the
          // first lies at 400 - 11 - 94.5 - 4 = 290.5 and the last at 7.
          TickY("+", value, value, h - 0.0275 * h - 0.945 * h / g * k - f / 2);
        }
        break;
      case wvtMono:
        // Mirrored around the middle, with no label at zero itself. Height 400, 2 lines and font
        // size 8 put the upper ticks at 101.5 and 7 and the first lower one at 290.5.
        for (int k = 1; k <= g; ++k) TickY("+", r / g * k, r / g * k, h / 2 - 0.945 * (h / 2) / g * k - f / 2);
        for (int k = 1; k <= g; ++k) TickY("-", -r / g * k, r / g * k, h / 2 + 0.945 * (h / 2) / g * k - f / 2);
        break;
      case wvtStereo: {
        const double q = h / 4;
        // Centre lines of the two channels: 103.5 and 297 for a height of 400.
        const double centres[] = {1.035 * q, 3 * q * 0.99};
        for (double c : centres) {
          for (int k = 1; k <= g; ++k) TickY("+", r / g * k, r / g * k, c - 0.93 * q / g * k - f / 2);
          for (int k = 1; k <= g; ++k) TickY("-", -r / g * k, r / g * k, c + 0.93 * q / g * k - f / 2);
        }
        break;
      }
      case wvtMulti: {
        const int m = item_.MultiCount;
        // The row count divides below, so an item without rows gets no ticks.
        if (m < 1) break;
        const double o = (h + 0.62 * h / m) / m / 2 * 0.78 - 0.05 * h / m;
        for (int row = 1; row <= m; ++row) {
          // Centre line of the row: a height of 400 with 2 rows makes o 92.18 and puts the centres
          // near 104 and 297, close to the stereo ones.
          const double c = (h / m * row - o) * (m == 1 ? 1.195 : 0.965);
          for (int k = 1; k <= g; ++k) TickY("+", r / g * k, r / g * k, c - h / (2 * m) / g * k * 0.9 - f / 2);
          for (int k = 1; k <= g; ++k) TickY("-", -r / g * k, r / g * k, c + h / (2 * m) / g * k * 0.9 - f / 2);
        }
        break;
      }
      case wvtAsParent:
        break;
    }
  }

  void AxisX() {
    const TWavoriaItemAxisX& axis = item_.Axis.AxisX;
    const int n = axis.GridCount;
    // Only the inner grid lines are labelled, 9 for a count of 10, so a count below 2 has none.
    if (n < 2) return;
    const TWavoriaItemAxisYPosition yp = item_.Axis.AxisY.Position;
    const int offset = (yp == wviapyLeft || yp == wviapyBoth) ? layout_.leftStripWidth : 0;
    for (int k = 1; k <= n - 1; ++k) {
      // Length over zoom is the visible length. Length 60 at zoom 2 with 10 parts gives steps of
      // 3, so from position 12 the labels run from 15 to 39.
      const double value = k * (item_.Length() / item_.Zoom() / n) + item_.Position();
      const std::string text =
          texts_.axisX ? texts_.axisX(value)
                       : FloatToStrF(value, axis.FloatFormat, axis.Precision, axis.Digits, texts_.separators);
      if (text.empty()) continue;
      const int x = Trunc(double(layout_.panelWidth) / n * k);
      // Centres the text on its grid line. Without a width callback the text starts at the line
      // instead.
      const int left = x - (texts_.widthX ? texts_.widthX(text) : 0) / 2 + offset;
      if (axis.Position == wviapxBottom || axis.Position == wviapxBoth) labels.push_back({TCaptionStrip::Bottom, text, left, 0});
      if (axis.Position == wviapxTop || axis.Position == wviapxBoth) labels.push_back({TCaptionStrip::Top, text, left, 1});
    }
  }

  std::vector<TCaptionLabel> labels;

 private:
  const TWavoriaItem& item_;
  const TCaptionLayout& layout_;
  const TCaptionTexts& texts_;
};

}  // namespace

// The x and y flags only ask for an axis; one that is not visible still yields no labels.
std::vector<TCaptionLabel> ComputeCaptions(const TWavoriaItem& item, const TCaptionLayout& layout, bool x, bool y,
                                           const TCaptionTexts& texts) {
  CaptionBuilder builder(item, layout, texts);
  if (y && item.Axis.AxisY.Visible) builder.AxisY();
  if (x && item.Axis.AxisX.Visible) builder.AxisX();
  return builder.labels;
}

}  // namespace vocamo::wavoria
