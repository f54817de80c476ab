// The geometry builders: sample lines, bars and sonogram cells, the selection, markers, cursor
// and the two grids. Arrays are computed outside the display lock; only the release of the old
// buffer and the creation of the new one happen under it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "vocamo/hsl_utils.h"
#include "vocamo/numbers.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {

using render::TFourSingleArray;

namespace {

// Start value for the minimum search in MeasureRange, which later compares against it for equality
// to learn that no finite value was found. The comparison works because the constant is assigned
// and tested unchanged.
constexpr double kSingleMax = 3.402823e38;
constexpr float kGridRight = 5e7f;

// Reads the 32-bit word at index `word` of a point. The copy through memcpy keeps the read valid
// when the point is not aligned for a 32-bit access. Word 0 holds the value and words 1 and 2 hold
// colours where the data type has them.
uint32_t Word(const uint8_t* point, int word) {
  uint32_t w;
  std::memcpy(&w, point + 4 * word, 4);
  return w;
}

float Value(const uint8_t* point) {
  float v;
  std::memcpy(&v, point, 4);
  // A sample that is not a number is drawn as silence rather than as a spike to infinity.
  return std::isfinite(v) ? v : 0.0f;
}

std::string SizeText(uint64_t bytes) {
  // Clamping comes before the cast, because a larger unsigned count would turn negative as a
  // signed one.
  const uint64_t largest = uint64_t(std::numeric_limits<int64_t>::max());
  return text::ToUtf8(toolkit::FormatByteSize(int64_t(bytes > largest ? largest : bytes)));
}

// Reserves `count` vertices, answering False when the memory cannot be had.
bool Allocate(std::vector<TDXVertex>& vertices, uint64_t count) {
  try {
    // Asking resize for more than max_size throws length_error, which the handler below does not
    // catch, so that case is answered here.
    if (count > vertices.max_size()) return false;
    vertices.resize(size_t(count));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The number of steps k = 0, 1 ... with Trunc(k x step) < limit.
uint64_t VerticesBelow(double limit, double step) {
  // Counts by walking instead of dividing, so the count uses the same product k x step as the fill
  // loops and cannot disagree with them by a rounding. Limit 10 with step 2.5 gives 0, 2.5, 5 and
  // 7.5, so 4. The step must be positive or the loop does not end.
  uint64_t n = 0;
  while (double(n) * step < limit) ++n;
  return n;
}

// The number of steps g = 0, 1 ... with g x step <= last.
uint64_t ColumnsUpTo(double last, double step) {
  // Unlike VerticesBelow the limit itself is included: last 9 with step 3 gives 0, 3, 6 and 9, so
  // 4. A negative last gives 0.
  uint64_t n = 0;
  while (double(n) * step <= last) ++n;
  return n;
}

}  // namespace

// Gives null for an index out of range, and the builders below turn that null into a false or zero
// result.
TWavoriaItem* TWavoriaCore::ItemAt(int index) const {
  return index >= 0 && index < Items.Count() ? Items.GetItem(index) : nullptr;
}

int TWavoriaCore::FindItem(const std::string& name) const {
  // An empty name finds nothing, even if an item has an empty name. Otherwise the first exact
  // match wins, so of two items with one name the later is not reachable here.
  if (name.empty()) return -1;
  for (int i = 0; i < Items.Count(); ++i)
    if (const TWavoriaItem* item = Items.GetItem(i); item && item->Name == name) return i;
  return -1;
}

double TWavoriaCore::SelectionPositionSnap(int index, double x) const {
  const TWavoriaItem* item = ItemAt(index);
  if (!item) return x;
  const double snap = item->SelectionSnapValue;
  // A zero or negative snap switches snapping off. A NaN snap goes on to the division, whose
  // result is not finite, so the last line still gives back x unchanged.
  if (!(snap > 0) && !std::isnan(snap)) return x;
  // Rounds towards zero to a multiple of the snap: with snap 0.25, x = 1.1 gives trunc(4.4) = 4
  // and so 1.0, while -1.1 gives -1.0.
  const double v = std::trunc(x / snap) * snap;
  return std::isfinite(v) ? v : x;
}

// Same rule as SelectionPositionSnap but with the display snap value. DynamicSelectionX passes
// sample positions here, so that snap value is counted in samples.
double TWavoriaCore::SelectionPositionSnapDisplay(int index, double x) const {
  const TWavoriaItem* item = ItemAt(index);
  if (!item) return x;
  const double snap = item->SelectionSnapDisplayValue;
  if (!(snap > 0) && !std::isnan(snap)) return x;
  const double v = std::trunc(x / snap) * snap;
  return std::isfinite(v) ? v : x;
}

// Swaps a new buffer into `field` and answers whether it is there; after a failure the field is
// empty, and a caller that keeps a vertex count sets it to zero. Several builders call this with
// CriticalSection already held, so the lock must allow the same thread to take it again.
bool TWavoriaCore::Replace(VertexBufferRef& field, const std::vector<TDXVertex>& vertices, const char* builder) {
  std::lock_guard lock(CriticalSection);
  field.reset();
  // The renderer may have gone since the array was computed.
  render::IDevice* device = device_.load();
  if (!device) return false;
  // The new buffer is built in a local and moved into the field on success, so a partly made one
  // is not exposed. A success code with an empty buffer also counts as failure.
  VertexBufferRef created;
  const render::HResult r = device->CreateBuffer(vertices.data(), vertices.size(), false, created);
  if (render::Failed(r) || !created) {
    if (!SuppressErrors) throw std::runtime_error(std::string("Error: CreateBuffer() ") + builder + ".");
    return false;
  }
  field = std::move(created);
  return true;
}

// Works out the offset that builders subtract from a value and the span stored as the amplitude.
// If the magnitudes run from 0.2 to 0.8, the automatic maximum-minimum type gives offset 0.2 and
// span 0.6, and the other measured types give offset 0 and span 0.8. A custom range from 1 to 5
// gives offset 1 and span 4.
TWavoriaCore::Range TWavoriaCore::MeasureRange(const TWavoriaItem& item, const TWavoriaGraphItem& series) const {
  const TWavoriaItemAxisY& axis = item.Axis.AxisY;
  double maxAbs = 0, minAbs = kSingleMax;
  if (axis.RangeType == wviartCustom) {
    maxAbs = axis.CustomRangeMaximum;
    minAbs = axis.CustomRangeMinimum;
  } else if (series.GraphDataType != wvgdtSampleSonogram) {
    // Sonogram cells hold colours, not values: there is nothing to measure.
    float mx = 0, mn = std::numeric_limits<float>::infinity();
    series.ValueMagnitudes(mx, mn);
    maxAbs = mx;
    // An infinite minimum means no value was found; minAbs then keeps its start value, which the
    // check further down recognises.
    if (mn <= std::numeric_limits<float>::max()) minAbs = mn;
  }
  // Just two range types have a baseline of their own. The rest measure from zero, so their values
  // are drawn without an offset.
  if (axis.RangeType != wviartAutomaticMaximumMinimum && axis.RangeType != wviartCustom) minAbs = 0;
  // A series with no finite value has no minimum either.
  if (minAbs == kSingleMax && axis.RangeType == wviartAutomaticMaximumMinimum) minAbs = 0;
  Range range;
  range.minAbs = minAbs;
  if (axis.RangeType == wviartCustom)
    range.amplitude = axis.CustomRangeMaximum - axis.CustomRangeMinimum;
  else if (axis.RangeType == wviartAutomaticMaximumMinimum)
    range.amplitude = maxAbs - minAbs;
  else
    range.amplitude = maxAbs;
  // The drawing height divides by the span: a silent series keeps a unit span and draws flat.
  if (range.amplitude == 0 || !std::isfinite(range.amplitude)) range.amplitude = 1.0;
  return range;
}

// Builds one line vertex per step over the whole series. The array is finished before the lock is
// taken, and the buffer, count and range are then published together. A sonogram series skips the
// loop and passes on an empty array.
bool TWavoriaCore::InitSamplesGeometryLines(int index, int graphIndex) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return false;
  TWavoriaGraphItem& series = *item->GraphItems.GetItem(graphIndex);
  const uint64_t sc = series.SampleCount;
  const uint32_t mvc = MaximumVertexCount;
  if (sc == 0 || !series.SamplesCover() || mvc == 0) return false;
  // Thins long series to about the vertex limit: 1,000,000 samples with a limit of 2,000 give step
  // 500. A series shorter than the limit would give a step under 1 and repeat samples, so the step
  // is raised to 1 and each sample gets one vertex.
  double step = double(sc) / mvc;
  if (step < 1) step = 1;
  const Range range = MeasureRange(*item, series);
  std::vector<TDXVertex> vertices;
  if (series.GraphDataType != wvgdtSampleSonogram) {
    const uint64_t count = VerticesBelow(double(sc), step);
    if (!Allocate(vertices, count)) {
      if (!SuppressErrors) throw std::runtime_error("Error: Not enough memory to create vertex buffer for samples.");
      return false;
    }
    const uint8_t* p = series.SampleBytes();
    const uint64_t stride = series.PointSize();
    // Data types other than the plain sample carry a colour in the word after the value; plain
    // samples share the series colour.
    const bool perPoint = series.GraphDataType != wvgdtSample;
    const TFourSingleArray color = FromTColor(series.Color);
    const float offset = float(range.minAbs);
    for (uint64_t k = 0; k < count; ++k) {
      uint64_t point = uint64_t(double(k) * step);
      // Rounding in k x step must not lead to a read past the last point.
      if (point >= sc) point = sc - 1;
      const uint8_t* at = p + point * stride;
      // Here x advances by half a unit per vertex, so vertex 3 lies at 1.5. InitMarkersGeometry
      // halves the vertex limit to land on the same scale.
      vertices[k] = {float(k) / 2, Value(at) - offset, 0.0f, perPoint ? FromTColor(Word(at, 1)) : color};
    }
  }
  // Held across Replace and the fields after it, so that a reader under the same lock does not
  // meet a new buffer with the old count or amplitude.
  std::lock_guard lock(CriticalSection);
  const bool built = Replace(series.VertexBufferSamples, vertices, "InitSamplesGeometryLines");
  series.VertexCountSamples = built ? uint32_t(vertices.size()) : 0;
  series.SampleAmplitude = range.amplitude;
  series.MinimumAmplitudeValue = range.minAbs;
  // The samples are given up once the buffer exists and not before, so a failed build can be tried
  // again. The windowed overload does not do this, since its next window has to be read from the
  // same samples.
  if (built && SamplesManagement == wvsmFlush) series.SetSamplesLength(0);
  return built;
}

// Builds the lines for a window of `count` points from `start`, both counted in samples. The range
// is still measured over the whole series, so the vertical scale does not jump as the window
// moves.
bool TWavoriaCore::InitSamplesGeometryLines(int index, int graphIndex, int64_t start, int64_t count) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return false;
  TWavoriaGraphItem& series = *item->GraphItems.GetItem(graphIndex);
  const uint64_t sc = series.SampleCount;
  const uint32_t mvc = MaximumVertexCount;
  if (sc == 0 || !series.SamplesCover() || mvc == 0 || count <= 0) return false;
  // Taken from the requested count before clipping and not raised to 1, so a short window is
  // stretched: 100 samples with a limit of 400 give step 0.25 and four vertices per sample. If the
  // window is clipped to 60 samples the step stays, giving 240 vertices at an unchanged horizontal
  // scale.
  const double step = double(count) / mvc;
  const Range range = MeasureRange(*item, series);
  // A position past the end of a shortened item must not give a negative window.
  if (start < 0) start = 0;
  // With 1,000 samples, a start of 1,200 becomes 999 and the count below shrinks to 1. A start of
  // 950 with count 100 keeps its start and the count becomes 50.
  if (uint64_t(start) > sc - 1) start = int64_t(sc - 1);
  if (uint64_t(start) + uint64_t(count) > sc) count = int64_t(sc - uint64_t(start));
  std::vector<TDXVertex> vertices;
  if (series.GraphDataType != wvgdtSampleSonogram) {
    const uint64_t n = VerticesBelow(double(count), step);
    if (!Allocate(vertices, n)) {
      if (!SuppressErrors) throw std::runtime_error("Error: Not enough memory to create vertex buffer for samples.");
      return false;
    }
    // The pointer is moved to the window's first point, so the indices in the loop and their clamp
    // are relative to the window.
    const uint8_t* p = series.SampleBytes() + uint64_t(start) * series.PointSize();
    const uint64_t stride = series.PointSize();
    const bool perPoint = series.GraphDataType != wvgdtSample;
    const TFourSingleArray color = FromTColor(series.Color);
    const float offset = float(range.minAbs);
    for (uint64_t k = 0; k < n; ++k) {
      uint64_t point = uint64_t(double(k) * step);
      if (point >= uint64_t(count)) point = uint64_t(count) - 1;
      const uint8_t* at = p + point * stride;
      // One whole unit of x per vertex here, against half a unit in the whole-series overload.
      vertices[k] = {float(k), Value(at) - offset, 0.0f, perPoint ? FromTColor(Word(at, 1)) : color};
    }
  }
  std::lock_guard lock(CriticalSection);
  const bool built = Replace(series.VertexBufferSamples, vertices, "InitSamplesGeometryLines");
  series.VertexCountSamples = built ? uint32_t(vertices.size()) : 0;
  series.SampleAmplitude = range.amplitude;
  series.MinimumAmplitudeValue = range.minAbs;
  return built;
}

