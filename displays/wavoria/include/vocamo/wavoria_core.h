// The waveform display's core without widgets: the model, the display state the model and the
// geometry read, the geometry builders that turn the model into device vertex buffers, and the
// drawing: renderer set-up and release, the render thread, one frame, the matrices and the
// animations. The lock is the display lock: the render thread holds it for a whole frame, and
// every model change made while rendering takes it too.
//
// The Qt shell (TWavoria) derives from this class and overrides the virtual members: the widget
// work of the set-up and release, and the scroll bars, captions and control bar.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vocamo/dx_renderer.h"
#include "vocamo/render_device.h"
#include "vocamo/wavoria_model.h"

namespace vocamo::wavoria {

using render::TDXVertex;

enum TWavoriaScrollBarType { wvsbtWindows, wvsbtFlat, wvsbtNone };
enum TWavoriaAnimation { wvaStartupRotation, wvaZoomSelection, wvaShowAll, wvaMouseWheelZoom };
// A set of TWavoriaAnimation values, bit n for value n.
using TWavoriaAnimations = uint8_t;
constexpr TWavoriaAnimations kAllAnimations = 0x0F;
constexpr bool HasAnimation(TWavoriaAnimations set, TWavoriaAnimation a) { return (set >> a) & 1; }
constexpr TWavoriaAnimations WithAnimation(TWavoriaAnimations set, TWavoriaAnimation a) {
  return TWavoriaAnimations(set | (1u << a));
}
enum TWavoriaPlayStatus { wvpsStoped, wvpsPlaying, wvpsPaused, wvpsRecording };

// The display lock: re-entrant, and it knows whether the calling thread holds it, because
// joining the render thread while holding it would wait forever for a frame waiting for it.
class TDisplayLock {
 public:
  void lock() {
    mutex_.lock();
    if (depth_++ == 0) owner_ = std::this_thread::get_id();
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    if (depth_++ == 0) owner_ = std::this_thread::get_id();
    return true;
  }
  void unlock() {
    if (--depth_ == 0) owner_ = std::thread::id();
    mutex_.unlock();
  }
  bool HeldByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  std::recursive_mutex mutex_;
  int depth_ = 0;  // only touched by the holder
  std::atomic<std::thread::id> owner_{};
};

// Time as the drawing sees it; the tests put their own clock in.
struct TWavoriaClock {
  // Milliseconds, wrapping at 2^32 (the frame-rate counters).
  std::function<uint32_t()> TickCount;
  // Milliseconds of a high-resolution clock (the start-up rotation).
  std::function<double()> Milliseconds;
  // The pause between two animation steps on the window thread.
  std::function<void(uint32_t ms)> Sleep;
  static TWavoriaClock Steady();
};

class TWavoriaCore {
 public:
  TWavoriaCore();
  virtual ~TWavoriaCore();
  TWavoriaCore(const TWavoriaCore&) = delete;
  TWavoriaCore& operator=(const TWavoriaCore&) = delete;

  // The device the builders create buffers on: the renderer's while one exists, or one given
  // here; nullptr while there is none (builders do nothing).
  void SetDevice(render::IDevice* device) { device_ = device; }
  render::IDevice* Device() const { return device_; }

  int FindItem(const std::string& name) const;
  // The item at `index` when it exists, else nullptr.
  TWavoriaItem* ItemAt(int index) const;
  // X snapped down to the item's SelectionSnapValue, resp. SelectionSnapDisplayValue.
  double SelectionPositionSnap(int index, double x) const;
  double SelectionPositionSnapDisplay(int index, double x) const;

