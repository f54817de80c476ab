/*
 * Computes what one spectrum frame needs and draws nothing itself: vertices for the grid and the
 * curve, matrices, the vertex range to draw, and caption texts and places. VisibleRange,
 * FFTMatrices and FrequencyTexts describe the same window of the band, so they must be given the
 * same zoom and scroll. All three pass these through LimitZoom and LimitScroll, which keeps them
 * in step even for NaN or out-of-range input. No state is kept between calls.
 */
#include "vocamo/lumivane_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "vocamo/render_math.h"

namespace vocamo::lumivane {

namespace {

using render::TFourSingleArray;

constexpr float kRight = 1879.38f;
constexpr float kHeights[6] = {0.0f, 0.09502263f, 0.1836735f, 0.3220339f, 0.5555556f, 1.0f};
constexpr float kPositions[7] = {0.0f, 79.5f, 235.5556f, 471.1111f, 942.2222f, 1407.0796f, 1879.38f};
constexpr TFourSingleArray kGrey12{0.12f, 0.12f, 0.12f, 1.0f};
constexpr TFourSingleArray kBlack{0, 0, 0, 1.0f};

TDXVertex V(float x, float y, const TFourSingleArray& color) { return {x, y, 0.0f, color}; }

// Trunc of a finite value inside the int range, else the fallback.
int64_t TruncTo(double value, int64_t fallback = 0) {
  // The cast is undefined outside the int64_t range, so the bounds stop a little below 2^63, about
  // 9.223e18.
  if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return fallback;
  return int64_t(std::trunc(value));
}

// Decimal text of a non-negative value with that many decimals, ties away from zero; thousands
// grouped when asked.
std::string Fixed(double value, int decimals, bool group, const NumberFormat& format) {
  const double scale = std::pow(10.0, decimals);
  // Rounding on the shortest decimal form makes 2.75 -> "2.8" as its decimal digits say.
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.15g", std::abs(value) * scale);
  const double scaled = std::floor(std::strtod(digits, nullptr) + 0.5);
  std::snprintf(digits, sizeof digits, "%.0f", scaled);
  std::string whole(digits), fraction;
  if (decimals > 0) {
    while (int(whole.size()) <= decimals) whole.insert(whole.begin(), '0');
    // The padding above keeps a digit before the point: 0.04 with one decimal rounds to "0",
    // becomes "00" and ends as "0.0".
    fraction = whole.substr(whole.size() - decimals);
    whole.resize(whole.size() - decimals);
  }
  auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    else out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    return out;
  };
  std::string text;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (group && i > 0 && (whole.size() - i) % 3 == 0) text += utf8(format.thousands);
    text += whole[i];
  }
  if (!fraction.empty()) text += utf8(format.decimal) + fraction;
  return (value < 0 && scaled != 0 ? "-" : "") + text;
}

// General notation with three significant digits, trailing zeros dropped.
std::string General3(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3G", value);
  return text;
}

}  // namespace

GridVertexes MakeGridVertexes() {
  GridVertexes v;
  int k = 0;
  for (float y : kHeights) {
    v[k++] = V(0, y, kGrey12);
    v[k++] = V(kRight, y, kGrey12);
  }
  for (float x : kPositions) {
    v[k++] = V(x, 0, kGrey12);
    v[k++] = V(x, 1, kGrey12);
  }
  return v;
}

// Same layout as MakeGridVertexes: horizontal lines in entries 0 to 11, vertical ones in 12 to 25,
// each line's start at an even index. The baseline and the left edge stay grey; the other lines
// end darker, so interpolated colours fade them out.
GridVertexes MakeGradientGridVertexes() {
  const float ends[6] = {2003.4f, 2003.4f, 2003.4f, 2003.4f, 1144.8f, 954.0f};
  const float tops[7] = {1, 1, 1, 0.9f, 0.6f, 0.4f, 0.2f};
  GridVertexes v;
  int k = 0;
  for (int i = 0; i < 6; ++i) {
    v[k++] = V(0, kHeights[i], kGrey12);
    v[k++] = V(ends[i], kHeights[i], i == 0 ? kGrey12 : kBlack);
  }
  for (int i = 0; i < 7; ++i) {
    v[k++] = V(kPositions[i], 0, kGrey12);
    const TFourSingleArray end = i == 0 ? kGrey12 : i == 1 ? TFourSingleArray{0.08f, 0.08f, 0.08f, 1.0f} : kBlack;
    v[k++] = V(kPositions[i], tops[i], end);
  }
  return v;
}