// Draws each kept sample as a bar of two triangles from the zero line up to its value, and returns
// the number of vertices, or 0 if nothing was built.
uint32_t TWavoriaCore::InitSamplesGeometryTriangles(int index, int graphIndex) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return 0;
  TWavoriaGraphItem& series = *item->GraphItems.GetItem(graphIndex);
  const uint64_t sc = series.SampleCount;
  const uint32_t mvc = MaximumVertexCount;
  if (sc == 0 || !series.SamplesCover() || mvc == 0) return 0;
  double step = double(sc) / mvc;
  if (step < 1) step = 1;
  const Range range = MeasureRange(*item, series);
  std::vector<TDXVertex> vertices;
  if (series.GraphDataType != wvgdtSampleSonogram) {
    // Sized from the walk itself, so no rounding of the step can run it past the array.
    const uint64_t columns = ColumnsUpTo(double(sc) - 1, step);
    // The vertex count is stored in 32 bits, so columns x 6 has to fit before the product is used.
    // The 28 in the message is the bytes of one vertex: three floats of position and four of
    // colour.
    if (columns > std::numeric_limits<uint32_t>::max() / 6 || !Allocate(vertices, columns * 6)) {
      if (!SuppressErrors)
        throw std::runtime_error("Error: Not enough memory to create vertex buffer " + SizeText(columns * 6 * 28) +
                                 " for samples.");
      return 0;
    }
    const uint8_t* p = series.SampleBytes();
    const uint64_t stride = series.PointSize();
    const float offset = float(range.minAbs);
    for (uint64_t g = 0; g < columns; ++g) {
      uint64_t point = uint64_t(double(g) * step);
      if (point >= sc) point = sc - 1;
      const uint8_t* at = p + point * stride;
      // Starts from the series colours and lets the point override them when colours come from the
      // samples: one-colour points replace the bottom, two-colour points replace both ends.
      uint32_t top = series.Color, bottom = series.BottomColor;
      if (series.ColorFrom == wvgicfPerSample) {
        if (series.GraphDataType == wvgdtSample1Color) bottom = Word(at, 1);
        if (series.GraphDataType == wvgdtSample2Colors) {
          bottom = Word(at, 1);
          top = Word(at, 2);
        }
      }
      const TFourSingleArray b = FromTColor(bottom);
      // A one-colour point has no gradient, so the top takes the bottom's colour. This also holds
      // when colours come from the series, where the whole bar is then drawn in BottomColor.
      const TFourSingleArray t = series.GraphDataType == wvgdtSample1Color ? b : FromTColor(top);
      const float h = Value(at) - offset, x0 = float(g), x1 = float(g + 1);
      TDXVertex* v = &vertices[g * 6];
      v[0] = {x0, h, 0, t};
      v[1] = {x0, 0, 0, b};
      v[2] = {x1, 0, 0, b};
      // The second triangle shares the diagonal from top left to bottom right but winds the other
      // way round, so drawing these bars relies on back-face culling being off.
      v[3] = {x0, h, 0, t};
      v[4] = {x1, h, 0, t};
      v[5] = {x1, 0, 0, b};
    }
  }
  std::lock_guard lock(CriticalSection);
  const bool built = Replace(series.VertexBufferSamples, vertices, "InitSamplesGeometryTriangles");
  series.VertexCountSamples = built ? uint32_t(vertices.size()) : 0;
  series.SampleAmplitude = range.amplitude;
  series.MinimumAmplitudeValue = range.minAbs;
  return series.VertexCountSamples;
}

