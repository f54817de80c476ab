/*
 * Checks the vertices that the core's geometry builders produce for sample lines, bars, sonogram
 * cells, selections, markers, cursors and grids. Each test fills series through a small fixture,
 * calls a builder, and reads the vertices back from the buffer the builder left on the series or
 * item. A recording device stands in for the graphics device, so the tests can also make buffer
 * creation fail or prove that no device call was made. Expected positions are worked out from the
 * point count, the vertex budget and the visible window, so a changed rounding or step rule shows
 * up as a wrong coordinate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "recording_device.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {
namespace {

using render::TFourSingleArray;

constexpr TFourSingleArray kWhite{1, 1, 1, 1};
constexpr TFourSingleArray kBlack{0, 0, 0, 1};

// Unpacks a colour whose lowest byte is red, then green, then blue, and forces alpha to 1; the top
// byte is ignored. For example 0x112233 gives red 0x33, green 0x22 and blue 0x11, each over 255.
// CursorColor and CenterLineColor use another order, with red above blue and alpha on top, so
// their expected values are written out by hand instead.
TFourSingleArray TColor(uint32_t c) {
  return {float(c & 0xFF) / 255, float(c >> 8 & 0xFF) / 255, float(c >> 16 & 0xFF) / 255, 1};
}

// One core with one item, already connected to a recording device. The members are destroyed in
// reverse order, so the core goes before the device it was given by address; keep that declaration
// order. The item pointer comes from the core's own list and is not freed here.
struct Display {
  std::shared_ptr<render::testing::DeviceLog> log = std::make_shared<render::testing::DeviceLog>();
  render::testing::RecordingDevice device{log};
  TWavoriaCore core;
  TWavoriaItem* item;
  Display() {
    core.SetDevice(&device);
    item = core.Items.Add();
  }
  // A series of plain values.
  TWavoriaGraphItem* Series(const std::vector<float>& values) {
    TWavoriaGraphItem* s = item->GraphItems.Add();
    s->SetSamplesLength(int64_t(values.size()));
    // Copies four bytes per value, which fits only the one-word point layout a new series starts
    // with. An empty vector is skipped because its data pointer may be null.
    if (!values.empty()) std::memcpy(s->Samples.get(), values.data(), values.size() * 4);
    return s;
  }
  // A series of n values i / 2^21 (exact in float).
  TWavoriaGraphItem* Ramp(uint64_t n) {
    TWavoriaGraphItem* s = item->GraphItems.Add();
    s->SetSamplesLength(int64_t(n));
    // Dividing by a power of two loses nothing for indices below 2^24, so a vertex's y multiplied
    // by 2^21 gives back the index of the point it was read from. The tests use this to see which
    // points a builder picked.
    for (uint64_t i = 0; i < n; ++i) s->Values()[i] = float(i) / float(1 << 21);
    return s;
  }
};

// Gives an empty list for a null buffer, so a test can ask for the size without checking first.
// The result refers to the buffer's own vertices, so fetch it again after a rebuild.
const std::vector<render::TDXVertex>& Vertices(const VertexBufferRef& buffer) {
  static const std::vector<render::TDXVertex> none;
  return buffer ? buffer->Vertices() : none;
}

// Building without a window spreads at most MaximumVertexCount vertices over the whole series. The
// step is points / vertices and each index is truncated: 10 points at a budget of 3 give a step of
// 3.33 and read points 0, 3 and 6. With fewer points than the budget, the step is 1 and every
// point gets a vertex.
TEST(WavoriaGeometry, StaticWalk) {
  struct Case {
    uint64_t points;
    uint32_t mvc;
    uint64_t vertices;
    double step;
  };
  for (const Case& c : {Case{1000000, 500000, 500000, 2}, Case{1000, 500000, 1000, 1}, Case{1250000, 500000, 500000, 2.5},
                        Case{10, 3, 3, 10.0 / 3}}) {
    SCOPED_TRACE(c.points);
    Display d;
    d.core.MaximumVertexCount = c.mvc;
    TWavoriaGraphItem* s = d.Ramp(c.points);
    ASSERT_TRUE(d.core.InitSamplesGeometryLines(0, 0));
    const auto& v = Vertices(s->VertexBufferSamples);
    ASSERT_EQ(v.size(), c.vertices);
    EXPECT_EQ(s->VertexCountSamples, c.vertices);
    for (size_t k = 0; k < v.size(); ++k) {
      // Vertices lie half a unit apart here, while the window builder places them one unit apart.
      ASSERT_EQ(v[k].x, float(k) / 2);
      ASSERT_EQ(v[k].y, float(uint64_t(double(k) * c.step)) / float(1 << 21)) << k;
      ASSERT_EQ(v[k].z, 0.0f);
      ASSERT_EQ(v[k].color, TColor(0x00BB00));
    }
    // The amplitude comes from all points, also those the walk steps over: for 10 points it is 9 /
    // 2^21 although the last vertex reads point 6.
    EXPECT_EQ(s->SampleAmplitude, double(c.points - 1) / (1 << 21));
    EXPECT_NE(s->Samples, nullptr) << "kept by default";
  }
  Display d;
  TWavoriaGraphItem* s = d.Ramp(1000000);
  EXPECT_EQ(Vertices(s->VertexBufferSamples).size(), 0u);
  d.core.InitSamplesGeometryLines(0, 0);
  // The last of 500000 vertices has index 499999, and half of that is 249999.5.
  EXPECT_EQ(Vertices(s->VertexBufferSamples).back().x, 249999.5f);
}

// A point is one value word followed by zero, one or two colour words, depending on GraphDataType.
// The line builder must step by the whole point and take its colour from word 1 when there is one,
// otherwise from the series colour.
TEST(WavoriaGeometry, PerPointColoursAndFlush) {
  for (TGraphDataType type : {wvgdtSample, wvgdtSample1Color, wvgdtSample2Colors}) {
    SCOPED_TRACE(int(type));
    Display d;
    d.core.SamplesManagement = wvsmFlush;
    TWavoriaGraphItem* s = d.item->GraphItems.Add();
    // The type has to be set before sizing, because the point size decides how many bytes the
    // samples take.
    s->GraphDataType = type;
    s->SetSamplesLength(3);
    const uint32_t words = uint32_t(s->PointSize() / 4);
    for (uint32_t i = 0; i < 3; ++i) {
      const float value = 0.25f * float(i + 1);
      std::memcpy(s->Samples.get() + i * words * 4, &value, 4);
      for (uint32_t w = 1; w < words; ++w) {
        // Every colour differs by point and by word, so reading the wrong one is noticed: point 0
        // holds 0x102031 in word 1 and 0x102032 in word 2.
        const uint32_t colour = 0x102030u * (i + 1) + w;
        std::memcpy(s->Samples.get() + (i * words + w) * 4, &colour, 4);
      }
    }
    ASSERT_TRUE(d.core.InitSamplesGeometryLines(0, 0));
    const auto& v = Vertices(s->VertexBufferSamples);
    ASSERT_EQ(v.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(v[i].y, 0.25f * float(i + 1));
      EXPECT_EQ(v[i].color, type == wvgdtSample ? TColor(0x00BB00) : TColor(0x102030u * (i + 1) + 1));
    }
    EXPECT_EQ(s->SampleAmplitude, 0.75) << "the range reads only the values, not the colour words";
    EXPECT_EQ(s->Samples, nullptr) << "flushed once the buffer exists";
    EXPECT_EQ(s->SampleCount, 0u);
  }
}

// Building with a start and a count shows only part of a series. The step is the requested count /
// budget, fixed before the window is clamped to the points that exist, so a window running past
// the end yields fewer vertices instead of a changed scale.
TEST(WavoriaGeometry, WindowBuilder) {
  struct Case {
    int64_t start, count;
    uint32_t mvc;
    std::vector<int64_t> points;  // the points the vertices read, or {first, step, vertices}
  };
  Display d;
  TWavoriaGraphItem* s = d.Ramp(1000);
  // Builds one window and turns each y back into a point index, which works because the ramp
  // starts at 0 and nothing is subtracted from its values.
  auto read = [&](uint32_t mvc, int64_t start, int64_t count) {
    d.core.MaximumVertexCount = mvc;
    EXPECT_TRUE(d.core.InitSamplesGeometryLines(0, 0, start, count));
    std::vector<int64_t> points;
    const auto& v = Vertices(s->VertexBufferSamples);
    for (size_t k = 0; k < v.size(); ++k) {
      EXPECT_EQ(v[k].x, float(k));
      points.push_back(int64_t(std::lround(double(v[k].y) * (1 << 21))));
    }
    return points;
  };
  // Start 900 with Count 200: the window is clamped to 100 points, the step stays 200 / 100.
  std::vector<int64_t> expected;
  for (int64_t p = 900; p < 1000; p += 2) expected.push_back(p);
  EXPECT_EQ(read(100, 900, 200), expected);
  // A window shorter than the budget repeats points.
  EXPECT_EQ(read(8, 10, 4), (std::vector<int64_t>{10, 10, 11, 11, 12, 12, 13, 13}));
  // A start past the end (a shortened item) reads the last point rather than a negative window.
  EXPECT_EQ(read(100, 1500, 200), (std::vector<int64_t>{999}));
  // A negative start is clamped to 0 while the count stays 2, so the step is 2 / 4 = 0.5.
  EXPECT_EQ(read(4, -5, 2), (std::vector<int64_t>{0, 0, 1, 1}));
  EXPECT_EQ(s->SampleAmplitude, 999.0 / (1 << 21)) << "the range covers the whole series";
  // Every later window is read from the samples again, so flushing them here would leave nothing
  // to scroll through.
  d.core.SamplesManagement = wvsmFlush;
  read(4, 0, 4);
  EXPECT_NE(s->Samples, nullptr) << "the window builder never flushes";
  EXPECT_FALSE(d.core.InitSamplesGeometryLines(0, 0, 0, 0));
  EXPECT_FALSE(d.core.InitSamplesGeometryLines(0, 0, 0, -3));
}

TEST(WavoriaGeometry, RangeTable) {
  struct Case {
    TWavoriaItemAxisRangeType range;
    std::vector<float> values;
    // The expected SampleAmplitude, and the MinimumAmplitudeValue that is subtracted from each
    // vertex.
    double amplitude, offset;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {wviartCustom, {-0.5f, 0.25f, 2}, 1.0, 0},
      {wviartAutomaticMaximum, {-0.5f, 0.25f, 0}, 0.5, 0},
      {wviartAutomaticMinimum, {-0.5f, 0.25f, 0.125f}, 0.5, 0},
      {wviartAutomaticMaximumMinimum, {0.1f, -0.8f, 0.5f}, double(0.8f) - double(0.1f), double(0.1f)},
      {wviartAutomaticMaximum, {0, 0, 0}, 1.0, 0},         // silence keeps a unit span
      {wviartAutomaticMaximumMinimum, {0.5f, -0.5f}, 1.0, 0.5},
      {wviartAutomaticMaximum, {nan, 0.5f, -inf, inf}, 0.5, 0},  // not-a-number samples are skipped
      {wviartAutomaticMaximumMinimum, {nan, inf}, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.range));
    Display d;
    d.item->Axis.AxisY.RangeType = c.range;
    TWavoriaGraphItem* s = d.Series(c.values);
    ASSERT_TRUE(d.core.InitSamplesGeometryLines(0, 0));
    EXPECT_FLOAT_EQ(s->SampleAmplitude, c.amplitude);
    EXPECT_FLOAT_EQ(s->MinimumAmplitudeValue, c.offset);
    const auto& v = Vertices(s->VertexBufferSamples);
    ASSERT_EQ(v.size(), c.values.size());
    for (size_t i = 0; i < v.size(); ++i) {
      // A sample that is not finite still gets its vertex, drawn as 0, so the vertex count matches
      // the sample count. The offset is taken from the signed value: -0.8 with an offset of 0.1
      // ends at -0.9.
      const float value = std::isfinite(c.values[i]) ? c.values[i] : 0.0f;
      EXPECT_FLOAT_EQ(v[i].y, value - float(c.offset)) << i;
      EXPECT_TRUE(std::isfinite(v[i].y));
    }
  }
}

// Each point becomes a bar of two triangles between its value and zero. With per-sample colours, a
// two-colour point takes word 2 at the value edge and word 1 at the zero edge, and a one-colour
// point uses word 1 for both. A plain sample has no colour words and falls back to the series
// colours.
TEST(WavoriaGeometry, BarsPerLayout) {
  struct Case {
    TGraphDataType type;
    TWavoriaGraphItemColorFrom from;
    uint32_t top, bottom;  // the colours of the value and the zero edge
  };
  // Colour words: word 1 = 0x000011, word 2 = 0x002200; Color 0x00BB00, BottomColor 0x440000.
  const Case cases[] = {
      {wvgdtSample, wvgicfGlobal, 0x00BB00, 0x440000},
      {wvgdtSample, wvgicfPerSample, 0x00BB00, 0x440000},
      {wvgdtSample1Color, wvgicfGlobal, 0x440000, 0x440000},
      {wvgdtSample1Color, wvgicfPerSample, 0x000011, 0x000011},
      {wvgdtSample2Colors, wvgicfGlobal, 0x00BB00, 0x440000},
      {wvgdtSample2Colors, wvgicfPerSample, 0x002200, 0x000011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type) * 10 + int(c.from));
    Display d;
    TWavoriaGraphItem* s = d.item->GraphItems.Add();
    s->GraphDataType = c.type;
    s->ColorFrom = c.from;
    s->BottomColor = 0x440000;
    s->D3DVertexType = 4;
    s->SetSamplesLength(2);
    const uint32_t words = uint32_t(s->PointSize() / 4);
    for (uint32_t i = 0; i < 2; ++i) {
      const float value = i ? -0.5f : 0.75f;
      const uint32_t colours[2] = {0x000011, 0x002200};
      std::memcpy(s->Samples.get() + i * words * 4, &value, 4);
      // Copies nothing for a plain sample, where words is 1, and one or two colours for the other
      // layouts.
      std::memcpy(s->Samples.get() + (i * words + 1) * 4, colours, (words - 1) * 4);
    }
    ASSERT_EQ(d.core.InitSamplesGeometryTriangles(0, 0), 12u);
    const auto& v = Vertices(s->VertexBufferSamples);
    ASSERT_EQ(v.size(), 12u);
    for (int g = 0; g < 2; ++g) {
      const float h = g ? -0.5f : 0.75f, x0 = float(g), x1 = float(g + 1);
      // The corners run (x0, h), (x0, 0), (x1, 0) and then (x0, h), (x1, h), (x1, 0). The value
      // edge keeps the top colour even for a negative sample, where it lies below zero.
      const float xs[6] = {x0, x0, x1, x0, x1, x1}, ys[6] = {h, 0, 0, h, h, 0};
      const bool isTop[6] = {true, false, false, true, true, false};
      for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(v[g * 6 + k].x, xs[k]);
        EXPECT_EQ(v[g * 6 + k].y, ys[k]);
        EXPECT_EQ(v[g * 6 + k].color, TColor(isTop[k] ? c.top : c.bottom)) << g << " " << k;
      }
    }
    EXPECT_EQ(d.item->MaximumVertexCount(), 4u) << "bars count a third";
  }
}

// For bars the budget limits the number of columns, not of vertices: 4 columns give 24 vertices.
TEST(WavoriaGeometry, BarsStepAndOneSample) {
  Display d;
  d.core.MaximumVertexCount = 4;
  TWavoriaGraphItem* s = d.Ramp(10);  // step 2.5: columns 0, 2.5, 5, 7.5
  ASSERT_EQ(d.core.InitSamplesGeometryTriangles(0, 0), 24u);
  // Vertex 18 is the first corner of the fourth column, whose index 3 x 2.5 = 7.5 is truncated to
  // point 7.
  EXPECT_EQ(Vertices(s->VertexBufferSamples)[18].y, 7.0f / (1 << 21));
  Display one;
  TWavoriaGraphItem* single = one.Series({0.5f});
  EXPECT_EQ(one.core.InitSamplesGeometryTriangles(0, 0), 6u);
  EXPECT_TRUE(one.core.InitSamplesGeometryLines(0, 0));
  EXPECT_EQ(Vertices(single->VertexBufferSamples).size(), 1u);
}

// Cells are stored column by column, so row n of column c is cell c x rows + n. Each cell is one
// colour word with alpha in the top byte, then red, green and blue, and is drawn as a unit square
// of two triangles.
TEST(WavoriaGeometry, SonogramCellsAndTheOverrunCase) {
  Display d;
  TWavoriaGraphItem* s = d.item->GraphItems.Add();
  s->GraphDataType = wvgdtSampleSonogram;
  // The row count must be known before sizing, since the length is given in columns: 2 columns of
  // 2 rows make 4 cells.
  s->SonogramRowCount = 2;
  s->SetSamplesLength(2);
  const uint32_t cells[4] = {0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0x00FFFFFF};
  std::memcpy(s->Samples.get(), cells, sizeof cells);
  ASSERT_EQ(d.core.InitSamplesGeometrySonogramTriangles(0, 0), 24u);
  const auto& v = Vertices(s->VertexBufferSamples);
  const TFourSingleArray colours[4] = {{1, 0, 0, 128.0f / 255}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}};
  for (int c = 0; c < 2; ++c)
    for (int n = 0; n < 2; ++n) {
      const auto* cell = &v[(c * 2 + n) * 6];
      const float dx[6] = {0, 0, 1, 0, 1, 1}, dy[6] = {0, 1, 0, 1, 1, 0};
      for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(cell[k].x, float(c) + dx[k]);
        EXPECT_EQ(cell[k].y, float(n) + dy[k]);
        EXPECT_EQ(cell[k].color, colours[c * 2 + n]);
      }
    }
  EXPECT_EQ(s->SampleAmplitude, 2.0) << "the span is the row count";
  EXPECT_EQ(d.item->MaximumVertexCount(), 8u);

  // 3 rows x 300000 columns at a budget of 500000: step 3.6 walks 83334 columns, one more than
  // Round(300000 / 3.6); the array holds them all.
  Display big;
  TWavoriaGraphItem* b = big.item->GraphItems.Add();
  b->GraphDataType = wvgdtSampleSonogram;
  b->SonogramRowCount = 3;
  b->SetSamplesLength(300000);
  // Each cell holds its own index as its colour, so the last vertex tells which cell was read.
  for (uint64_t i = 0; i < b->SampleCount; ++i) reinterpret_cast<uint32_t*>(b->Samples.get())[i] = uint32_t(i);
  ASSERT_EQ(big.core.InitSamplesGeometrySonogramTriangles(0, 0), 83334u * 3 * 6);
  const auto& last = Vertices(b->VertexBufferSamples).back();
  // The final corner is the right lower one of the top row in column 83333, hence x = 83333 + 1
  // and y = 2.
  EXPECT_EQ(last.x, 83334.0f);
  EXPECT_EQ(last.y, 2.0f);
  // 83333 x 3.6 = 299998.8 is truncated to column 299998, and its third row is cell 899996. The
  // low byte of that, 156, is the blue channel.
  const uint32_t lastCell = uint32_t(uint64_t(83333 * 3.6) * 3 + 2);
  EXPECT_EQ(last.color[2], float(lastCell & 0xFF) / 255);
}

// A series whose layout does not suit the builder yields no vertices, and this is reported like a
// failed buffer creation: an exception, or a zero result when SuppressErrors is set. Missing data
// or a missing device returns quietly instead.
TEST(WavoriaGeometry, ABuilderWithNothingToBuildReportsTheRefusedBuffer) {
  Display d;
  TWavoriaGraphItem* s = d.item->GraphItems.Add();
  s->GraphDataType = wvgdtSampleSonogram;
  s->SonogramRowCount = 2;
  s->SetSamplesLength(4);
  try {
    d.core.InitSamplesGeometryLines(0, 0);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error: CreateBuffer() InitSamplesGeometryLines.");
  }
  EXPECT_EQ(s->VertexBufferSamples, nullptr);
  TWavoriaGraphItem* plain = d.Series({1, 2});
  plain->SonogramRowCount = 2;  // rows, but values instead of cells: no cell to draw
  EXPECT_THROW(d.core.InitSamplesGeometrySonogramTriangles(0, 1), std::runtime_error);
  d.core.SuppressErrors = true;
  EXPECT_EQ(d.core.InitSamplesGeometrySonogramTriangles(0, 1), 0u);
  EXPECT_EQ(plain->VertexCountSamples, 0u);
}

// Runs the same failure sequence on each builder that owns a buffer. A failed rebuild must leave
// the field null rather than keep old geometry, and must name the builder in its message.
TEST(WavoriaGeometry, RefusedBuffers) {
  struct Case {
    const char* name;
    std::function<bool(Display&)> build;
    // Returns the field itself rather than a copy, so it shows the state after each build and
    // holds no extra reference to the old buffer.
    std::function<VertexBufferRef&(Display&)> field;
  };
  const Case cases[] = {
      {"InitSamplesGeometryLines", [](Display& d) { return d.core.InitSamplesGeometryLines(0, 0); },
       [](Display& d) -> VertexBufferRef& { return d.item->GraphItems.GetItem(0)->VertexBufferSamples; }},
      {"InitSamplesGeometryTriangles", [](Display& d) { return d.core.InitSamplesGeometryTriangles(0, 0) > 0; },
       [](Display& d) -> VertexBufferRef& { return d.item->GraphItems.GetItem(0)->VertexBufferSamples; }},
      {"InitSelectionGeometry", [](Display& d) { return d.core.InitSelectionGeometry(0, 1.0f, 2.0f); },
       [](Display& d) -> VertexBufferRef& { return d.item->VertexBufferSelection; }},
      {"InitSelectionGeometryForItem",
       [](Display& d) { return d.core.InitSelectionGeometryForItem(0, d.item->GraphItems.GetItem(0), 1.0f, 2.0f); },
       [](Display& d) -> VertexBufferRef& { return d.item->GraphItems.GetItem(0)->VertexBufferSelection; }},
      {"InitMarkersGeometry", [](Display& d) { return d.core.InitMarkersGeometry(0, -1) > 0; },
       [](Display& d) -> VertexBufferRef& { return d.item->VertexBufferMarkers; }},
      {"InitCursorGeometry", [](Display& d) { return d.core.InitCursorGeometry(0, 5) > 0; },
       [](Display& d) -> VertexBufferRef& { return d.item->VertexBufferCursor; }},
      {"InitCoordGeometry", [](Display& d) { return d.core.InitCoordGeometry(0) > 0; },
       [](Display& d) -> VertexBufferRef& { return d.item->VertexBufferGridHorizontal; }},
      {"InitGridVertical", [](Display& d) { return d.core.InitGridVertical(0) > 0; },
       [](Display& d) -> VertexBufferRef& { return d.item->VertexBufferGridVertical; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Display d;
    // Two samples and one marker give every builder in the table something to draw, so the first
    // build succeeds.
    d.Series({0.5f, 0.25f});
    d.item->Markers.Add();
    ASSERT_TRUE(c.build(d));
    ASSERT_NE(c.field(d), nullptr);
    d.log->failCall = "CreateBuffer";
    try {
      c.build(d);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), std::string("Error: CreateBuffer() ") + c.name + ".");
    }
    EXPECT_EQ(c.field(d), nullptr) << "the old buffer is released";
    d.log->failCall.clear();
    // A working build puts a buffer back, so the suppressed failure below also has an old one to
    // release.
    ASSERT_TRUE(c.build(d));
    d.log->failCall = "CreateBuffer";
    d.core.SuppressErrors = true;
    EXPECT_FALSE(c.build(d));
    EXPECT_EQ(c.field(d), nullptr);
    // The lock is free again for another thread.
    bool locked = false;
    // The attempt is made on another thread because a recursive lock still held by this thread
    // would let this thread in again. Joining before the check makes the result visible here.
    std::thread([&] {
      locked = d.core.CriticalSection.try_lock();
      if (locked) d.core.CriticalSection.unlock();
    }).join();
    EXPECT_TRUE(locked);
  }
}

// Without a device, samples, budget or enough bytes, the builders return false or zero without
// throwing, even though SuppressErrors is not set, and make no device call.
TEST(WavoriaGeometry, NothingWithoutADeviceOrData) {
  Display d;
  d.core.SetDevice(nullptr);
  d.Series({1, 2, 3});
  d.item->Markers.Add();
  EXPECT_FALSE(d.core.InitSamplesGeometryLines(0, 0));
  EXPECT_EQ(d.core.InitSamplesGeometryTriangles(0, 0), 0u);
  EXPECT_FALSE(d.core.InitSelectionGeometry(0, 0.0f, 1.0f));
  EXPECT_EQ(d.core.InitMarkersGeometry(0, -1), 0u);
  EXPECT_EQ(d.core.InitCursorGeometry(0, 0), 0u);
  EXPECT_EQ(d.core.InitCoordGeometry(0), 0u);
  EXPECT_EQ(d.core.InitGridVertical(0), 0);
  EXPECT_TRUE(d.log->Calls().empty());

  Display e;
  EXPECT_FALSE(e.core.InitSamplesGeometryLines(0, 0)) << "an item without series";
  EXPECT_FALSE(e.core.InitSamplesGeometryLines(1, 0)) << "no such item";
  // The double arguments choose the overload that works in item positions and needs a series to
  // scale them. The float arguments used above choose the one that takes x coordinates directly.
  EXPECT_FALSE(e.core.InitSelectionGeometry(0, 0.0, 1.0)) << "the dynamic form needs series 0";
  EXPECT_EQ(e.core.InitMarkersGeometry(0, -1), 0u);
  e.Series({});
  EXPECT_FALSE(e.core.InitSamplesGeometryLines(0, 0)) << "no samples";
  EXPECT_EQ(e.core.InitSamplesGeometryTriangles(0, 0), 0u);
  e.core.MaximumVertexCount = 0;
  e.Series({1});
  EXPECT_FALSE(e.core.InitSamplesGeometryLines(0, 1)) << "a zero budget builds nothing";
  // Restores the budget, so the refusals below come from the size check and not from a zero
  // budget.
  e.core.MaximumVertexCount = 500000;
  TWavoriaGraphItem* resized = e.Series({1, 2, 3});
  // Three points of 12 bytes need 36 bytes, but only 12 were allocated for them; drawing them
  // would read past the end.
  resized->GraphDataType = wvgdtSample2Colors;  // after sizing: the buffer holds a third of it
  EXPECT_FALSE(resized->SamplesCover());
  EXPECT_FALSE(e.core.InitSamplesGeometryLines(0, 2));
  EXPECT_EQ(e.core.InitSamplesGeometryTriangles(0, 2), 0u);
  EXPECT_FALSE(e.core.InitSamplesGeometryLines(0, 2, 0, 3));
  resized->GraphDataType = wvgdtSampleSonogram;
  resized->SonogramRowCount = 2;
  // Eight cells need 32 bytes, so the sonogram builder must refuse as well.
  resized->SampleCount = 8;  // four columns of two cells claimed over 12 bytes
  EXPECT_EQ(e.core.InitSamplesGeometrySonogramTriangles(0, 2), 0u);
  EXPECT_TRUE(e.log->Calls().empty());
}

// A selection is ten vertices: six for the filled rectangle, then two vertical edge lines in the
// line colour. The item's selection reaches SampleAmplitude x 4000 up and down, and a single
// series' selection reaches 1.
TEST(WavoriaGeometry, Selection) {
  Display d;
  TWavoriaGraphItem* s = d.Ramp(1000);
  d.item->SelectionColor = 0x112233;
  d.item->SelectionLineColor = 0x445566;
  // Set by hand because no sample geometry is built here, which would otherwise compute it.
  s->SampleAmplitude = 0.5;
  ASSERT_TRUE(d.core.InitSelectionGeometry(0, 10.0f, 20.0f));
  // Covers every row once the series matrix (which scales by 210000 and more) has applied.
  const float e = 0.5f * 4000;
  const float xs[10] = {10, 10, 20, 20, 20, 10, 10, 10, 20, 20}, ys[10] = {e, -e, -e, -e, e, e, e, -e, e, -e};
  auto check = [&](const VertexBufferRef& buffer, const float* x, float height) {
    const auto& v = Vertices(buffer);
    ASSERT_EQ(v.size(), 10u);
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(v[k].x, x[k]) << k;
      // Dividing by e reduces the expected heights to plus or minus 1, so one table serves both
      // forms.
      EXPECT_EQ(v[k].y, ys[k] / e * height) << k;
      EXPECT_EQ(v[k].z, 0.0f);
      EXPECT_EQ(v[k].color, TColor(k < 6 ? 0x112233 : 0x445566)) << k;
    }
  };
  check(d.item->VertexBufferSelection, xs, e);
  ASSERT_TRUE(d.core.InitSelectionGeometryForItem(0, s, 10.0f, 20.0f));
  check(s->VertexBufferSelection, xs, 1);

  // Dynamic: 1000 points over Length 1000 at zoom 2 from 250: a window of Round(500.5) = 500
  // points starting at 250, 1000 window units wide (the item's budget).
  s->VertexCountSamples = 1000;
  d.item->SetLength(1000);
  d.item->SetZoom(2);
  d.item->SetPosition(250);
  ASSERT_TRUE(d.core.InitSelectionGeometry(0, 300.0, 400.0));
  // Position 300 lies 50 points into the window and each point is 1000 / 500 = 2 units wide,
  // giving x = 100; position 400 gives 150 x 2 = 300.
  const float dyn[10] = {100, 100, 300, 300, 300, 100, 100, 100, 300, 300};
  check(d.item->VertexBufferSelection, dyn, e);
  d.item->SelectionSnapDisplayValue = 30;  // 300 -> 300, 400 -> 390
  ASSERT_TRUE(d.core.InitSelectionGeometryForItem(0, s, 300.0, 400.0));
  // The snapped end at 390 lies 140 points into the window, so x = 280.
  const float snapped[10] = {100, 100, 280, 280, 280, 100, 100, 100, 280, 280};
  check(s->VertexBufferSelection, snapped, 1);
  d.item->SetLength(0);
  EXPECT_FALSE(d.core.InitSelectionGeometry(0, 300.0, 400.0)) << "a zero length builds nothing";
}

// A marker is a vertical line of two vertices at Position / Length x U, where U is half the
// series' vertex count. With U = 250 and a length of 100, position 100 lands at 250 and position
// 50 at 125. The second argument is the index of the hot marker, and -1 means none.
TEST(WavoriaGeometry, Markers) {
  Display d;
  TWavoriaGraphItem* s = d.Series({0});
  s->VertexCountSamples = 500;  // U = 250
  d.item->SetLength(100);
  TWavoriaMarker* a = d.item->Markers.Add();
  a->Position = 100;
  a->Color = 0x0000FF;
  TWavoriaMarker* b = d.item->Markers.Add();
  b->Position = 50;
  b->Color = 0x123456;
  ASSERT_EQ(d.core.InitMarkersGeometry(0, 0), 4u);
  const auto& v = Vertices(d.item->VertexBufferMarkers);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].x, 250.0f);
  EXPECT_EQ(v[0].y, 4000.0f);
  EXPECT_EQ(v[1].y, -4000.0f);
  EXPECT_EQ(v[0].z, -1.0f);
  EXPECT_EQ(v[0].color, (TFourSingleArray{1, 1, 1, 0})) << "the hot marker is white";
  EXPECT_EQ(v[2].x, 125.0f);
  EXPECT_EQ(v[3].color, TColor(0x123456));
  d.item->SetLength(0);
  ASSERT_EQ(d.core.InitMarkersGeometry(0, -1), 4u);
  // A zero length gives no scale to divide by, so the marker goes to x = -1, left of the start,
  // but is still built.
  EXPECT_EQ(Vertices(d.item->VertexBufferMarkers)[0].x, -1.0f);
  EXPECT_EQ(Vertices(d.item->VertexBufferMarkers)[0].color, TColor(0x0000FF));
  d.item->SetLength(100);
  d.item->DisplayType = wvtSonogramMono;
  ASSERT_EQ(d.core.InitMarkersGeometry(0, -1), 4u);
  EXPECT_EQ(Vertices(d.item->VertexBufferMarkers)[0].x, 0.0f) << "a sonogram item without rows has no units";
  s->SonogramRowCount = 2;  // U = (500 div 2) shr 1 = 125
  ASSERT_EQ(d.core.InitMarkersGeometry(0, -1), 4u);
  EXPECT_EQ(Vertices(d.item->VertexBufferMarkers)[0].x, 125.0f);
}

// A solid cursor is one line at the given x, while the other form is a band that ends there.
TEST(WavoriaGeometry, Cursor) {
  Display d;
  ASSERT_EQ(d.core.InitCursorGeometry(0, 12.5), 2u);
  const auto& solid = Vertices(d.item->VertexBufferCursor);
  ASSERT_EQ(solid.size(), 2u);
  EXPECT_EQ(solid[0].x, 12.5f);
  EXPECT_EQ(solid[0].y, 4000.0f);
  EXPECT_EQ(solid[1].y, -4000.0f);
  EXPECT_EQ(solid[0].z, -0.2f);
  EXPECT_EQ(solid[0].color, kWhite) << "CursorColor -1 is opaque white";
  // The top byte is alpha and the next one red, so this is a half-transparent red.
  d.core.CursorColor = int32_t(0x80FF0000);
  d.core.InitCursorGeometry(0, 0);
  EXPECT_EQ(Vertices(d.item->VertexBufferCursor)[0].color, (TFourSingleArray{1, 0, 0, 128.0f / 255}));

  d.core.SolidCursor = false;
  ASSERT_EQ(d.core.InitCursorGeometry(0, 0), 6u);
  const auto& band = Vertices(d.item->VertexBufferCursor);
  // The band trails 500 units to the left of the cursor and fades from black at its far edge to
  // white at the cursor.
  const float xs[6] = {-500, -500, 0, 0, 0, -500}, ys[6] = {4000, -4000, -4000, -4000, 4000, 4000};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(band[k].x, xs[k]);
    EXPECT_EQ(band[k].y, ys[k]);
    EXPECT_EQ(band[k].z, -0.2f);
    EXPECT_EQ(band[k].color, xs[k] == 0 ? kWhite : kBlack);
  }
}

// The horizontal grid starts with the centre line and the zero line, followed by GridCount lines
// above zero and as many below. A count of 2 makes 2 + 2 x 2 = 6 lines, or 12 vertices.
TEST(WavoriaGeometry, Grids) {
  Display d;
  TWavoriaItemAxis& axis = d.item->Axis;
  axis.AxisY.GridCount = 2;
  axis.CenterLinePosition = 0.25;
  axis.CenterLineColor = 0xFF102030;
  ASSERT_EQ(d.core.InitCoordGeometry(0), 12u);
  EXPECT_EQ(d.item->VertexCountCoords, 12u);
  const auto& h = Vertices(d.item->VertexBufferGridHorizontal);
  const float ys[6] = {0.25f, 0, 0.5f, 1, -0.5f, -1};
  for (int line = 0; line < 6; ++line) {
    EXPECT_EQ(h[line * 2].x, 0.0f);
    EXPECT_EQ(h[line * 2 + 1].x, 5e7f);
    EXPECT_EQ(h[line * 2].y, ys[line]);
    EXPECT_EQ(h[line * 2 + 1].y, ys[line]);
    EXPECT_EQ(h[line * 2].color, line ? TColor(0x282828) : (TFourSingleArray{16.0f / 255, 32.0f / 255, 48.0f / 255, 1}));
  }
  axis.AxisY.GridCount = 0;
  EXPECT_EQ(d.core.InitCoordGeometry(0), 4u) << "centre and zero lines only";
  // A negative count behaves like zero and must not reduce the two fixed lines.
  axis.AxisY.GridCount = -3;
  EXPECT_EQ(d.core.InitCoordGeometry(0), 4u);

  axis.AxisX.GridCount = 3;
  axis.AxisX.GridColor = 0x010203;
  ASSERT_EQ(d.core.InitGridVertical(0), 8);
  const auto& v = Vertices(d.item->VertexBufferGridVertical);
  // Three divisions need four lines, as both ends are drawn, which makes the 8 vertices.
  for (int i = 0; i <= 3; ++i) {
    EXPECT_EQ(v[i * 2].x, 200.0f * float(i));
    EXPECT_EQ(v[i * 2].y, 1.0f);
    EXPECT_EQ(v[i * 2 + 1].y, -1.0f);
    EXPECT_EQ(v[i * 2].z, 1.0f);
    EXPECT_EQ(v[i * 2].color, TColor(0x010203));
  }
  // The vertical grid has no fixed lines, so a count of zero releases the earlier buffer and
  // resets the count instead of reporting an error.
  axis.AxisX.GridCount = 0;
  EXPECT_EQ(d.core.InitGridVertical(0), 0);
  EXPECT_EQ(d.item->VertexBufferGridVertical, nullptr);
  EXPECT_EQ(d.item->VertexCountGridVertical, 0);
}

}  // namespace
}  // namespace vocamo::wavoria
