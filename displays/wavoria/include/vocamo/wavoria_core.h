// The waveform display's core without widgets: the model, the display state the model and the
// geometry read, and the geometry builders that turn the model into device vertex buffers. The
// lock is the display lock: the render thread holds it for a whole frame, and every model change
// made while rendering takes it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vocamo/render_device.h"
#include "vocamo/wavoria_model.h"

namespace vocamo::wavoria {

using render::TDXVertex;

class TWavoriaCore {
 public:
  TWavoriaCore();
  ~TWavoriaCore();
  TWavoriaCore(const TWavoriaCore&) = delete;
  TWavoriaCore& operator=(const TWavoriaCore&) = delete;

  // The device of the display's renderer; nullptr while there is none (builders do nothing).
  void SetDevice(render::IDevice* device) { device_ = device; }
  render::IDevice* Device() const { return device_; }

  int FindItem(const std::string& name) const;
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

  std::recursive_mutex CriticalSection;
  TWavoriaItems Items{this};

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
  bool AllowSelect = true;

  // Events.
  std::function<void(TWavoriaItem*, TWavoriaMarker*, TWavoriaMarkerChangeType, bool& allow)> OnMarkerChange;
  std::function<void(TWavoriaItem*, TWavoriaGraphItem*)> OnSelection;
  // Asks the drawing panel to repaint (set by the shell).
  std::function<void()> RequestRepaint;

 private:
  // The item at `index` when it exists, else nullptr.
  TWavoriaItem* ItemAt(int index) const;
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

  render::IDevice* device_ = nullptr;
};

}  // namespace vocamo::wavoria