// Builds one coloured square per kept sonogram cell. SampleCount counts cells, stored column after
// column with SonogramRowCount cells in each.
uint32_t TWavoriaCore::InitSamplesGeometrySonogramTriangles(int index, int graphIndex) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return 0;
  TWavoriaGraphItem& series = *item->GraphItems.GetItem(graphIndex);
  const uint64_t sc = series.SampleCount;
  const uint32_t rows = series.SonogramRowCount;
  const uint32_t mvc = MaximumVertexCount;
  if (sc == 0 || !series.SamplesCover() || rows == 0 || mvc == 0) return 0;
  // The step counts columns although it is computed from cells. 10,000 cells in 100 rows with a
  // limit of 2,000 give step 10, so 10 of the 100 columns are kept. InitMarkersGeometry gets the
  // same 10 from (2,000 / 100) / 2, and the two must agree for markers to line up.
  double step = 2.0 * double(sc) / mvc;
  if (step < 1) step = 1;
  std::vector<TDXVertex> vertices;
  if (series.GraphDataType == wvgdtSampleSonogram) {
    // Integer division drops an incomplete last column: 1,050 cells in 100 rows make 10 columns.
    // With fewer cells than rows there is no column and the array stays empty.
    const uint64_t columnCount = sc / rows;
    // Sized from the walk: Round(columns / step) falls one column short for some steps.
    const uint64_t columns = columnCount ? ColumnsUpTo(double(sc) / rows - 1, step) : 0;
    const uint64_t cells = columns * rows;
    if (cells > std::numeric_limits<uint32_t>::max() / 6 || !Allocate(vertices, cells * 6)) {
      if (!SuppressErrors)
        throw std::runtime_error("Error: Not enough continuous memory to create vertex buffer " +
                                 SizeText(cells * 6 * 28) + " for samples.");
      return 0;
    }
    const uint8_t* p = series.SampleBytes();
    TDXVertex* v = vertices.data();
    for (uint64_t c = 0; c < columns; ++c) {
      uint64_t column = uint64_t(double(c) * step);
      if (column >= columnCount) column = columnCount - 1;
      // Each cell is one 4-byte colour, so a column starts at column x rows x 4 bytes.
      const uint8_t* cell = p + column * rows * 4;
      const float x0 = float(c), x1 = float(c + 1);
      for (uint32_t n = 0; n < rows; ++n, v += 6) {
        // Cells are read as ARGB, unlike the per-sample colours of the other builders, which go
        // through FromTColor.
        const TFourSingleArray color = FromARGB(Word(cell, int(n)));
        const float y0 = float(n), y1 = float(n + 1);
        v[0] = {x0, y0, 0, color};
        v[1] = {x0, y1, 0, color};
        v[2] = {x1, y0, 0, color};
        v[3] = {x0, y1, 0, color};
        v[4] = {x1, y1, 0, color};
        v[5] = {x1, y0, 0, color};
      }
    }
  }
  // No scan: the span is the number of rows (or the custom one).
  const TWavoriaItemAxisY& axis = item->Axis.AxisY;
  // Row n covers y from n to n + 1, so dividing by the row count fits the whole stack into the
  // height.
  double amplitude = axis.RangeType == wviartCustom ? axis.CustomRangeMaximum - axis.CustomRangeMinimum : rows;
  if (amplitude == 0 || !std::isfinite(amplitude)) amplitude = 1.0;
  const double minAbs = axis.RangeType == wviartCustom ? axis.CustomRangeMinimum : 0;
  std::lock_guard lock(CriticalSection);
  const bool built = Replace(series.VertexBufferSamples, vertices, "InitSamplesGeometrySonogramTriangles");
  series.VertexCountSamples = built ? uint32_t(vertices.size()) : 0;
  series.SampleAmplitude = amplitude;
  series.MinimumAmplitudeValue = minAbs;
  return series.VertexCountSamples;
}