  // Sample builders. Each answers False / 0 when nothing was built.
  bool InitSamplesGeometryLines(int index, int graphIndex);
  bool InitSamplesGeometryLines(int index, int graphIndex, int64_t start, int64_t count);
  uint32_t InitSamplesGeometryTriangles(int index, int graphIndex);
  uint32_t InitSamplesGeometrySonogramTriangles(int index, int graphIndex);
  // Overlays.
  bool InitSelectionGeometry(int index, float x1, float x2);
  bool InitSelectionGeometry(int index, double startPosition, double endPosition);
  bool InitSelectionGeometryForItem(int index, TWavoriaGraphItem* graphItem, float x1, float x2);
  bool InitSelectionGeometryForItem(int index, TWavoriaGraphItem* graphItem, double startPosition,
                                    double endPosition);
  uint32_t InitMarkersGeometry(int index, int hotMarker);
  uint32_t InitCursorGeometry(int index, double x);
  uint32_t InitCoordGeometry(int index);
  int32_t InitGridVertical(int index);

  // ---- Drawing (set-up, render thread, frames, matrices, animations)

  // The host's entry point after filling an item: set-up and the item's geometry. Throws when
  // flushed points are asked for together with a dynamic buffer mode, and when the renderer
  // cannot be made.
  bool Initialize(int index);
  bool InitD3D(int index);
  void D3DFree();
  void ReInitialize();
  bool InitializeGeometries(int index);
  void CreateVertexesFromSamples(int index, int graphIndex);
  bool SetupStartupAnim(int index);
  void StreamClose(int index);
  // Neither takes the display lock; StopRendering must not be called while holding it.
  void StartRendering();
  void StopRendering();
  bool RenderThreadRunning() const { return renderThread_.joinable(); }
  // One frame (the render thread's loop calls it; tests call it directly).
  void Render();
  bool DrawFrame(int index);
  void SetSamplesMatrices(int index, int graphIndex);
  void SetDynamicSamplesMatrices(int index, int graphIndex);
  void SetDynamicMarkersMatrices(int index, int graphIndex);
  void SetGridMatrices(int index, int channel, int row);
  bool IsPlaying();
  double LimitZoom(double zoomValue) const;
  static double EaseCurve(double step, double exponent, double scale, double steps);
  // Zooms the item that holds `series` to the series' selection (TWavoriaGraphItem::Zoom).
  void ZoomToSeriesSelection(TWavoriaGraphItem& series);
  bool HasRenderer() const { return Renderer != nullptr; }

  // Selection and cursor into geometry, for the active item (also run by every frame).
  void SelectionChanged(bool fireEvent);
  void SeriesSelectionChanged(bool fireEvent, TWavoriaGraphItem* series);
  void UpdateCursor(int index);

  // ---- The component's model-side interface

  int ActiveIndex() const { return FActiveIndex.load(); }
  // Under the lock: stores the value, restarts the start-up rotation when animating, fits the
  // scroll bar.
  void SetActiveIndex(int value);
  // Clears the drawing to the active item's back colour at the render thread's next turn.
  void Clear();
  void SelectAll();
  void SelectFromBeginning();
  void SelectToEnd();
  void SetSelection(int index, double startPosition, double endPosition, bool allItems);
  bool PauseStream(int index);
  double SampleLength(int index, int graphItemIndex) const;
  bool GraphIsInDynamicMode(int index, int graphIndex) const;
  bool GraphIsInDynamicAlwaysMode(int index, int graphIndex) const;
  // Length / Zoom of the active item, 0 without one.
  double GetVisibleLength() const;
  // Where a point given as a fraction of the length lies in the visible window, as a fraction
  // of the window; 0 without an active item or for a zero length.
  double XPercentValue2ViewPercent(double x) const;
  // The window thread's half of the scroll hand-off: moves the bar to the latest fraction the
  // render thread posted (a bar position of Trunc(Max x fraction) - 500).
  void ApplyScrollBarPacket();
  // The fraction waiting for ApplyScrollBarPacket, when one is.
  bool ScrollBarPacketPending() const { return scrollPending_.load(); }

