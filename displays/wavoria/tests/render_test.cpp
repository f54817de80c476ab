// The waveform's drawing on the recording device: set-up and release, what a frame draws in which
// order, the matrices that place the rows, the animations under an injected clock, following
// playback, and bad input that must draw nothing wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "recording_device.h"
#include "vocamo/render_math.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {
namespace {

using render::BlendMode;
using render::TMatrix;
using render::Topology;
using render::testing::DeviceLog;
using render::testing::DrawCall;
using render::testing::RecordingDevice;

// A core with the scroll bar a shell would give it: Max 4000, page 1000, positions recorded.
class Display : public TWavoriaCore {
 public:
  // Replaces the device and the clock with versions the test controls: device calls go into the
  // shared log, time stands still until a test changes ticks or now, and sleeping merely counts.
  // The scroll bar overrides below keep the shell out in the same way.
  Display() {
    DeviceFactory = [this] { return std::make_unique<RecordingDevice>(log); };
    Clock.TickCount = [this] { return ticks; };
    Clock.Milliseconds = [this] { return now; };
    Clock.Sleep = [this](uint32_t ms) {
      ++sleeps;
      EXPECT_EQ(ms, 10u);
    };
    FPanelWidth = 820;
    FPanelHeight = 300;
  }
  // Stops the render thread here rather than in the base class, because it may still call the
  // overrides of this class and use its log and clock, which are gone once this destructor has
  // finished.
  ~Display() override { StopRendering(); }

  // An item of `length` units with one series per row of n values each (value i / n).
  TWavoriaItem* AddItem(int rows, uint64_t n, double length = 1000) {
    TWavoriaItem* item = Items.Add();
    item->DisplayType = rows == 1 ? wvtMono : wvtMulti;
    item->MultiCount = rows;
    for (int r = 0; r < rows; ++r) {
      TWavoriaGraphItem* s = item->GraphItems.Add();
      s->Group = r;
      s->SetSamplesLength(int64_t(n));
      float* v = s->Values();
      for (uint64_t i = 0; i < n; ++i) v[i] = float(i) / float(n);
    }
    // Set after the series exist, because a new length also moves the selection end of each series
    // to that length.
    item->SetLength(length);
    return item;
  }
  // Returns a copy made under the log's mutex, so a test can walk through it while a render thread
  // goes on recording.
  std::vector<DrawCall> Draws() const {
    std::lock_guard lock(log->mutex);
    return log->draws;
  }
  void ForgetDraws() {
    std::lock_guard lock(log->mutex);
    log->draws.clear();
  }

  double GetScrollBarMax() override { return 4000; }
  double GetScrollBarPageSize() override { return 1000; }
  void SetScrollBarPosition(double value) override { barPositions.push_back(value); }
  // Counts the hand-offs without acting on them. A test calls ApplyScrollBarPacket itself, taking
  // the part of the thread that owns the bar.
  void PostScrollBarPacket() override { ++packets; }

  std::shared_ptr<DeviceLog> log = std::make_shared<DeviceLog>();
  uint32_t ticks = 0;
  double now = 1000;
  int sleeps = 0, packets = 0;
  std::vector<double> barPositions;
};

// A missing buffer gives 0 instead of a null access. Comparing ids before and after a step tells
// whether a buffer was kept or built anew.
uint64_t Id(const VertexBufferRef& buffer) { return buffer ? buffer->Id() : 0; }

// A point in world space through the item's world matrix (row vector times matrix).
std::array<double, 2> World(const TMatrix& m, double x, double y) {
  // The point is taken to lie at z = 0, so the third matrix row drops out and the translation
  // comes from row 3.
  return {x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]};
}

TEST(WavoriaRender, InitializeRefusesFlushWithADynamicBufferBeforeAnyRenderer) {
  // The two settings exclude each other: flushing frees the points once they are built, while a
  // dynamic series needs them again whenever its window moves.
  for (auto usage : {wvsvbutDynamic, wvsvbutDynamicAlways}) {
    Display d;
    d.AddItem(1, 100);
    d.SamplesManagement = wvsmFlush;
    d.SamplesVertexBufferUsageType = usage;
    try {
      d.Initialize(0);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Error: 'SamplesManagement = wvsmFlush' and 'SamplesVertexBufferUsageType = wvsvbutDynamic' or "
                "'wvsvbutDynamicAlways' is not possible at the same time.");
    }
    EXPECT_FALSE(d.HasRenderer());
    // An empty call log shows that the settings are checked before a device is touched.
    EXPECT_TRUE(d.log->Calls().empty());
  }
}

TEST(WavoriaRender, InitializeBuildsEverySeriesAndFlushesLineSeries) {
  Display d;
  TWavoriaItem* item = d.AddItem(2, 100);
  d.SamplesManagement = wvsmFlush;
  ASSERT_TRUE(d.Initialize(0));
  ASSERT_TRUE(d.HasRenderer());
  EXPECT_TRUE(d.FActive);
  for (int g = 0; g < 2; ++g) {
    EXPECT_EQ(item->GraphItems.GetItem(g)->VertexCountSamples, 100u);
    EXPECT_EQ(item->GraphItems.GetItem(g)->Samples, nullptr) << "points freed once built";
  }
  EXPECT_EQ(item->VertexCountCoords, 44u) << "grid built by the set-up";
  // A new renderer draws the flushed series from the arrays it kept.
  const uint64_t kept = Id(item->GraphItems.GetItem(0)->VertexBufferSamples);
  // The points were freed, so the buffer could not be built a second time; it has to come through
  // the change of renderer with the same id.
  d.ReInitialize();
  EXPECT_EQ(Id(item->GraphItems.GetItem(0)->VertexBufferSamples), kept);
  d.ForgetDraws();
  d.Render();
  bool drawn = false;
  // Looks for a draw of the kept buffer with its full 100 vertices, among the grid and overlay
  // draws of the same frame.
  for (const DrawCall& draw : d.Draws()) drawn |= draw.buffer == kept && draw.count == 100;
  EXPECT_TRUE(drawn);
  EXPECT_NE(item->VertexBufferCursor, nullptr);
  // The waveform's renderer: multisampled swap chain, its own rasterizer without culling.
  EXPECT_FALSE(d.log->rasterizer.cullBack);
  EXPECT_FALSE(d.log->rasterizer.antialiasedLines);
}