namespace {

// The fill's half height. The series matrix scales it by 210000 x the height factor again, which
// covers every row many times over; another factor of 210000 would put the vertices near 1e11,
// where OpenGL's clipper loses the half above the centre line.
double SelectionHeight(const TWavoriaItem& item) { return item.MaximumAmplitude() * 4000; }

}  // namespace

// Writes ten vertices: the first six are the two triangles of the fill and the last four the left
// and right edge lines. Drawing code has to split them at that point, because the two parts are
// different primitives in one buffer.
bool TWavoriaCore::FillSelection(const TWavoriaItem& item, VertexBufferRef& field, float x1, float x2, double height,
                                 const char* builder) {
  const float e = float(height);
  const TFourSingleArray fill = FromTColor(item.SelectionColor), line = FromTColor(item.SelectionLineColor);
  const std::vector<TDXVertex> vertices{
      {x1, e, 0, fill},  {x1, -e, 0, fill}, {x2, -e, 0, fill}, {x2, -e, 0, fill}, {x2, e, 0, fill},
      {x1, e, 0, fill},  {x1, e, 0, line},  {x1, -e, 0, line}, {x2, e, 0, line},  {x2, -e, 0, line},
  };
  return Replace(field, vertices, builder);
}

// Converts two positions into vertex x within the visible window. With 1,000 samples, length 10,
// position 2, zoom 3 and 668 vertices, the window starts at sample 200 and spans 334, so one
// sample is 2 units. Without snapping, position 3 is sample 300 and gives x = 200. Results are not
// clipped, so a position left of the window gives a negative x.
bool TWavoriaCore::DynamicSelectionX(int index, const TWavoriaItem& item, const TWavoriaGraphItem& series,
                                     double startPosition, double endPosition, float& x1, float& x2) const {
  const double sc = double(series.SampleCount);
  const double length = item.Length();
  if (sc <= 0 || length == 0 || !std::isfinite(length)) return false;
  const int64_t winStart = TruncToInt64(sc * item.Position() / length, 0);
  int64_t win = RoundToInt64((sc / item.Zoom() + 0.5), 0);
  // Near the end of the data the window holds fewer samples than the zoom asks for, and the scale
  // below follows the shortened width.
  if (win > int64_t(sc) - winStart) win = int64_t(sc) - winStart;
  if (win <= 0) return false;
  const double unit = double(item.MaximumVertexCount()) / double(win);
  // Snapping happens on the absolute sample position before the window start is subtracted, so the
  // snapped edges do not shift when the view scrolls.
  const double a = unit * (SelectionPositionSnapDisplay(index, startPosition * sc / length) - double(winStart));
  const double b = unit * (SelectionPositionSnapDisplay(index, endPosition * sc / length) - double(winStart));
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  x1 = float(a);
  x2 = float(b);
  return true;
}

