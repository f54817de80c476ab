// The drawing of the waveform display: renderer set-up and release, the render thread, one frame
// and the model-side interface of the component. Every GL call happens on the render thread:
// a renderer released while that thread runs is handed to it, so that its context dies there.
#include <cassert>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "vocamo/hsl_utils.h"
#include "vocamo/numbers.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {

using namespace render;

// The members are callables, so code that takes its time from a TWavoriaClock does not depend on
// the source behind it. steady_clock keeps going forward even when the system time is changed.
TWavoriaClock TWavoriaClock::Steady() {
  using namespace std::chrono;
  TWavoriaClock clock;
  clock.TickCount = [] {
    // Cutting to 32 bits makes the count wrap after about 49.7 days. A difference of two counts
    // stays right across one wrap as long as it is taken in uint32_t.
    return uint32_t(uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
  };
  clock.Milliseconds = [] { return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count(); };
  clock.Sleep = [](uint32_t ms) { std::this_thread::sleep_for(milliseconds(ms)); };
  return clock;
}

TWavoriaCore::TWavoriaCore() = default;

TWavoriaCore::~TWavoriaCore() {
  // The join has to come first: until the thread has ended it may be inside a frame that uses the
  // renderer and the items released below.
  StopRendering();
  {
    std::lock_guard lock(CriticalSection);
    device_ = nullptr;
    retired_.clear();
    Renderer.reset();
  }
  Items.Clear();
}

// ---- set-up and release

bool TWavoriaCore::Initialize(int index) {
  // Checked before anything is created, so a refused combination leaves the display as it was.
  if (SamplesManagement == wvsmFlush && SamplesVertexBufferUsageType != wvsvbutStatic)
    throw std::runtime_error(
        "Error: 'SamplesManagement = wvsmFlush' and 'SamplesVertexBufferUsageType = wvsvbutDynamic' or "
        "'wvsvbutDynamicAlways' is not possible at the same time.");
  if (Animate && HasAnimation(Animations, wvaStartupRotation)) SetupStartupAnim(index);
  InitD3D(index);
  // InitD3D can return without a renderer, for instance while the panel has no size; the sample
  // geometry is skipped then.
  if (Renderer) InitializeGeometries(index);
  return true;
}

// Creates the renderer if there is none and then refreshes grid and cursor geometry for the item.
// With a renderer present the creation block is skipped, so repeated calls are cheap. An index of
// -1 stands for no item and changes nothing.
bool TWavoriaCore::InitD3D(int index) {
  if (index == -1) return false;
  std::lock_guard lock(CriticalSection);
  if (!Renderer) {
    // Run even though no renderer exists: it also stops the caption timer, removes old axis labels
    // and brings back the logo, which is what remains visible if the size check below gives up.
    D3DFree();
    const int width = FPanelWidth, height = FPanelHeight;
    if (width <= 0 || height <= 0) return false;
    ShowDrawingPanel();
    RendererOptions options;
    options.multisampling = true;
    options.waveformRasterizer = true;
    options.shaders = kWaveformShaders;
    try {
      if (!DeviceFactory) throw std::runtime_error(kRendererFailedText);
      Renderer = std::make_unique<TDXRenderer>(DeviceFactory(), width, height, Antialiasing, options);
    } catch (...) {
      // Back to the state without a renderer before the failure reaches the host.
      Renderer.reset();
      D3DFree();
      throw;
    }
    // device_ is a second handle on what the renderer provides, so it is set after creation and
    // cleared before the renderer goes.
    device_ = Renderer->Device();
    DrawingStateChanged();
  }
  InitCoordGeometry(index);
  InitGridVertical(index);
  InitCursorGeometry(index, 0);
  SetCaptionTimerEnabled(true);
  FActive = true;
  return true;
}

// Takes the display lock itself, and InitD3D and ReInitialize call it with that lock already held,
// so the lock must allow re-entry by the same thread.
void TWavoriaCore::D3DFree() {
  SetCaptionTimerEnabled(false);
  {
    std::lock_guard lock(CriticalSection);
    if (Renderer) {
      device_ = nullptr;
      // Moving the renderer out empties the member at once, so a frame that gets the lock
      // afterwards finds no renderer and returns early.
      std::unique_ptr<TDXRenderer> released = std::move(Renderer);
      // Its context belongs to the render thread, which frees it at its next turn.
      if (RenderThreadRunning()) retired_.push_back(std::move(released));
      // After the hand-over this pointer is already empty and the reset does nothing. Without a
      // render thread it destroys the renderer right here.
      released.reset();
      // Raised only if there was a renderer, and with the display lock held, so a handler must not
      // call StopRendering.
      if (OnD3DDestroy) OnD3DDestroy();
    }
  }
  ShowLogo();
  DeleteAllCaptionLabelsX();
  DeleteAllCaptionLabelsY();
  DrawingStateChanged();
}

void TWavoriaCore::ReInitialize() {
  // Held across the three steps, so the render thread cannot draw between the release and the
  // rebuilt geometry.
  std::lock_guard lock(CriticalSection);
  D3DFree();
  InitD3D(FActiveIndex);
  InitializeGeometries(FActiveIndex);
}

bool TWavoriaCore::InitializeGeometries(int index) {
  if (!ItemAt(index)) return false;
  for (int g = 0; g < ItemAt(index)->GraphItems.Count(); ++g) CreateVertexesFromSamples(index, g);
  return true;
}

void TWavoriaCore::CreateVertexesFromSamples(int index, int graphIndex) {
  TWavoriaItem* item = ItemAt(index);
  if (!item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return;
  TWavoriaGraphItem* series = item->GraphItems.GetItem(graphIndex);
  // Asked before SampleCount is read below, because the handler may supply the samples that decide
  // which way the series is built.
  if (OnNeedSamples) OnNeedSamples(item, series);
  if (series->D3DVertexType == 3) {
    const TWavoriaSamplesVertexBufferUsageType usage = SamplesVertexBufferUsageType;
    // A line series longer than MaximumVertexCount is only marked here. GraphIsInDynamicMode reads
    // that mark, and Render then builds the part in view. Shorter series, and any in static mode,
    // get their whole geometry at once.
    if (usage != wvsvbutStatic && series->SampleCount > MaximumVertexCount) {
      // The render thread builds the visible window.
      std::lock_guard lock(CriticalSection);
      series->SamplesVertexBufferUsageType = usage;
    } else {
      InitSamplesGeometryLines(index, graphIndex);
    }
  } else if (series->D3DVertexType == 4) {
    if (series->GraphDataType == wvgdtSampleSonogram)
      InitSamplesGeometrySonogramTriangles(index, graphIndex);
    else
      InitSamplesGeometryTriangles(index, graphIndex);
  }
}

// Puts the rotation back to its beginning. While StartupAnim is set and Animate is on, DrawFrame
// leaves out markers, selection and cursor.
bool TWavoriaCore::SetupStartupAnim(int index) {
  std::lock_guard lock(CriticalSection);
  TWavoriaItem* item = ItemAt(index);
  if (!item) return false;
  item->StartupAnim = true;
  item->StartupAnimAngle = 0;
  item->StartupAnimStartTime = 0;
  return true;
}

void TWavoriaCore::StreamClose(int index) {
  {
    // The item is removed under the lock, so no frame can be using it at that moment. D3DFree
    // follows outside the block and runs even if the deletion threw.
    std::lock_guard lock(CriticalSection);
    try {
      Items.Delete(index);
    } catch (...) {
    }
  }
  D3DFree();
}

// ---- the render thread

void TWavoriaCore::StartRendering() {
  // Assigning to a std::thread that is still joinable ends the program, so a running thread is
  // joined first. The caller must not hold the display lock, as StopRendering requires.
  StopRendering();
  {
    std::lock_guard lock(stopMutex_);
    stop_ = false;
  }
  renderThread_ = std::thread([this] { RenderLoop(); });
  DrawingStateChanged();
}

// Returns once the thread has finished its current frame and its clean-up. It must not be called
// from the render thread, which would be waiting for itself. Without a running thread it does
// nothing.
void TWavoriaCore::StopRendering() {
  // Never while holding the display lock: the thread takes it for every frame.
  assert(!CriticalSection.HeldByThisThread() && "StopRendering while holding the display lock");
  if (!renderThread_.joinable()) return;
  {
    // Setting the flag under stopMutex_ closes the gap between the thread's test of stop_ and its
    // going to sleep; otherwise the notification could be lost and the join would last a whole
    // pause longer.
    std::lock_guard lock(stopMutex_);
    stop_ = true;
  }
  stopSignal_.notify_all();
  renderThread_.join();
  DrawingStateChanged();
}

// Draws at least one frame before it looks at stop_. The pause is added to the drawing time: a
// frame of 4 ms with a pause of 16 ms gives a period of about 20 ms, or 50 frames per second.
void TWavoriaCore::RenderLoop() {
  for (;;) {
    Render();
    const int32_t pause = SleepBetweenFrames;
    std::unique_lock lock(stopMutex_);
    // Even a pause of zero tests stop_. The mutex is held just around this wait, so a stop request
    // can be stored while a frame is being drawn.
    if (stopSignal_.wait_for(lock, std::chrono::milliseconds(pause > 0 ? pause : 0), [this] { return stop_; })) break;
  }
  // The contexts live and die on this thread.
  std::lock_guard lock(CriticalSection);
  DropRetiredRenderers();
  // The renderer itself stays, so a later StartRendering can go on with it; just its per-frame
  // resources are given back here.
  if (Renderer && Renderer->Ready()) Renderer->Device()->Context().ReleaseFrameResources();
}

// Call it on the render thread with the display lock held, since D3DFree fills the same list under
// that lock.
void TWavoriaCore::DropRetiredRenderers() {
  for (auto& renderer : retired_)
    if (renderer->Ready()) renderer->Device()->Context().ReleaseFrameResources();
  retired_.clear();
}

// One turn of the render thread: retired renderers, a waiting Clear, geometry that has to follow
// the model, then DrawFrame. Handlers called from here run on the render thread with the display
// lock held, so they must not wait for a thread that needs that lock.
void TWavoriaCore::Render() {
  // The index is checked under the lock: the window thread may clear the items at any time.
  std::lock_guard lock(CriticalSection);
  DropRetiredRenderers();
  if (clearPending_ && Renderer && Renderer->Ready()) {
    // Reset before drawing, so a failed clear is not repeated. This part needs no item, as the
    // colour was stored by Clear.
    clearPending_ = false;
    if (!Failed(Renderer->BeginFrame()) && !Failed(Renderer->Clear(clearColor_))) Renderer->Present();
  }
  const int index = FActiveIndex;
  TWavoriaItem* item = ItemAt(index);
  // The lock lets its own thread in again, so it would not stop a handler from calling Render
  // inside a frame; the Rendering flag does.
  if (!item || !Renderer || !Renderer->Device() || !Renderer->DeviceContext() || item->Rendering) return;
  item->Rendering = true;
  try {
    // A rotation that is not among the animations never runs, so it must not hide the overlays.
    if (!HasAnimation(Animations, wvaStartupRotation)) item->StartupAnim = false;
    // Comes before the series loop because it may move the position and request new vertex
    // buffers, which the loop then builds within the same frame.
    FollowPlayback(index, *item);
    const TWavoriaSamplesVertexBufferUsageType usage = SamplesVertexBufferUsageType;
    for (int g = 0; g < item->GraphItems.Count(); ++g) {
      TWavoriaGraphItem& series = *item->GraphItems.GetItem(g);
      if (series.D3DVertexType != 3 || usage == wvsvbutStatic) continue;
      const bool update = series.UpdateVertexBuffer() &&
                          (usage == wvsvbutDynamicAlways || series.SamplesVertexBufferUsageType == wvsvbutDynamic);
      // A series without a buffer is built even when no update was requested, which covers the
      // long ones that CreateVertexesFromSamples merely marked.
      if (!update && series.VertexBufferSamples) continue;
      const double sc = double(series.SampleCount);
      // The window in samples: with 1,000,000 samples, length 100, position 25 and zoom 3, start
      // is 250,000. The count is 333,333.3 plus 0.5, rounded to 333,334, so a partly visible
      // sample at the edge is included.
      const int64_t start = TruncToInt64(sc * item->Position() / item->Length(), 0);
      const int64_t count = RoundToInt64(sc / item->Zoom() + 0.5, 0);
      InitSamplesGeometryLines(index, g, start, count);
      // Cleared after the build, so if building throws, the request survives and the next frame
      // repeats it.
      series.ClearUpdateVertexBuffer();
    }
    if (ShowSelection) {
      // Passing false rebuilds the geometry without raising OnSelection or touching the labels
      // from this thread.
      SelectionChanged(false);
      for (int g = 0; g < item->GraphItems.Count(); ++g) SeriesSelectionChanged(false, item->GraphItems.GetItem(g));
    }
    item->VertexCountMarkers = ShowMarkers ? InitMarkersGeometry(index, FActiveMarker) : 0;
    if (ShowCursor) UpdateCursor(index);
    DrawFrame(index);
  } catch (...) {
    // The thread never stops on an error; the next frame tries again.
  }
  item->Rendering = false;
}

// Keeps the playback position in the middle of the view. With length 100 and zoom 4, 25 is
// visible; playback at 60 sets the position to 47.5, playback at 5 sets it to 0, and at 90 the
// view stays where it is.
void TWavoriaCore::FollowPlayback(int index, TWavoriaItem& item) {
  (void)index;
  if (!SampleScroll || !OnNeedPlayStatus || !OnNeedPlaybackPosition) return;
  if (OnNeedPlayStatus(&item) != wvpsPlaying) return;
  const double length = item.Length();
  const double f = OnNeedPlaybackPosition(&item) / length;
  // A length of zero makes the quotient infinite or NaN and ends here, before it can reach the
  // position or the scroll bar.
  if (!std::isfinite(f)) return;
  const double visible = GetVisibleLength();
  if (length - length * f <= visible / 2) return;
  const double position = f * length - visible / 2;
  item.SetPosition(position < 0 ? 0 : position);
  item.SetUpdateVertexBuffer();
  // Stored before the flag is raised: whoever takes the flag down then reads this fraction or a
  // later one.
  scrollFraction_ = f;
  // One hand-off waits at most; the window thread applies the latest fraction.
  if (!scrollPending_.exchange(true)) PostScrollBarPacket();
}

void TWavoriaCore::ApplyScrollBarPacket() {
  // Taken down before the fraction is read, so an update that arrives during the work below posts
  // a fresh packet instead of being lost.
  if (!scrollPending_.exchange(false)) return;
  const double f = scrollFraction_;
  try {
    SetScrollBarPosition(double(TruncToInt64(GetScrollBarMax() * f, 0)) - 500);
  } catch (...) {
  }
}

// ---- one frame

void TWavoriaCore::SeriesMatrices(int index, int graphIndex) {
  // A dynamic buffer holds just the window in view, a static one the whole series, so the two need
  // different matrices for the same picture.
  if (GraphIsInDynamicMode(index, graphIndex) || GraphIsInDynamicAlwaysMode(index, graphIndex))
    SetDynamicSamplesMatrices(index, graphIndex);
  else
    SetSamplesMatrices(index, graphIndex);
}

// Markers and cursor belong to the whole item, so the mode of series 0 decides for them.
void TWavoriaCore::OverlayMatrices(int index) {
  if (GraphIsInDynamicMode(index, 0) || GraphIsInDynamicAlwaysMode(index, 0))
    SetDynamicMarkersMatrices(index, 0);
  else
    SetSamplesMatrices(index, 0);
}

// Uses the first two vertices of the horizontal grid buffer for each centre line; the matrices set
// before the draw move them to the series' row. That buffer has to be built beforehand, which
// DrawFrame does with InitCoordGeometry.
void TWavoriaCore::DrawCenterLines(int index, TWavoriaItem& item) {
  IContext& context = *Renderer->DeviceContext();
  context.SetVertexBuffer(item.VertexBufferGridHorizontal);
  context.SetTopology(Topology::LineList);
  auto line = [&](int series) {
    SetSamplesMatrices(index, series);
    context.Draw(2, 0);
  };
  switch (item.DisplayType) {
    case wvtPositive:
    case wvtMono:
    case wvtSonogramMono: line(0); break;
    case wvtStereo:
      line(0);
      line(1);
      break;
    case wvtMulti:
      for (int k = 0; k < item.MultiCount; ++k) line(k);
      break;
    case wvtAsParent: break;
  }
}

// Draws from back to front: grid, centre lines, samples, centre lines again, markers, selection,
// markers again, cursor. The main drawing steps have their own try blocks, so a failure in one
// does not lose the rest of the frame. The result is true once the frame has been presented.
bool TWavoriaCore::DrawFrame(int index) {
  TWavoriaItem* item = ItemAt(index);
  if (!item || !Renderer || !Renderer->DeviceContext()) return false;
  TDXRenderer& renderer = *Renderer;
  IContext& context = *renderer.DeviceContext();

  dwAppTime = Clock.TickCount();
  dwElapsedAppTime = dwAppTime - m_dwTime;
  m_dwTime = dwAppTime;
  m_dwElapsedTime = dwElapsedAppTime;
  // The rate is renewed after more than a second and averaged over the real span: 90 frames in
  // 1500 ms give 60.
  if (dwAppTime - dwLastTime > 1000) {
    FFPS = uint32_t(TruncToInt64(double(dwFrames) / double(dwAppTime - dwLastTime) * 1000, 0));
    dwLastTime = dwAppTime;
    dwFrames = 0;
  }

  if (Failed(renderer.BeginFrame())) return false;
  if (Failed(renderer.Clear(FromTColor(item->BackColor)))) {
    if (!SuppressErrors) throw std::runtime_error("Error while clearing D3D device!");
    return false;
  }
  context.SetBlend(BlendMode::Off);
  if (BeforeD3DRender) BeforeD3DRender(item);
  const bool overlays = !(Animate && item->StartupAnim);

  // The grid drawn once per row of the display type.
  auto perRow = [&](uint32_t count) {
    switch (item->DisplayType) {
      case wvtPositive:
      case wvtMono:
      case wvtSonogramMono:
        SetGridMatrices(index, 0, 0);
        context.Draw(count, 0);
        break;
      case wvtStereo:
        SetGridMatrices(index, 0, 0);
        context.Draw(count, 0);
        SetGridMatrices(index, 1, 0);
        context.Draw(count, 0);
        break;
      case wvtMulti:
        // Multi rows are counted from 1 in the third argument, while stereo selects its two rows
        // with 0 and 1 in the second.
        for (int row = 1; row <= item->MultiCount; ++row) {
          SetGridMatrices(index, 0, row);
          context.Draw(count, 0);
        }
        break;
      case wvtAsParent: break;
    }
  };
  try {
    InitCoordGeometry(index);
    context.SetVertexBuffer(item->VertexBufferGridHorizontal);
    context.SetTopology(Topology::LineList);
    if (item->Axis.AxisY.GridVisible) perRow(item->VertexCountCoords);
    if (item->Axis.CenterLine) DrawCenterLines(index, *item);
  } catch (...) {
  }
  try {
    InitGridVertical(index);
    context.SetVertexBuffer(item->VertexBufferGridVertical);
    context.SetTopology(Topology::LineList);
    // The count is signed here but Draw takes it unsigned, so a negative one would turn into a
    // huge vertex count without the max.
    if (item->Axis.AxisX.GridVisible) perRow(uint32_t(std::max(item->VertexCountGridVertical, 0)));
  } catch (...) {
  }
  try {
    if (BeforeD3DSamplesRender) BeforeD3DSamplesRender(item);
    for (int g = 0; g < item->GraphItems.Count(); ++g) {
      TWavoriaGraphItem& series = *item->GraphItems.GetItem(g);
      if (series.VertexCountSamples == 0 || !series.Visible) continue;
      // Codes other than the three topologies draw nothing.
      if (series.D3DVertexType < 2 || series.D3DVertexType > 4) continue;
      SeriesMatrices(index, g);
      context.SetVertexBuffer(series.VertexBufferSamples);
      // The series code is used directly as the Topology value, so the codes 2 to 4 have to keep
      // matching that enumeration.
      context.SetTopology(Topology(series.D3DVertexType));
      context.Draw(series.VertexCountSamples, 0);
    }
    if (AfterD3DSamplesRender) AfterD3DSamplesRender(item);
  } catch (...) {
  }
  try {
    // Repeated because the samples have just been drawn over the first lines.
    if (item->Axis.CenterLine) DrawCenterLines(index, *item);
  } catch (...) {
  }
  auto markers = [&] {
    try {
      if (!item->Markers.Visible || !overlays) return;
      OverlayMatrices(index);
      if (item->VertexCountMarkers == 0) return;
      context.SetVertexBuffer(item->VertexBufferMarkers);
      context.SetTopology(Topology::LineList);
      context.Draw(item->VertexCountMarkers, 0);
    } catch (...) {
    }
  };
  markers();
  if (ShowSelection && overlays) {
    // Expects ten vertices: 0 to 5 are the blended area, 6 and 7 one border line, 8 and 9 the
    // other. Blending is turned off before the borders, so they are drawn solid.
    auto fill = [&](const VertexBufferRef& buffer) {
      context.SetBlend(BlendMode::Selection);
      context.SetVertexBuffer(buffer);
      context.SetTopology(Topology::TriangleList);
      context.Draw(6, 0);
      context.SetBlend(BlendMode::Off);
      context.SetTopology(Topology::LineList);
      context.Draw(2, 6);
      context.Draw(2, 8);
    };
    try {
      if (item->SelectionMode == wvismGlobal) {
        SeriesMatrices(index, 0);
        fill(item->VertexBufferSelection);
      } else {
        for (int g = 0; g < item->GraphItems.Count(); ++g) {
          TWavoriaGraphItem& series = *item->GraphItems.GetItem(g);
          if (!series.AllowSelection) continue;
          SeriesMatrices(index, g);
          fill(series.VertexBufferSelection);
        }
      }
    } catch (...) {
      // fill may have thrown while the selection blend was on; without this the markers and the
      // cursor would be drawn with it.
      context.SetBlend(BlendMode::Off);
    }
  }
  // The selection was drawn over the first pass, so this one puts the markers back on top.
  markers();
  if (ShowCursor && overlays) {
    try {
      OverlayMatrices(index);
      context.SetVertexBuffer(item->VertexBufferCursor);
      // Both styles read the same buffer: a solid cursor needs just vertices 0 and 1, the other
      // uses six for its area and then vertices 3 and 4 as a line.
      if (SolidCursor) {
        context.SetTopology(Topology::LineList);
        context.Draw(2, 0);
      } else {
        context.SetTopology(Topology::TriangleList);
        context.Draw(6, 0);
        context.SetTopology(Topology::LineList);
        context.Draw(2, 3);
      }
    } catch (...) {
    }
  }
  if (AfterD3DRender) AfterD3DRender(item);
  if (Failed(renderer.Present())) return false;
  // Counted after a successful Present, so failed frames do not raise the rate.
  ++dwFrames;
  return true;
}

// ---- selection and cursor into geometry

void TWavoriaCore::SelectionChanged(bool fireEvent) {
  const int index = FActiveIndex;
  TWavoriaItem* item = ItemAt(index);
  if (!item) return;
  // Raised before the selection is read, so a change made by the handler is already in the
  // geometry built below.
  if (fireEvent && OnSelection) OnSelection(item, nullptr);
  double start = 0, end = 0;
  const double length = item->Length();
  if (length != 0) {
    // Static geometry spans half the maximum vertex count. With 2000 vertices and length 100, a
    // selection from 25 to 50 becomes 250 to 500. A sonogram divides by its row count too, so 10
    // rows give 25 to 50.
    double d = item->MaximumVertexCount() / 2.0;
    if (item->DisplayType == wvtSonogramMono) {
      const uint32_t rows = item->GraphItems.Count() ? item->GraphItems.GetItem(0)->SonogramRowCount : 0;
      d = rows ? double(item->MaximumVertexCount()) / rows / 2 : 0;
    }
    start = d * item->SelectionStart / length;
    end = d * item->SelectionEnd / length;
    if (!std::isfinite(start) || !std::isfinite(end)) start = end = 0;
  }
  // In the dynamic modes the selection is passed on in the units of the item's length, not scaled
  // to vertices.
  if (GraphIsInDynamicMode(index, 0) || GraphIsInDynamicAlwaysMode(index, 0))
    InitSelectionGeometry(index, item->SelectionStart, item->SelectionEnd);
  else
    InitSelectionGeometry(index, float(start), float(end));
  if (fireEvent) UpdateSelectionLabels();
}

// The counterpart for a series with a selection of its own; OnSelection gets that series here,
// where SelectionChanged passes null.
void TWavoriaCore::SeriesSelectionChanged(bool fireEvent, TWavoriaGraphItem* series) {
  if (!series || !series->AllowSelection) return;
  const int index = FActiveIndex;
  TWavoriaItem* item = ItemAt(index);
  if (!item) return;
  if (fireEvent && OnSelection) OnSelection(item, series);
  const double length = item->Length();
  const double d = length == 0 ? 0 : item->MaximumVertexCount() / 2.0;
  double start = length == 0 ? 0 : d * series->SelectionStart / length;
  double end = length == 0 ? 0 : d * series->SelectionEnd / length;
  if (!std::isfinite(start) || !std::isfinite(end)) start = end = 0;
  if (GraphIsInDynamicMode(index, series->Index) || GraphIsInDynamicAlwaysMode(index, series->Index))
    InitSelectionGeometryForItem(index, series, series->SelectionStart, series->SelectionEnd);
  else
    InitSelectionGeometryForItem(index, series, float(start), float(end));
}

// Scales the playback position as SelectionChanged scales its limits: 30 of 100 with 2000 vertices
// gives 300. With a hidden panel or no position handler the previous cursor geometry is kept.
void TWavoriaCore::UpdateCursor(int index) {
  if (!FPanelVisible || !OnNeedPlaybackPosition) return;
  TWavoriaItem* item = ItemAt(index);
  if (!item) return;
  const double p = OnNeedPlaybackPosition(item);
  const double length = item->Length();
  const double half = item->MaximumVertexCount() / 2.0;
  double x = 0;
  if (length != 0) {
    if (item->DisplayType == wvtSonogramMono) {
      const uint32_t rows = item->GraphItems.Count() ? item->GraphItems.GetItem(0)->SonogramRowCount : 0;
      x = rows ? p / length / rows * half : 0;
    } else {
      x = p / length * half;
    }
  }
  // The frame expects a finite cursor vertex.
  if (!std::isfinite(x)) x = 0;
  InitCursorGeometry(index, x);
}

// ---- the component's model-side interface

void TWavoriaCore::SetActiveIndex(int value) {
  std::lock_guard lock(CriticalSection);
  FActiveIndex = value;
  // Set without looking at Animations; Render takes the flag back if the startup rotation is not
  // among them.
  if (Animate && value >= 0 && value < Items.Count()) SetupStartupAnim(value);
  SetScrollBar();
}

// Draws nothing itself, as GL calls belong to the render thread. The colour is copied now because
// the item may be gone by the time Render uses it.
void TWavoriaCore::Clear() {
  std::lock_guard lock(CriticalSection);
  const TWavoriaItem* item = ItemAt(FActiveIndex);
  if (!item || !Renderer) return;
  clearColor_ = FromTColor(item->BackColor);
  clearPending_ = true;
}

void TWavoriaCore::SelectAll() {
  TWavoriaItem* item = ItemAt(FActiveIndex);
  if (!item) return;
  {
    std::lock_guard lock(CriticalSection);
    item->SelectionStart = 0;
    item->SelectionEnd = item->Length();
  }
  // Raised after the lock is released, so the render thread is not held up by the handler. The
  // geometry needs no call here, since Render rebuilds it for each frame with ShowSelection on.
  if (OnSelection) OnSelection(item, nullptr);
}

void TWavoriaCore::SelectFromBeginning() {
  TWavoriaItem* item = ItemAt(FActiveIndex);
  if (!item) return;
  {
    std::lock_guard lock(CriticalSection);
    item->SelectionStart = 0;
  }
  if (OnSelection) OnSelection(item, nullptr);
}

void TWavoriaCore::SelectToEnd() {
  TWavoriaItem* item = ItemAt(FActiveIndex);
  if (!item) return;
  {
    std::lock_guard lock(CriticalSection);
    item->SelectionEnd = item->Length();
  }
  if (OnSelection) OnSelection(item, nullptr);
}

// The index must name an existing item even with allItems set. The limits are stored as given,
// neither ordered nor clamped to an item's length, and OnSelection is not raised.
void TWavoriaCore::SetSelection(int index, double startPosition, double endPosition, bool allItems) {
  if (!ItemAt(index)) return;
  std::lock_guard lock(CriticalSection);
  for (int i = 0; i < Items.Count(); ++i) {
    if (!allItems && i != index) continue;
    TWavoriaItem* item = Items.GetItem(i);
    item->SelectionStart = startPosition;
    item->SelectionEnd = endPosition;
  }
}

bool TWavoriaCore::PauseStream(int index) {
  if (!OnPause) return false;
  // The handler receives whatever ItemAt finds, which can be null.
  OnPause(ItemAt(index));
  return true;
}

double TWavoriaCore::SampleLength(int index, int graphItemIndex) const {
  const TWavoriaItem* item = ItemAt(index);
  if (!item || graphItemIndex < 0 || graphItemIndex >= item->GraphItems.Count()) return 0;
  const TWavoriaGraphItem* series = item->GraphItems.GetItem(graphItemIndex);
  // N samples enclose N - 1 intervals: 101 samples over a length of 10 are 0.1 apart. Fewer than
  // two have no interval and give 0.
  return series->SampleCount >= 2 ? item->Length() / double(series->SampleCount - 1) : 0;
}

// Answers for the active item; the index argument is not used. The series must also carry the mark
// set by CreateVertexesFromSamples, so a short line series counts as static even in this mode.
bool TWavoriaCore::GraphIsInDynamicMode(int, int graphIndex) const {
  if (SamplesVertexBufferUsageType != wvsvbutDynamic) return false;
  const TWavoriaItem* item = ItemAt(FActiveIndex);
  if (!item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return false;
  const TWavoriaGraphItem* series = item->GraphItems.GetItem(graphIndex);
  return series->D3DVertexType == 3 && series->SamplesVertexBufferUsageType == wvsvbutDynamic;
}

bool TWavoriaCore::GraphIsInDynamicAlwaysMode(int, int graphIndex) const {
  if (SamplesVertexBufferUsageType != wvsvbutDynamicAlways) return false;
  const TWavoriaItem* item = ItemAt(FActiveIndex);
  if (!item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return false;
  // No mark is needed in this mode: a line series counts as dynamic whatever its length.
  return item->GraphItems.GetItem(graphIndex)->D3DVertexType == 3;
}

double TWavoriaCore::GetVisibleLength() const {
  const TWavoriaItem* item = ItemAt(FActiveIndex);
  return item ? item->Length() / item->Zoom() : 0;
}

double TWavoriaCore::XPercentValue2ViewPercent(double x) const {
  const TWavoriaItem* item = ItemAt(FActiveIndex);
  if (!item || item->Length() == 0) return 0;
  // Turns a fraction of the whole length into a fraction of the view. With length 100, position 50
  // and zoom 4, 0.6 becomes (60 - 50) / 25 = 0.4. Points outside the view give values below 0 or
  // above 1.
  return (item->Length() * x - item->Position()) / GetVisibleLength();
}

bool TWavoriaCore::IsPlaying() {
  if (!OnNeedPlayStatus) return false;
  TWavoriaItem* item = ItemAt(FActiveIndex);
  return item && OnNeedPlayStatus(item) == wvpsPlaying;
}

}  // namespace vocamo::wavoria