  TDisplayLock CriticalSection;
  TWavoriaItems Items{this};
  std::unique_ptr<render::TDXRenderer> Renderer;
  // Makes the device of a new renderer (the OpenGL back end, or a fake in tests).
  std::function<std::unique_ptr<render::IDevice>()> DeviceFactory;
  TWavoriaClock Clock = TWavoriaClock::Steady();

  // State shared with the render thread.
  std::atomic<int> FActiveIndex{-1};
  std::atomic<int> FActiveMarker{-1};
  std::atomic<bool> FCaptionsXNeedUpdating{false};
  std::atomic<bool> FCaptionsYNeedUpdating{false};
  std::atomic<bool> SuppressErrors{false};
  std::atomic<bool> SolidCursor{true};
  std::atomic<int32_t> CursorColor{-1};  // ARGB order; -1 is opaque white
  std::atomic<uint32_t> MaximumVertexCount{500000};
  std::atomic<TWavoriaSamplesManagement> SamplesManagement{wvsmKeep};
  std::atomic<TWavoriaSamplesVertexBufferUsageType> SamplesVertexBufferUsageType{wvsvbutStatic};
  std::atomic<bool> ShowSelection{true};
  std::atomic<bool> ShowMarkers{true};
  std::atomic<bool> ShowCursor{false};
  std::atomic<bool> Animate{true};
  std::atomic<TWavoriaAnimations> Animations{kAllAnimations};
  std::atomic<int32_t> AnimationDuration{500};
  std::atomic<double> CameraDistanceOffset{0};
  std::atomic<int32_t> SleepBetweenFrames{10};
  std::atomic<bool> SampleScroll{false};
  std::atomic<bool> AutoReInit{true};
  std::atomic<TWavoriaScrollBarType> FScrollBarType{wvsbtWindows};
  std::atomic<uint32_t> FFPS{0};
  // The drawing panel's size in logical pixels and whether it is visible, kept by the shell.
  std::atomic<int> FPanelWidth{0}, FPanelHeight{0};
  std::atomic<bool> FPanelVisible{true};
  // Read by the next renderer set-up.
  uint32_t Antialiasing = 4;
  // Set by the set-up; a resize re-creates the renderer only while it is True.
  bool FActive = false;
  bool AllowSelect = true;

  // Events. Those marked "render thread" run there, inside the display lock.
  std::function<void(TWavoriaItem*, TWavoriaMarker*, TWavoriaMarkerChangeType, bool& allow)> OnMarkerChange;
  std::function<void(TWavoriaItem*, TWavoriaGraphItem*)> OnSelection;
  // Before a series' buffer is built from its points (window thread).
  std::function<void(TWavoriaItem*, TWavoriaGraphItem*)> OnNeedSamples;
  // Around the whole frame and around the series (render thread).
  std::function<void(TWavoriaItem*)> BeforeD3DRender, AfterD3DRender, BeforeD3DSamplesRender, AfterD3DSamplesRender;
  std::function<void()> OnD3DDestroy;
  // The playback position in the item's units and the play status (render thread too).
  std::function<double(TWavoriaItem*)> OnNeedPlaybackPosition;
  std::function<TWavoriaPlayStatus(TWavoriaItem*)> OnNeedPlayStatus;
  std::function<void(TWavoriaItem*)> OnPause;
  std::function<void(TWavoriaItem*, double position)> OnPlay;
  // After every zoom step, and once after a zoom (the text result is ignored).
  std::function<std::string(TWavoriaItem*, double newZoom)> OnZoom, OnZoomAfter;
  // After a scroll bar change moved the view.
  std::function<void()> OnScroll;
  // Asks the drawing panel to repaint (set by the shell).
  std::function<void()> RequestRepaint;

  // ---- Members the shell provides. Without a shell: no widgets, no captions, and the scroll
  // bars behave as wvsbtNone (getters answer 0, setters do nothing).