// Takes x values already in vertex units, while the overload with positions converts them first.
bool TWavoriaCore::InitSelectionGeometry(int index, float x1, float x2) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item) return false;
  return FillSelection(*item, item->VertexBufferSelection, x1, x2, SelectionHeight(*item),
                       "InitSelectionGeometry");
}

bool TWavoriaCore::InitSelectionGeometry(int index, double startPosition, double endPosition) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item || item->GraphItems.Count() == 0) return false;
  float x1, x2;
  // The first series sets the sample scale for the whole item. If the conversion fails the
  // existing selection buffer is left as it was.
  if (!DynamicSelectionX(index, *item, *item->GraphItems.GetItem(0), startPosition, endPosition, x1, x2)) return false;
  return FillSelection(*item, item->VertexBufferSelection, x1, x2, SelectionHeight(*item),
                       "InitSelectionGeometry");
}

// The height is 1.0 because this selection belongs to one series and not to the whole item.
// Colours come from the item at `index`, so the series passed in should be one of that item's.
bool TWavoriaCore::InitSelectionGeometryForItem(int index, TWavoriaGraphItem* graphItem, float x1, float x2) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item || !graphItem) return false;
  return FillSelection(*item, graphItem->VertexBufferSelection, x1, x2, 1.0, "InitSelectionGeometryForItem");
}