// Value i becomes a point of height 0.75 times the fourth root of gain times value; value 0 is
// left out. Returns true when the gain or a value is negative or NaN. Points after a skipped value
// then move down and the tail of the array keeps its old contents; a bad gain writes nothing at
// all.
bool BuildFFTVertexes(const float* values, double amplitude, FFTVertexes& vertexes) {
  const bool gainOk = amplitude >= 0;  // NaN fails too
  const double gainRoot = gainOk ? std::sqrt(std::sqrt(amplitude)) : 0;
  auto height = [gainRoot](float v) { return float(0.75 * gainRoot * std::sqrt(std::sqrt(double(v)))); };
  auto vertex = [](int i, float y) {
    // Green falls from 1 at height 0 to 0 at height 1, so the curve runs from yellow to red; min
    // stops green going negative on taller points. The camera looks from z = -15, so z = -0.01
    // lies just in front of the grid.
    return TDXVertex{float(i * 0.9175), y, -0.01f, {1.0f, 1.0f - std::min(y, 1.0f), 0.0f, 1.0f}};
  };
  bool allRooted = gainOk;
  for (int i = 1; i < kFFTValueCount && allRooted; ++i) allRooted = values[i] >= 0;
  // The common case in one straight pass; the skip-and-shift only when a root cannot be taken.
  if (allRooted) {
    // The roots first, in a loop the compiler can vectorise.
    float heights[kFFTVertexCount];
    for (int i = 0; i < kFFTVertexCount; ++i) heights[i] = height(values[i + 1]);
    for (int i = 0; i < kFFTVertexCount; ++i) vertexes[i] = vertex(i + 1, heights[i]);
    return false;
  }
  int k = 0;
  for (int i = 1; i < kFFTValueCount && gainOk; ++i)
    if (values[i] >= 0) vertexes[k++] = vertex(i, height(values[i]));
  return true;
}

double LimitZoom(double zoom) { return std::isfinite(zoom) ? std::clamp(zoom, 1.0, 32.0) : 1.0; }
double LimitScroll(double scroll) { return std::isfinite(scroll) ? std::clamp(scroll, 0.0, 1.0) : 0.0; }

DrawRange VisibleRange(double zoom, double scroll) {
  const double z = LimitZoom(zoom), s = LimitScroll(scroll);
  if (z == 1 && s == 0) return {0, 2046};
  int64_t n = TruncTo(2046 / z);
  // At zoom 4 and scroll 1, n is 511 and start is 512 * 4 - 512 = 1536, so the window ends on the
  // last vertex, 2046.
  int64_t start = TruncTo(((n + 1) * z - (n + 1)) * s);
  // Truncation can overshoot: zoom 3 at scroll 1 gives 682 + 1366 = 2048, so n is cut to 680.
  if (n + start > 2047) n = 2046 - start;
  start = std::clamp<int64_t>(start, 0, kFFTVertexCount);
  n = std::clamp<int64_t>(n, 0, kFFTVertexCount - start);
  return {uint32_t(start), uint32_t(n)};
}

namespace {

TMatrix Projection() {
  return render::MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 4.0f, 1.0f, 1.0f, 50000.0f);
}

TMatrix CameraAt(float x) { return render::MatrixLookAtLH({x, 5.6f, -15.0f}, {x, 5.6f, 0.0f}, {0, 1, 0}); }

}  // namespace

FrameMatrices GridMatrices() {
  return {render::MatrixScaling(0.006394f, 11.3f, 1.0f), CameraAt(5.99712f), Projection()};
}

FrameMatrices FFTMatrices(double zoom, double scroll) {
  const double z = LimitZoom(zoom), s = LimitScroll(scroll);
  // At zoom 1 this is 0.92 * 0.00695 = 0.006394, the grid's own scale, so curve and grid line up.
  // The eye then moves by the hidden width times scroll: zoom 4 at scroll 1 puts it at 36.0495 +
  // 5.99712 = 42.04662.
  const float xScale = float(z * 92 / 100 * 0.00695);
  const float eye = float((12.0165 * z - 12.0165) * s + 5.99712);
  return {render::MatrixScaling(xScale, 11.3f, 1.0f), CameraAt(eye), Projection()};
}