  // Widget work of the set-up (InitD3D step 2, before the renderer is made) and of the release.
  virtual void ShowDrawingPanel() {}
  virtual void ShowLogo() {}
  virtual void SetCaptionTimerEnabled(bool) {}
  // The render thread stored a scroll fraction: the shell calls ApplyScrollBarPacket later on
  // the window thread.
  virtual void PostScrollBarPacket() {}
  // A renderer appeared or went, or the render thread started or ended.
  virtual void DrawingStateChanged() {}
  // Axis captions: rebuilt or re-texted for an item; freed.
  virtual void UpdateCaptions(int, bool /*reCreate*/, bool /*x*/, bool /*y*/) {}
  virtual void DeleteAllCaptionLabelsX() {}
  virtual void DeleteAllCaptionLabelsY() {}
  // The control bar: built or refreshed; its selection labels and play/pause symbol (window
  // thread only).
  virtual void DisplayControls() {}
  virtual void UpdateSelectionLabels() {}
  virtual void SetPlayPauseLabel() {}
  virtual void SetScrollBar() {}
  virtual double GetScrollBarMax() { return 0; }
  virtual double GetScrollBarPageSize() { return 0; }
  virtual void SetScrollBarPosition(double) {}
  virtual void ScrollBarNoUpdate() {}
  virtual void ScrollBarUpdate() {}
  virtual void OnScrollBarChange() {}

 private:
  // Releases `field`, then creates the buffer from `vertices` into it, under the lock. On a
  // refusal throws "Error: CreateBuffer() <builder>." unless errors are suppressed.
  bool Replace(VertexBufferRef& field, const std::vector<TDXVertex>& vertices, const char* builder);
  // Measures the series' value range and answers the offset subtracted from every value; stores
  // nothing (the caller stores after its build).
  struct Range {
    double minAbs = 0, amplitude = 1;
  };
  Range MeasureRange(const TWavoriaItem& item, const TWavoriaGraphItem& series) const;
  bool FillSelection(const TWavoriaItem& item, VertexBufferRef& field, float x1, float x2,
                     double height, const char* builder);
  bool DynamicSelectionX(int index, const TWavoriaItem& item, const TWavoriaGraphItem& series,
                         double startPosition, double endPosition, float& x1, float& x2) const;

  // The row placement of a series: height factor and base height.
  struct RowPlacement {
    double factor = 1, base = 0;
  };
  RowPlacement PlaceRow(const TWavoriaItem& item, const TWavoriaGraphItem* series, bool markers) const;
  // The start-up rotation for a row at Ty, or false when none runs (ends it when its time is up).
  bool StartupRotation(TWavoriaItem& item, double ty, render::TMatrix& rotation);
  void ApplyMatrices(TWavoriaItem& item);
  // A series' world matrix from its x scale and x shift: the row's height and base, then the
  // start-up rotation while it runs.
  void SetRowMatrices(TWavoriaItem& item, const TWavoriaGraphItem& series, double xs, double tx);
  render::TMatrix ViewMatrix() const;
  void OverlayMatrices(int index);
  void SeriesMatrices(int index, int graphIndex);
  void DrawCenterLines(int index, TWavoriaItem& item);
  void FollowPlayback(int index, TWavoriaItem& item);
  void RenderLoop();
  // Destroys renderers released while the render thread ran (their contexts live there).
  void DropRetiredRenderers();

  std::atomic<render::IDevice*> device_{nullptr};
  std::vector<std::unique_ptr<render::TDXRenderer>> retired_;
  uint32_t dwAppTime = 0, dwElapsedAppTime = 0, m_dwTime = 0, m_dwElapsedTime = 0, dwLastTime = 0, dwFrames = 0;
  bool clearPending_ = false;
  render::TFourSingleArray clearColor_{};
  std::atomic<double> scrollFraction_{0};
  std::atomic<bool> scrollPending_{false};
  std::thread renderThread_;
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stop_ = false;
};

}  // namespace vocamo::wavoria