TEST(WavoriaRender, InitD3DRefusesNoItemAndAnEmptyPanel) {
  Display d;
  d.AddItem(1, 10);
  // -1 stands for no item and is refused with a return value, not an exception. The panel sizes
  // below, zero or negative, are treated alike.
  EXPECT_FALSE(d.InitD3D(-1));
  EXPECT_FALSE(d.HasRenderer());
  for (auto [w, h] : {std::pair{0, 300}, std::pair{820, 0}, std::pair{-5, 10}}) {
    d.FPanelWidth = w;
    d.FPanelHeight = h;
    EXPECT_FALSE(d.InitD3D(0));
    EXPECT_FALSE(d.HasRenderer());
    EXPECT_FALSE(d.FActive);
  }
}

TEST(WavoriaRender, ARendererFailureLeavesNoRenderer) {
  Display d;
  d.AddItem(1, 10);
  // Makes the named device call fail, so that set-up breaks off in the middle.
  d.log->failCall = "CreateDeviceAndSwapChain";
  EXPECT_THROW(d.Initialize(0), std::runtime_error);
  EXPECT_FALSE(d.HasRenderer());
  // The log is shared with the test and outlives the device, so it can show that nothing created
  // before the failure is still held.
  EXPECT_EQ(d.log->Alive(), 0);
}