std::array<std::string, 6> FrequencyTexts(double sampleRate, double zoom, double scroll, const NumberFormat& format) {
  static constexpr double kFractions[6] = {1.0 / 48, 1.0 / 16, 1.0 / 8, 1.0 / 4, 3.0 / 8, 1.0 / 2};
  const double F = sampleRate;
  std::array<std::string, 6> texts;
  const double z = LimitZoom(zoom), s = LimitScroll(scroll);
  if (z != 1 || s != 0) {
    for (int i = 0; i < 6; ++i) {
      // The fraction shrinks with the zoom, then shifts by the hidden part of the band: 48000 at
      // zoom 4 and scroll 1 gives 250 + 18000 = 18250, shown as "18.3 KHz".
      const double f = F * kFractions[i] / z + (F / 2 - F / 2 / z) * s;
      if (f < 1000) {
        texts[i] = Fixed(f, 0, false, format) + " Hz";
      } else {
        const double k = f / 1000;
        texts[i] = (k != std::trunc(k) ? Fixed(k, 1, true, format) : Fixed(k, 0, false, format)) + " KHz";
      }
    }
    return texts;
  }
  // These fixed texts keep decimals that the whole-KHz fallback below would lose, such as "2.75
  // KHz".
  if (F == 44100) return {"918 Hz", "2.75 KHz", "5.5 KHz", "11 KHz", "16.5 KHz", "22 KHz"};
  if (F == 48000) return {"1 KHz", "3 KHz", "6 KHz", "12 KHz", "18 KHz", "24 KHz"};
  if (F == 96000) return {"2 KHz", "6 KHz", "12 KHz", "24 KHz", "36 KHz", "48 KHz"};
  if (F == 192000) return {"4 KHz", "12 KHz", "24 KHz", "48 KHz", "72 KHz", "96 KHz"};
  for (int i = 0; i < 6; ++i) texts[i] = Fixed(F * kFractions[i] / 1000, 0, false, format) + " KHz";
  return texts;
}

std::array<std::string, 5> LevelTexts(double amplitude) {
  if (amplitude == 1) return {"  0 dB", "-20 dB", "-40 dB", "-60 dB", "-75 dB"};
  static constexpr double kExponents[5] = {0, 1, 2, 3, 3.75};
  std::array<std::string, 5> texts;
  for (int i = 0; i < 5; ++i) {
    const double product = std::pow(10.0, kExponents[i]) * amplitude;
    if (product == 0) {
      texts[i] = "-inf dB";
      continue;
    }
    // The logarithm of a negative gain cannot be taken: the caller reports it.
    if (!(product > 0) || !std::isfinite(product)) throw std::domain_error("level of a negative gain");
    const double d = -20 * std::log10(product);
    // For a product of 1 the result is -0.0, which equals 0 and so is not printed as "-0 dB".
    texts[i] = d == 0 ? "0 dB" : General3(d) + " dB";
  }
  return texts;
}

CaptionPlaces PlaceCaptions(int width, int right, int bottom, int fontSize, double amplitude) {
  CaptionPlaces p;
  p.I = width / 56.9;
  p.J = int(TruncTo(right * 0.965)) - 7;
  const double H = double(TruncTo(bottom * 0.998));
  const double divisors[5] = {23, 2.245, 1.525, 1.275, amplitude == 1 ? 1.161 : 1.168};
  for (int i = 0; i < 5; ++i) p.levelTops[i] = int(TruncTo(H / divisors[i] - fontSize / 2.0));
  return p;
}

// Index 0 is the rightmost label, while FrequencyTexts starts with the lowest frequency, so a
// caller pairing the two has to reverse one. Label 0 is placed by its right end, the others by
// their centre.
int FrequencyLabelLeft(int index, const CaptionPlaces& p, int labelWidth, int panelLeft) {
  static constexpr double kDivisors[6] = {0.99, 1.328, 1.99, 3.98, 7.95, 23.5};
  const double J = p.J / kDivisors[index];
  const double left = index == 0 ? J + p.I - (labelWidth + 2) : J + p.I - labelWidth / 2;
  return int(TruncTo(left)) + panelLeft;
}

}  // namespace vocamo::lumivane