bool TWavoriaCore::InitSelectionGeometryForItem(int index, TWavoriaGraphItem* graphItem, double startPosition,
                                                double endPosition) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item || !graphItem) return false;
  float x1, x2;
  if (!DynamicSelectionX(index, *item, *graphItem, startPosition, endPosition, x1, x2)) return false;
  return FillSelection(*item, graphItem->VertexBufferSelection, x1, x2, 1.0, "InitSelectionGeometryForItem");
}

uint32_t TWavoriaCore::InitMarkersGeometry(int index, int hotMarker) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item || item->Markers.Count() == 0) return 0;
  // Half the vertex limit matches the half-unit spacing of the line vertices: with a limit of
  // 2,000, position 2.5 in a length of 10 gives 0.25 x 1,000 = 250.
  double units = item->MaximumVertexCount() >> 1;
  if (item->DisplayType == wvtSonogramMono) {
    const uint32_t rows = item->GraphItems.Count() ? item->GraphItems.GetItem(0)->SonogramRowCount : 0;
    units = rows ? (item->MaximumVertexCount() / rows) >> 1 : 0;
  }
  std::vector<TDXVertex> vertices;
  vertices.reserve(size_t(item->Markers.Count()) * 2);
  for (int i = 0; i < item->Markers.Count(); ++i) {
    const TWavoriaMarker& marker = *item->Markers.GetItem(i);
    // An item of zero length has no scale, so its markers go to x = -1, left of the first column,
    // which keeps two vertices per marker in the array.
    double x = item->Length() == 0 ? -1.0 : marker.Position / item->Length() * units;
    if (!std::isfinite(x)) x = -1.0;
    TFourSingleArray color;
    // The marker under the pointer keeps its alpha, hue and saturation but gets full lightness. An
    // index that matches no marker, such as -1, highlights none.
    if (i == hotMarker) {
      double a, h, s, l;
      RGBToHSL(marker.Color, a, h, s, l);
      color = FromARGB(HSLToRGB(a, h, s, 1.0));
    } else {
      color = FromTColor(marker.Color);
    }
    vertices.push_back({float(x), 4000, -1.0f, color});
    vertices.push_back({float(x), -4000, -1.0f, color});
  }
  return Replace(item->VertexBufferMarkers, vertices, "InitMarkersGeometry") ? uint32_t(vertices.size()) : 0;
}