TEST(WavoriaRender, ADynamicSeriesIsBuiltByTheFirstFrameAsAWindow) {
  Display d;
  // As many units as points, so that positions can be read as sample numbers below.
  TWavoriaItem* item = d.AddItem(1, 2'000'000, 2'000'000);
  d.SamplesVertexBufferUsageType = wvsvbutDynamic;
  ASSERT_TRUE(d.Initialize(0));
  TWavoriaGraphItem* s = item->GraphItems.GetItem(0);
  EXPECT_EQ(s->VertexBufferSamples, nullptr) << "nothing built before the first frame";
  EXPECT_EQ(s->SamplesVertexBufferUsageType, wvsvbutDynamic);
  EXPECT_TRUE(d.GraphIsInDynamicMode(0, 0));
  d.Render();
  // The window is thinned out: 2,000,000 visible points become about 500,000 vertices.
  EXPECT_NEAR(double(s->VertexCountSamples), 500000, 2);
  const uint64_t built = Id(s->VertexBufferSamples);
  // No change of view: the next frame keeps the window.
  d.Render();
  EXPECT_EQ(Id(s->VertexBufferSamples), built);
  // A zoom to a quarter rebuilds it from that window: Start 250000 (a quarter in), 500001 points.
  {
    std::lock_guard lock(d.CriticalSection);
    item->SetZoom(4);
    item->SetPosition(250'000);
  }
  d.Render();
  EXPECT_NE(Id(s->VertexBufferSamples), built);
  // A sample's value is its number divided by the count, so the first and last y tell which points
  // the window covers: 0.125 for point 250,000 and about 0.375 for point 750,000.
  const auto& v = s->VertexBufferSamples->Vertices();
  EXPECT_FLOAT_EQ(v.front().y, 250'000.0f / 2'000'000);
  EXPECT_NEAR(v.back().y, 750'000.0 / 2'000'000, 1e-5);
}

TEST(WavoriaRender, FollowingPlaybackKeepsThePlayPointInTheMiddle) {
  struct Case {
    double playing, visible, position;
    bool moved;
  } cases[] = {{50, 30, 35, true}, {90, 30, 0, false}, {90, 10, 85, true}};
  // The start is the play point minus half the visible length: 50 - 15 = 35 and 90 - 5 = 85. For
  // 90 with 30 visible it would be 75, beyond the last start of 70, so the view stays put and no
  // packet is sent.
  for (const Case& c : cases) {
    Display d;
    TWavoriaItem* item = d.AddItem(1, 100, 100);
    d.SampleScroll = true;
    d.OnNeedPlayStatus = [](TWavoriaItem*) { return wvpsPlaying; };
    d.OnNeedPlaybackPosition = [&](TWavoriaItem*) { return c.playing; };
    ASSERT_TRUE(d.Initialize(0));
    // The zoom is chosen to make the wanted number of units visible: 100 / 30 for a window of 30.
    item->SetZoom(100 / c.visible);
    d.Render();
    EXPECT_NEAR(item->Position(), c.position, 1e-9) << c.playing << " " << c.visible;
    EXPECT_EQ(d.packets, c.moved ? 1 : 0);
    // The frame itself does not move the bar; it leaves the position in a packet, and this call
    // carries it out.
    d.ApplyScrollBarPacket();
    ASSERT_EQ(d.barPositions.size(), c.moved ? 1u : 0u);
    // Trunc(4000 x 0.5) - 500, resp. Trunc(4000 x 0.9) - 500.
    if (c.moved) {
      // The 500 taken off is half of the bar's page of 1000, which centres the page on the play
      // point as the window is centred on it.
      EXPECT_EQ(d.barPositions[0], c.playing == 50 ? 1500 : 3100);
    }
  }
}

TEST(WavoriaRender, ScrollPacketsWaitingTogetherMoveTheBarOnceToTheLast) {
  Display d;
  TWavoriaItem* item = d.AddItem(1, 100, 100);
  double playing = 0;
  d.SampleScroll = true;
  d.OnNeedPlayStatus = [](TWavoriaItem*) { return wvpsPlaying; };
  d.OnNeedPlaybackPosition = [&](TWavoriaItem*) { return playing; };
  ASSERT_TRUE(d.Initialize(0));
  item->SetZoom(10);
  // Each of these frames moves the view, but while a packet is waiting the next one replaces its
  // value instead of posting another.
  for (double p : {20.0, 30.0, 40.0}) {
    playing = p;
    d.Render();
  }
  EXPECT_EQ(d.packets, 1) << "one hand-off waits at most";
  d.ApplyScrollBarPacket();
  // The second call finds nothing waiting and must not move the bar again.
  d.ApplyScrollBarPacket();
  EXPECT_EQ(d.barPositions, std::vector<double>{1100}) << "Trunc(4000 x 0.4) - 500, once";
  // A fraction of 0 asks for -500 (the bar keeps its minimum).
  playing = 0;
  item->SetPosition(50);
  item->SetZoom(1.1);
  d.Render();
  d.ApplyScrollBarPacket();
  EXPECT_EQ(d.barPositions.back(), -500);
}

// The frame's drawing order: grid, centre line, series, centre line, markers, selection with its
// blend, markers, cursor.
TEST(WavoriaRender, AFrameDrawsInItsOrder) {
  Display d;
  TWavoriaItem* item = d.AddItem(1, 200);
  item->Markers.Add()->Position = 500;
  d.ShowCursor = true;
  // Leaves out the start-up rotation, which would hide the selection and the cursor.
  d.Animations = WithAnimation(0, wvaZoomSelection);
  ASSERT_TRUE(d.Initialize(0));
  d.ForgetDraws();
  d.Render();
  const auto draws = d.Draws();
  const TWavoriaGraphItem* s = item->GraphItems.GetItem(0);
  // Read after the frame, so that the ids are those of the buffers it drew from, including any it
  // built itself.
  const uint64_t grid = Id(item->VertexBufferGridHorizontal), vertical = Id(item->VertexBufferGridVertical),
                 markers = Id(item->VertexBufferMarkers), selection = Id(item->VertexBufferSelection),
                 cursor = Id(item->VertexBufferCursor), samples = Id(s->VertexBufferSamples);
  // The centre line uses the first two vertices of the horizontal grid's buffer and is drawn
  // before and after the series. The selection shares one buffer as well: vertices 0 to 5 fill it
  // with blending, 6 and 7 form one edge, 8 and 9 the other.
  const std::vector<std::tuple<uint64_t, Topology, BlendMode, uint32_t, uint32_t>> expected{
      {grid, Topology::LineList, BlendMode::Off, 44, 0},         {grid, Topology::LineList, BlendMode::Off, 2, 0},
      {vertical, Topology::LineList, BlendMode::Off, 22, 0},     {samples, Topology::LineStrip, BlendMode::Off, 200, 0},
      {grid, Topology::LineList, BlendMode::Off, 2, 0},          {markers, Topology::LineList, BlendMode::Off, 2, 0},
      {selection, Topology::TriangleList, BlendMode::Selection, 6, 0}, {selection, Topology::LineList, BlendMode::Off, 2, 6},
      {selection, Topology::LineList, BlendMode::Off, 2, 8},     {markers, Topology::LineList, BlendMode::Off, 2, 0},
      {cursor, Topology::LineList, BlendMode::Off, 2, 0},
  };
  // Stops the test on a different number of draws, because the loop below indexes both lists
  // together.
  ASSERT_EQ(draws.size(), expected.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    const auto& [buffer, topology, blend, count, start] = expected[i];
    EXPECT_EQ(draws[i].buffer, buffer) << i;
    EXPECT_EQ(draws[i].topology, topology) << i;
    EXPECT_EQ(draws[i].blend, blend) << i;
    EXPECT_EQ(draws[i].count, count) << i;
    EXPECT_EQ(draws[i].start, start) << i;
  }
  EXPECT_EQ(d.log->presents, 1);
  // The item's flag must be down again when the frame is over.
  EXPECT_EQ(item->Rendering, false);
}

TEST(WavoriaRender, RowsAndOptionsChangeWhatAFrameDraws) {
  struct Case {
    const char* name;
    TWavoriaType type;
    int rows;
    bool selection, startup, gradientCursor;
    size_t grids, selectionFills, cursorDraws;
  } cases[] = {
      {"stereo", wvtStereo, 2, true, false, false, 2 + 2 + 2, 1, 1},
      {"multi of three", wvtMulti, 3, true, false, false, 3 + 3 + 3, 1, 1},
      {"no selection", wvtMono, 1, false, false, false, 1 + 1 + 1, 0, 1},
      {"during the start-up rotation", wvtMono, 1, true, true, false, 1 + 1 + 1, 0, 0},
      {"gradient cursor", wvtMono, 1, true, false, true, 1 + 1 + 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Display d;
    TWavoriaItem* item = d.AddItem(c.rows, 50);
    item->DisplayType = c.type;
    if (c.type == wvtStereo) item->GraphItems.GetItem(1)->StereoID = wvgisidRight;
    d.ShowSelection = c.selection;
    d.ShowCursor = true;
    d.SolidCursor = !c.gradientCursor;
    // With the start-up animation left on, the standing clock keeps the rotation at its beginning,
    // so the frame below falls inside it and draws neither selection nor cursor.
    if (!c.startup) d.Animations = 0;
    ASSERT_TRUE(d.Initialize(0));
    d.ForgetDraws();
    d.Render();
    size_t grids = 0, fills = 0, cursors = 0, series = 0;
    for (const DrawCall& draw : d.Draws()) {
      // The comparisons add 0 or 1 to the counters. The horizontal grid and the centre line share
      // a buffer, so the vertex count of 2 is what tells them apart.
      grids += draw.buffer == Id(item->VertexBufferGridHorizontal) && draw.count != 2;
      grids += draw.buffer == Id(item->VertexBufferGridVertical);
      fills += draw.blend == BlendMode::Selection;
      cursors += draw.buffer == Id(item->VertexBufferCursor);
      series += draw.topology == Topology::LineStrip;
    }
    // Horizontal and vertical grid once per row, the centre line twice per row.
    size_t centre = 0;
    for (const DrawCall& draw : d.Draws()) centre += draw.buffer == Id(item->VertexBufferGridHorizontal) && draw.count == 2;
    // Three rows give 3 horizontal and 3 vertical grids, 6 centre lines and 3 series.
    EXPECT_EQ(grids, size_t(2 * (c.type == wvtStereo ? 2 : c.rows)));
    EXPECT_EQ(centre, size_t(2 * c.rows));
    EXPECT_EQ(series, size_t(c.rows));
    EXPECT_EQ(fills, c.selectionFills);
    // A gradient cursor takes two draws where a solid one takes one.
    EXPECT_EQ(cursors, c.cursorDraws);
  }
}

TEST(WavoriaRender, AFailedClearDropsTheFrame) {
  for (bool suppress : {false, true}) {
    Display d;
    d.AddItem(1, 50);
    d.SuppressErrors = suppress;
    ASSERT_TRUE(d.Initialize(0));
    // Set after Initialize, so that the set-up succeeds and the frame is the first to meet the
    // failure.
    d.log->failCall = "Clear";
    if (suppress) {
      // SuppressErrors turns the exception into a return value of false; in both cases the frame
      // ends before anything is drawn or presented.
      EXPECT_FALSE(d.DrawFrame(0));
    } else {
      try {
        d.DrawFrame(0);
        ADD_FAILURE();
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error while clearing D3D device!");
      }
    }
    d.Render();  // caught inside the frame
    EXPECT_TRUE(d.Draws().empty());
    EXPECT_EQ(d.log->presents, 0);
    // The flag has to be lowered on the failure path too, not just at the end of a complete frame.
    EXPECT_FALSE(d.Items.GetItem(0)->Rendering);
  }
}

TEST(WavoriaRender, ClearIsCarriedOutByTheNextFrame) {
  Display d;
  TWavoriaItem* item = d.AddItem(1, 10);
  item->BackColor = 0x336699;
  d.Clear();
  EXPECT_TRUE(d.log->Calls().empty()) << "nothing without a renderer";
  ASSERT_TRUE(d.Initialize(0));
  const size_t before = d.log->Calls().size();
  // With a renderer present the call merely leaves a request; the device is used by the frame that
  // follows.
  d.Clear();
  EXPECT_EQ(d.log->Calls().size(), before) << "no device call on the calling thread";
  // The item is gone before the frame runs, so the request must already hold the item's colour.
  d.Items.Clear();
  d.Render();
  ASSERT_EQ(d.log->clears.size(), 1u);
  // Red comes from the lowest byte of the colour and blue from the third: 0x336699 clears with red
  // 0x99 and blue 0x33.
  EXPECT_FLOAT_EQ(d.log->clears[0][0], 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(d.log->clears[0][2], 0x33 / 255.0f);
  // A pending clear is presented even though there is no item left to draw.
  EXPECT_EQ(d.log->presents, 1);
}

// The rows land on their grid: the first point on the left grid line, the last on the right
// one, a value of the series' span on the top grid line of its row.
TEST(WavoriaRender, RowsLandOnTheirGrid) {
  struct Case {
    TWavoriaType type;
    int rows, row;
  } cases[] = {{wvtMono, 1, 0}, {wvtPositive, 1, 0}, {wvtStereo, 2, 0}, {wvtStereo, 2, 1}, {wvtMulti, 3, 0}, {wvtMulti, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " row " << c.row);
    Display d;
    TWavoriaItem* item = d.AddItem(c.rows, 1001);
    item->DisplayType = c.type;
    if (c.type == wvtStereo) item->GraphItems.GetItem(1)->StereoID = wvgisidRight;
    // Without this the rows would be turned by the start-up rotation and would not lie on their
    // grid.
    d.Animations = 0;
    ASSERT_TRUE(d.Initialize(0));
    const TWavoriaGraphItem* s = item->GraphItems.GetItem(c.row);
    const auto& v = s->VertexBufferSamples->Vertices();
    d.SetSamplesMatrices(0, c.row);
    // Copied at once, because both matrix calls write to the same WorldMatrix and the next one
    // overwrites it.
    const TMatrix series = item->WorldMatrix;
    d.SetGridMatrices(0, c.type == wvtStereo ? c.row : 0, c.row + 1);
    const TMatrix grid = item->WorldMatrix;
    // The last vertex is paired with the series' own amplitude instead of its y, which puts the
    // full height of the row to the test.
    const auto first = World(series, v.front().x, 0), last = World(series, v.back().x, s->SampleAmplitude);
    // In its own coordinates the grid runs from 0 to 600 across and from 0 at the centre to 1 at
    // the top line.
    const auto gridLeft = World(grid, 0, 0), gridRight = World(grid, 600, 1);
    EXPECT_NEAR(first[0], gridLeft[0], 1.5);
    EXPECT_NEAR(last[0], gridRight[0], 1.5);
    EXPECT_NEAR(first[1], gridLeft[1], 2.5) << "value 0 on the row's centre";
    // A tenth of the distance between centre and top line is allowed here, much more than for the
    // points above.
    EXPECT_NEAR(last[1], gridRight[1], 0.1 * std::abs(gridRight[1] - gridLeft[1])) << "the span on the top line";
  }
}

TEST(WavoriaRender, ADynamicWindowSpansTheGridToo) {
  Display d;
  TWavoriaItem* item = d.AddItem(1, 2'000'000, 2'000'000);
  d.SamplesVertexBufferUsageType = wvsvbutDynamicAlways;
  d.Animations = 0;
  ASSERT_TRUE(d.Initialize(0));
  // The window's vertices are built by the frame, so they cannot be looked at before it.
  d.Render();
  const auto& v = item->GraphItems.GetItem(0)->VertexBufferSamples->Vertices();
  d.SetDynamicSamplesMatrices(0, 0);
  // The item's matrix is used before SetGridMatrices replaces it with the grid's. The window's
  // last vertex has to meet the grid's right edge at 600.
  const auto last = World(item->WorldMatrix, v.back().x, 0);
  d.SetGridMatrices(0, 0, 0);
  EXPECT_NEAR(last[0], World(item->WorldMatrix, 600, 0)[0], 2.0);
}

TEST(WavoriaRender, ViewAndProjectionReachTheMatrixBlock) {
  Display d;
  d.AddItem(1, 10);
  ASSERT_TRUE(d.Initialize(0));
  d.SetGridMatrices(0, 0, 0);
  const render::MatrixBlock image = d.Renderer->Shader()->MatrixImage();
  // Reads one float from the block, where matrices of 64 bytes follow one another: 0 is the
  // projection and 1 the view. For at(1, 3, 0) the offset is 64 + (0 x 4 + 3) x 4 = 76.
  auto at = [&](int matrix, int row, int column) {
    // Transposed in the block: element [row][column] sits at [column][row].
    float f;
    std::memcpy(&f, image.data() + matrix * 64 + (column * 4 + row) * 4, 4);
    return f;
  };
  uint32_t bits;
  const float depth = at(0, 2, 2);
  // Compared bit by bit, because 50000 / 49999 is about 1.00002, just 168 float steps above 1, and
  // a tolerance could hide a different far plane.
  std::memcpy(&bits, &depth, 4);
  EXPECT_EQ(bits, 0x3F8000A8u) << "far plane 50000";
  // This is 1 / tan(22.5 degrees), which corresponds to a field of view of 45 degrees.
  EXPECT_NEAR(at(0, 0, 0), 2.4142135f, 1e-6);
  EXPECT_EQ(at(0, 0, 0), at(0, 1, 1)) << "aspect 1";
  // The eye at (E, -290, -723) looking along z: E = 820 / 820 x 0.18 + 299.45.
  EXPECT_NEAR(at(1, 3, 0), -299.63, 1e-3);
  // The view matrix holds the eye's position negated, so an eye at y = -290 shows up as +290.
  EXPECT_NEAR(at(1, 3, 1), 290, 1e-3);
  EXPECT_NEAR(at(1, 3, 2), 723, 1e-3);
  // The offset moves the eye closer along z: 723 - 100 = 623.
  d.CameraDistanceOffset = 100;
  d.SetGridMatrices(0, 0, 0);
  std::memcpy(&bits, d.Renderer->Shader()->MatrixImage().data() + 64 + (2 * 4 + 3) * 4, 4);
  float z;
  std::memcpy(&z, &bits, 4);
  EXPECT_NEAR(z, 623, 1e-3);
}

TEST(WavoriaRender, TheStartupRotationRunsOnTheInjectedClock) {
  Display d;
  TWavoriaItem* item = d.AddItem(1, 100);
  ASSERT_TRUE(d.Initialize(0));
  ASSERT_TRUE(item->StartupAnim);
  const double ty = -289.5 - 1.2;
  // A little more than a right angle: ty + 289.5 is -1.2, and the tangent of -1.2 / 723 is about
  // -0.0017, which is subtracted from pi / 2.
  const double a = std::numbers::pi / 2 - std::tan((ty + 289.5) / 723);
  d.now = 5000;
  // The first matrix call takes the start time, not Initialize, so time spent on set-up does not
  // shorten the rotation.
  d.SetSamplesMatrices(0, 0);
  EXPECT_EQ(item->StartupAnimStartTime, 5000);
  EXPECT_NEAR(item->StartupAnimAngle, a, 1e-9) << "edge-on at the start";
  d.now = 5250;
  d.SetSamplesMatrices(0, 0);
  // The angle falls in proportion to time: 250 of 500 ms leave half of it.
  EXPECT_NEAR(item->StartupAnimAngle, a / 2, 1e-9);
  // Overlays stay hidden while it turns.
  d.ForgetDraws();
  d.Render();
  for (const DrawCall& draw : d.Draws()) EXPECT_NE(draw.blend, BlendMode::Selection);
  d.now = 5500;
  d.SetSamplesMatrices(0, 0);
  // At 500 ms the rotation is over and clears its flag, so the next frame draws the selection
  // again.
  EXPECT_FALSE(item->StartupAnim);
  d.Render();
  bool selection = false;
  for (const DrawCall& draw : d.Draws()) selection |= draw.blend == BlendMode::Selection;
  EXPECT_TRUE(selection);
}

TEST(WavoriaRender, AStartupFlagWithoutItsAnimationHidesNothing) {
  Display d;
  TWavoriaItem* item = d.AddItem(1, 100);
  // Leaves the animations on in general but without the start-up one, so a raised StartupAnim flag
  // has no rotation behind it that could finish and lower it.
  d.Animations = WithAnimation(0, wvaShowAll);
  ASSERT_TRUE(d.Initialize(0));
  EXPECT_FALSE(item->StartupAnim) << "Initialize does not set it up";
  d.SetActiveIndex(0);
  EXPECT_TRUE(item->StartupAnim) << "the setter does, as long as Animate is on";
  d.Render();
  EXPECT_FALSE(item->StartupAnim) << "the frame clears it";
  // The selection is looked for in the same frame that cleared the flag; not even one frame may go
  // without it.
  bool selection = false;
  for (const DrawCall& draw : d.Draws()) selection |= draw.blend == BlendMode::Selection;
  EXPECT_TRUE(selection);
}

TEST(WavoriaRender, EaseCurveAndLimitZoom) {
  EXPECT_DOUBLE_EQ(TWavoriaCore::EaseCurve(8, 2, 1, 16), 0.75);
  EXPECT_DOUBLE_EQ(TWavoriaCore::EaseCurve(16, 2, 1, 16), 1);
  Display d;
  struct Case {
    TWavoriaScrollBarType type;
    // The Windows bar lets a zoom up to 2147483.646 pass unchanged and replaces the larger 5e6
    // with 2147483.0. The other two types pass 5e6 as it is.
    double in, out;
  } cases[] = {{wvsbtWindows, 5e6, 2147483.0}, {wvsbtWindows, 2147483.646, 2147483.646}, {wvsbtWindows, 10, 10},
               {wvsbtFlat, 5e6, 5e6},         {wvsbtNone, 5e6, 5e6}};
  for (const Case& c : cases) {
    d.FScrollBarType = c.type;
    EXPECT_EQ(d.LimitZoom(c.in), c.out) << c.type << " " << c.in;
  }
}

TEST(WavoriaRender, ZoomToASeriesSelection) {
  struct Case {
    const char* name;
    int32_t duration;
    bool animate;
    int sleeps;
  } cases[] = {{"animated, 500 ms", 500, true, 16}, {"too short to animate", 20, true, 0}, {"not animated", 500, false, 0}};
  // All three ways end in the same view, zoom 1000 / 250 = 4 at position 250; they differ in the
  // number of sleeps on the way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Display d;
    TWavoriaItem* item = d.AddItem(1, 100, 1000);
    d.AnimationDuration = c.duration;
    d.Animate = c.animate;
    TWavoriaGraphItem* s = item->GraphItems.GetItem(0);
    s->SelectionStart = 250;
    s->SelectionEnd = 500;
    // Runs without Initialize, so zooming to a series' selection needs no renderer.
    s->Zoom();
    EXPECT_EQ(d.sleeps, c.sleeps);
    EXPECT_NEAR(item->Zoom(), 4, 1e-9) << "the selection fills the view";
    EXPECT_NEAR(item->Position(), 250, 1e-6);
  }
  // The whole item or nothing selected: no zoom.
  Display d;
  TWavoriaItem* item = d.AddItem(1, 100, 1000);
  TWavoriaGraphItem* s = item->GraphItems.GetItem(0);
  s->SelectionStart = 0;
  s->SelectionEnd = 1000;
  s->Zoom();
  // An empty selection has no length to divide by, and the whole item selected above is what the
  // view shows already.
  s->SelectionStart = s->SelectionEnd = 300;
  s->Zoom();
  EXPECT_EQ(item->Zoom(), 1);
  EXPECT_EQ(d.sleeps, 0);
}

TEST(WavoriaRender, TheComponentInterface) {
  Display d;
  EXPECT_EQ(d.ActiveIndex(), -1);
  int selections = 0;
  // A selection made on the display itself is reported without a series, hence the null.
  d.OnSelection = [&](TWavoriaItem*, TWavoriaGraphItem* s) {
    EXPECT_EQ(s, nullptr);
    ++selections;
  };
  d.SelectAll();
  EXPECT_EQ(selections, 0) << "inert without an item";
  TWavoriaItem* item = d.AddItem(1, 1, 500);
  d.SetSelection(1, 5, 6, false);
  EXPECT_EQ(item->SelectionStart, 0) << "index = Count changes nothing";
  d.SetSelection(0, 10, 20, false);
  EXPECT_EQ(item->SelectionStart, 10);
  d.SelectToEnd();
  EXPECT_EQ(item->SelectionEnd, 500);
  d.SelectFromBeginning();
  EXPECT_EQ(item->SelectionStart, 0);
  // The two events come from SelectToEnd and SelectFromBeginning; the SetSelection calls above,
  // made with false, raised none.
  EXPECT_EQ(selections, 2);
  EXPECT_EQ(d.SampleLength(0, 0), 0) << "one sample";
  item->GraphItems.GetItem(0)->SetSamplesLength(11);
  // Eleven samples enclose ten intervals, and 500 / 10 = 50. A single sample encloses none, which
  // is why the value was 0 above.
  EXPECT_EQ(d.SampleLength(0, 0), 50);
  // Without a handler nobody could carry out the pause, and the call reports that.
  EXPECT_FALSE(d.PauseStream(0));
  d.OnPause = [&](TWavoriaItem* i) { EXPECT_EQ(i, item); };
  EXPECT_TRUE(d.PauseStream(0));
  // The dynamic-mode predicates.
  struct Case {
    // The plain dynamic mode needs the setting on both the display and the series, while the
    // permanent one goes by the display alone. Either way D3DVertexType has to be 3.
    TWavoriaSamplesVertexBufferUsageType display, series;
    int32_t topology;
    bool dynamic, always;
  } cases[] = {{wvsvbutStatic, wvsvbutDynamic, 3, false, false}, {wvsvbutDynamic, wvsvbutDynamic, 3, true, false},
               {wvsvbutDynamic, wvsvbutStatic, 3, false, false}, {wvsvbutDynamic, wvsvbutDynamic, 4, false, false},
               {wvsvbutDynamicAlways, wvsvbutStatic, 3, false, true}, {wvsvbutDynamicAlways, wvsvbutStatic, 4, false, false}};
  for (const Case& c : cases) {
    d.SamplesVertexBufferUsageType = c.display;
    item->GraphItems.GetItem(0)->SamplesVertexBufferUsageType = c.series;
    item->GraphItems.GetItem(0)->D3DVertexType = c.topology;
    // There is no item 5, yet the answer follows the series of the one item present. A series
    // index out of range gives false.
    EXPECT_EQ(d.GraphIsInDynamicMode(5, 0), c.dynamic);
    EXPECT_EQ(d.GraphIsInDynamicAlwaysMode(5, 0), c.always);
    EXPECT_FALSE(d.GraphIsInDynamicMode(0, 1));
  }
  // Visible length and the view fraction.
  item->SetZoom(4);
  item->SetPosition(100);
  // The visible length is 500 / 4 = 125. The fraction 0.45 of the length is 225, which lies (225 -
  // 100) / 125 = 1.0 across the view, on its right edge.
  EXPECT_EQ(d.GetVisibleLength(), 125);
  EXPECT_DOUBLE_EQ(d.XPercentValue2ViewPercent(0.45), 1.0);
}

// Nothing a host can put in the model makes a frame draw garbage or stop the thread.
TEST(WavoriaRender, BadInputDrawsNothingWrong) {
  // Each case prepares the display before Initialize. The cases aim at empty lists, divisions by a
  // length or row count of zero, values that are not finite, and a window far narrower than one
  // sample.
  struct Case {
    const char* name;
    std::function<void(Display&)> make;
  } cases[] = {
      {"no items", [](Display&) {}},
      {"an item without series", [](Display& d) { d.Items.Add(); }},
      {"a series without points", [](Display& d) { d.Items.Add()->GraphItems.Add(); }},
      {"one sample", [](Display& d) { d.AddItem(1, 1); }},
      {"NaN and infinite samples",
       [](Display& d) {
         float* v = d.AddItem(2, 100)->GraphItems.GetItem(0)->Values();
         v[3] = std::numeric_limits<float>::quiet_NaN();
         v[4] = std::numeric_limits<float>::infinity();
         v[5] = -std::numeric_limits<float>::infinity();
       }},
      {"zero length",
       [](Display& d) {
         TWavoriaItem* item = d.AddItem(1, 100, 0);
         item->Markers.Add()->Position = 5;
       }},
      {"a multi item without rows", [](Display& d) { d.AddItem(2, 10)->MultiCount = 0; }},
      {"a zoom beyond the data",
       [](Display& d) {
         TWavoriaItem* item = d.AddItem(1, 100, 100);
         item->SetZoom(1e12);
         item->SetPosition(100);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The static way builds series during set-up and the dynamic way during a frame, so each input
    // has to pass through both.
    for (auto usage : {wvsvbutStatic, wvsvbutDynamicAlways}) {
      Display d;
      d.SamplesVertexBufferUsageType = usage;
      d.ShowCursor = true;
      d.OnNeedPlaybackPosition = [](TWavoriaItem*) { return 50.0; };
      c.make(d);
      try {
        d.Initialize(0);
      } catch (const std::exception& e) {
        // Recorded as a failure without ending the test, so the frames below still run for this
        // case.
        ADD_FAILURE() << e.what();
      }
      // Two frames, because the second one draws with what the first has built and left behind.
      for (int frame = 0; frame < 2; ++frame) d.Render();
      for (const DrawCall& draw : d.Draws())
        for (size_t i = 0; i < draw.matrices.size(); i += 4) {
          // The matrices are logged as raw bytes, so each group of four is copied into a float
          // before it is checked.
          float f;
          std::memcpy(&f, draw.matrices.data() + i, 4);
          ASSERT_TRUE(std::isfinite(f)) << "matrix element " << i / 4;
        }
      // ItemAt gives null for a missing item, where GetItem(0) would throw in the case without
      // items.
      if (TWavoriaItem* item = d.ItemAt(0))
        for (const VertexBufferRef* field : {&item->VertexBufferCursor, &item->VertexBufferSelection, &item->VertexBufferMarkers})
          if (*field) {
            for (const auto& v : (*field)->Vertices()) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
          }
      if (TWavoriaItem* item = d.ItemAt(0))
        for (int g = 0; g < item->GraphItems.Count(); ++g)
          if (const auto& b = item->GraphItems.GetItem(g)->VertexBufferSamples) {
            // Here the NaN and infinite samples would show up if they were passed on to the
            // vertices unchanged.
            for (const auto& v : b->Vertices()) ASSERT_TRUE(std::isfinite(v.y));
          }
    }
  }
}

TEST(WavoriaRender, RangesAreMeasuredOnceUntilThePointsChange) {
  Display d;
  TWavoriaItem* item = d.AddItem(1, 1000);
  TWavoriaGraphItem* s = item->GraphItems.GetItem(0);
  ASSERT_TRUE(d.Initialize(0));
  // The values run from 0 to 999 / 1000, so the largest is 0.999.
  EXPECT_FLOAT_EQ(float(s->SampleAmplitude), 0.999f);
  // An edit through a fresh pointer is seen by the next build.
  s->Values()[10] = -2;
  ASSERT_TRUE(d.InitSamplesGeometryLines(0, 0));
  // The amplitude is the largest distance from zero, so the sample of -2 counts as 2.
  EXPECT_EQ(s->SampleAmplitude, 2);
  s->SetSamplesLength(5);
  ASSERT_TRUE(d.InitSamplesGeometryLines(0, 0));
  // Shortening to 5 points cuts off the -2 at index 10, and the largest value left is 4 / 1000.
  EXPECT_FLOAT_EQ(float(s->SampleAmplitude), 0.004f);
  s->GraphDataType = wvgdtSample1Color;
  // Under the new layout the buffer has to be sized again before the next build: two points of 8
  // bytes instead of five of 4.
  s->SetSamplesLength(2);
  s->Values()[0] = 0.5f;
  ASSERT_TRUE(d.InitSamplesGeometryLines(0, 0));
  EXPECT_EQ(s->SampleAmplitude, 0.5);
}

TEST(WavoriaRender, StreamCloseAndReInitialize) {
  Display d;
  d.AddItem(1, 10);
  d.AddItem(1, 10);
  int destroyed = 0;
  d.OnD3DDestroy = [&] { ++destroyed; };
  ASSERT_TRUE(d.Initialize(0));
  const uint64_t buffer = Id(d.Items.GetItem(0)->GraphItems.GetItem(0)->VertexBufferSamples);
  // The points are still there in this mode, so the series is built again and gets a new buffer
  // id. Releasing the old renderer raises the destroy event once.
  d.ReInitialize();
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(d.HasRenderer());
  EXPECT_NE(Id(d.Items.GetItem(0)->GraphItems.GetItem(0)->VertexBufferSamples), buffer) << "rebuilt";
  // Closing a stream removes its item and also releases the renderer, even though another item
  // remains.
  d.StreamClose(0);
  EXPECT_EQ(d.Items.Count(), 1);
  EXPECT_FALSE(d.HasRenderer());
  EXPECT_EQ(destroyed, 2);
  d.StreamClose(7);  // swallowed
  EXPECT_EQ(d.Items.Count(), 1);
}

TEST(WavoriaRender, TheLockKnowsItsHolder) {
  Display d;
  EXPECT_FALSE(d.CriticalSection.HeldByThisThread());
  {
    std::lock_guard outer(d.CriticalSection);
    // The holder may take the lock a second time; it stays held until the outer guard is gone as
    // well.
    std::lock_guard inner(d.CriticalSection);
    EXPECT_TRUE(d.CriticalSection.HeldByThisThread());
    // Holding belongs to a thread, so another one must be told false while this one has the lock.
    // It is joined at once, before the guards are released.
    std::thread([&] { EXPECT_FALSE(d.CriticalSection.HeldByThisThread()); }).join();
  }
  EXPECT_FALSE(d.CriticalSection.HeldByThisThread()) << "released by the outermost unlock";
#ifndef NDEBUG
  // StopRendering waits for the render thread, which could itself be waiting for the lock, so
  // debug builds end the process when the caller holds it. The statement runs in a child process,
  // and the test carries on afterwards.
  EXPECT_DEATH(
      {
        std::lock_guard lock(d.CriticalSection);
        d.StopRendering();
      },
      "display lock");
#endif
}

TEST(WavoriaRender, TheRenderThreadDrawsUntilStopped) {
  Display d;
  d.AddItem(1, 100);
  d.SleepBetweenFrames = 1;
  ASSERT_TRUE(d.Initialize(0));
  d.StartRendering();
  EXPECT_TRUE(d.RenderThreadRunning());
  // The count is read under the log's mutex, because the render thread raises it at the same time.
  auto presents = [&] {
    std::lock_guard lock(d.log->mutex);
    return d.log->presents;
  };
  // Waits for three frames but gives up after about 4000 x 5 ms = 20 seconds, so a thread that
  // draws nothing fails the test instead of hanging it.
  for (int i = 0; i < 4000 && presents() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  d.StopRendering();
  EXPECT_FALSE(d.RenderThreadRunning());
  // Safe to compare with a lower bound only, since the thread may have drawn more frames before it
  // was stopped.
  EXPECT_GE(presents(), 3);
  EXPECT_EQ(d.log->frameReleases, 1) << "the thread releases its back end before it ends";
  // A renderer released while the thread draws is released by that thread.
  d.StartRendering();
  d.D3DFree();
  d.StopRendering();
  // One more than before: the release asked for by D3DFree and the end of the thread together
  // count once.
  EXPECT_EQ(d.log->frameReleases, 2);
}

}  // namespace
}  // namespace vocamo::wavoria