uint32_t TWavoriaCore::InitCursorGeometry(int index, double x) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item) return 0;
  const float X = float(x);
  std::vector<TDXVertex> vertices;
  // The result tells the two shapes apart: 2 vertices for a solid line, 6 for a band that fades
  // from black, 500 units left of the cursor, to white at the cursor itself.
  if (SolidCursor) {
    const TFourSingleArray color = FromARGB(uint32_t(CursorColor.load()));
    vertices = {{X, 4000, -0.2f, color}, {X, -4000, -0.2f, color}};
  } else {
    const TFourSingleArray black{0, 0, 0, 1}, white{1, 1, 1, 1};
    vertices = {{X - 500, 4000, -0.2f, black}, {X - 500, -4000, -0.2f, black}, {X, -4000, -0.2f, white},
                {X, -4000, -0.2f, white},      {X, 4000, -0.2f, white},        {X - 500, 4000, -0.2f, black}};
  }
  return Replace(item->VertexBufferCursor, vertices, "InitCursorGeometry") ? uint32_t(vertices.size()) : 0;
}

uint32_t TWavoriaCore::InitCoordGeometry(int index) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item) return 0;
  const TWavoriaItemAxis& axis = item->Axis;
  const TFourSingleArray centre = FromARGB(axis.CenterLineColor), grid = FromTColor(axis.AxisY.GridColor);
  const float c = float(axis.CenterLinePosition);
  // A count of zero or less skips the loops, so the division by n is not reached and just the four
  // vertices of the centre and zero lines remain. With n = 2 the lines at 0.5, 1, -0.5 and -1
  // bring the total to 12.
  const int32_t n = axis.AxisY.GridCount;
  std::vector<TDXVertex> vertices{{0, c, 0, centre}, {kGridRight, c, 0, centre}, {0, 0, 0, grid}, {kGridRight, 0, 0, grid}};
  for (int32_t sign : {1, -1})
    for (int32_t k = 1; k <= n; ++k) {
      const float y = float(sign * k) / float(n);
      vertices.push_back({0, y, 0, grid});
      vertices.push_back({kGridRight, y, 0, grid});
    }
  std::lock_guard lock(CriticalSection);
  const bool built = Replace(item->VertexBufferGridHorizontal, vertices, "InitCoordGeometry");
  item->VertexCountCoords = built ? uint32_t(vertices.size()) : 0;
  return item->VertexCountCoords;
}

int32_t TWavoriaCore::InitGridVertical(int index) {
  TWavoriaItem* item = ItemAt(index);
  if (!device_ || !item) return 0;
  const int32_t n = item->Axis.AxisX.GridCount;
  std::lock_guard lock(CriticalSection);
  if (n < 1) {
    // No spacing exists for fewer than one division: no lines at all.
    item->VertexBufferGridVertical.reset();
    item->VertexCountGridVertical = 0;
    return 0;
  }
  const TFourSingleArray grid = FromTColor(item->Axis.AxisX.GridColor);
  std::vector<TDXVertex> vertices;
  // n divisions need n + 1 lines over a fixed width of 600: n = 4 puts them at 0, 150, 300, 450
  // and 600, which makes 10 vertices.
  for (int32_t i = 0; i <= n; ++i) {
    const float x = 600.0f / float(n) * float(i);
    vertices.push_back({x, 1, 1.0f, grid});
    vertices.push_back({x, -1, 1.0f, grid});
  }
  const bool built = Replace(item->VertexBufferGridVertical, vertices, "InitGridVertical");
  item->VertexCountGridVertical = built ? int32_t(vertices.size()) : 0;
  return item->VertexCountGridVertical;
}

}  // namespace vocamo::wavoria
