// The waveform display's object model: items (one view each), their sample series, markers,
// axes, legend and caption. Only the display's active item is drawn; the geometry built from
// the model lives in the series' and items' vertex-buffer fields.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vocamo/render_device.h"
#include "vocamo/render_types.h"

namespace vocamo::wavoria {

class TWavoriaCore;
class TWavoriaItems;
class TWavoriaItem;
class TWavoriaGraphItems;
class TWavoriaMarkers;

// A device vertex buffer held by a model field; dropping the handle releases it.
using VertexBufferRef = std::shared_ptr<render::VertexBuffer>;

enum TWavoriaType { wvtAsParent, wvtPositive, wvtMono, wvtStereo, wvtMulti, wvtSonogramMono };
enum TGraphDataType { wvgdtSample, wvgdtSample1Color, wvgdtSample2Colors, wvgdtSampleSonogram };
enum TWavoriaGraphItemStereoID { wvgisidLeft, wvgisidRight };
enum TWavoriaGraphItemColorFrom { wvgicfGlobal, wvgicfPerSample };
enum TWavoriaItemAxisRangeType {
  wviartAutomaticMaximum,
  wviartAutomaticMinimum,
  wviartAutomaticMaximumMinimum,
  wviartCustom
};
enum TWavoriaItemAxisYPosition { wviapyNone, wviapyLeft, wviapyRight, wviapyBoth };
enum TWavoriaItemAxisXPosition { wviapxNone, wviapxBottom, wviapxTop, wviapxBoth };
enum TWavoriaItemLegendPosition { wvilpTopLeft, wvilpTopRight, wvilpBottomLeft, wvilpBottomRight };
enum TWavoriaItemSelectionMode { wvismGlobal, wvismSingle };
enum TWavoriaSamplesManagement { wvsmFlush, wvsmKeep };
enum TWavoriaSamplesVertexBufferUsageType { wvsvbutStatic, wvsvbutDynamic, wvsvbutDynamicAlways };
enum TWavoriaMarkerChangeType { wvmctAdd, wvmctDelete, wvmctMove, wvmctHover, wvmctLeave };
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// A font as the model carries it; the Qt shell turns it into a QFont. Color is TColor order.
struct TWavoriaFont {
  std::string Name = "Tahoma";
  int Size = 8;
  uint32_t Color = 0xFFFFFF;
};

// The point buffer of a series. Every writable access counts as an edit of the points and drops
// the series' cached value range, so a writer takes the pointer anew for each edit.
class TSampleBuffer {
 public:
  uint8_t* get() {
    Touch();
    return data_.get();
  }
  const uint8_t* get() const { return data_.get(); }
  uint8_t& operator[](size_t i) {
    Touch();
    return data_[i];
  }
  uint8_t operator[](size_t i) const { return data_[i]; }
  explicit operator bool() const { return data_ != nullptr; }
  friend bool operator==(const TSampleBuffer& buffer, std::nullptr_t) { return buffer.data_ == nullptr; }
  void reset() { Replace(nullptr); }
  void Replace(std::unique_ptr<uint8_t[]> data) {
    Touch();
    data_ = std::move(data);
  }
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  void Touch() { generation_.fetch_add(1, std::memory_order_acq_rel); }
  std::unique_ptr<uint8_t[]> data_;
  std::atomic<uint64_t> generation_{0};
};

// Raised for an index outside a list: "List index out of bounds (<i>)".
std::string ListIndexError(int64_t index);

class TWavoriaMarker {
 public:
  explicit TWavoriaMarker(TWavoriaMarkers* owner) : Owner(owner) {}
  // Owner.Delete(Index) when there is an owner.
  bool Delete();

  double Position = 0;
  std::string Name;
  uint32_t Color = 0xC0C0C0;  // TColor order
  int32_t Index = 0;
  bool Movable = true;
  bool Deletable = true;
  int64_t User = 0;
  TWavoriaMarkers* Owner;
};

class TWavoriaMarkers {
 public:
  explicit TWavoriaMarkers(TWavoriaItem* owner) : Owner(owner) {}
  ~TWavoriaMarkers() { Clear(); }
  TWavoriaMarkers(const TWavoriaMarkers&) = delete;
  TWavoriaMarkers& operator=(const TWavoriaMarkers&) = delete;

  // nullptr when the display's OnMarkerChange vetoed the new marker.
  TWavoriaMarker* Add();
  // False when OnMarkerChange vetoed; throws std::out_of_range for a bad index.
  bool Delete(int index);
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  TWavoriaMarker* GetItem(int index) const;
  void SetItem(int index, std::unique_ptr<TWavoriaMarker> marker);

  bool Visible = true;
  TWavoriaItem* Owner;

 private:
  void Renumber();
  std::vector<std::unique_ptr<TWavoriaMarker>> FItems;
};

class TWavoriaGraphItem {
 public:
  explicit TWavoriaGraphItem(TWavoriaGraphItems* owner);
  ~TWavoriaGraphItem();
  TWavoriaGraphItem(const TWavoriaGraphItem&) = delete;
  TWavoriaGraphItem& operator=(const TWavoriaGraphItem&) = delete;

  void Delete();
  double Position() const { return FPosition; }
  void SetPosition(double value);
  // Sizes the point buffer for `count` points (columns for a sonogram), keeping its prefix; 0
  // frees it. Throws std::runtime_error "Could not allocate <size> continous memory block." when
  // the memory cannot be had (a negative or overflowing count included), keeping the old buffer.
  bool SetSamplesLength(int64_t count);
  void SetUpdateVertexBuffer() { FUpdateVertexBuffer = true; }
  bool UpdateVertexBuffer() const { return FUpdateVertexBuffer; }
  void ClearUpdateVertexBuffer() { FUpdateVertexBuffer = false; }
  void SelectAll();
  void SelectFromBeginning();
  void SelectToEnd();
  // Bytes of one point of the current layout.
  uint64_t PointSize() const;
  float* Values() { return reinterpret_cast<float*>(Samples.get()); }
  const float* Values() const { return reinterpret_cast<const float*>(Samples.get()); }
  // True when the buffer holds SampleCount points of the current layout (a layout changed after
  // sizing leaves it short, and the builders then read nothing).
  bool SamplesCover() const;
  const uint8_t* SampleBytes() const { return Samples.get(); }
  // The item that holds this series.
  TWavoriaItem* Item() const;
  // Zooms the item to this series' selection (animated when the display says so).
  void Zoom();
  // The largest and the smallest finite magnitude of the values, from a scan of every point that
  // is kept until the points, their count or their layout change.
  void ValueMagnitudes(float& largest, float& smallest) const;

  std::string Name;
  TWavoriaGraphItemColorFrom ColorFrom = wvgicfGlobal;
  TGraphDataType GraphDataType = wvgdtSample;
  uint32_t Color = 0x00BB00;  // TColor order
  uint32_t BottomColor = 0;
  int32_t Index = 0;
  int32_t Group = 0;
  TSampleBuffer Samples;
  uint32_t SonogramRowCount = 0;
  uint64_t SampleCount = 0;  // points, or cells of a sonogram
  int32_t D3DVertexType = 3;
  TWavoriaType DisplayType = wvtAsParent;
  TWavoriaGraphItemStereoID StereoID = wvgisidLeft;
  bool Visible = true;
  bool AllowSelection = true;
  double SelectionStart = 0, SelectionEnd = 0;
  VertexBufferRef VertexBufferSamples, VertexBufferSelection, VertexBufferUser;
  uint32_t VertexCountSamples = 0;
  int32_t VertexCountUser = 0;
  double SampleAmplitude = 1.0;
  double MinimumAmplitudeValue = 0;
  TWavoriaSamplesVertexBufferUsageType SamplesVertexBufferUsageType = wvsvbutStatic;
  void* User = nullptr;
  TWavoriaGraphItems* Owner;

 private:
  void SelectWith(bool start, bool end);
  struct RangeCache {
    bool valid = false;
    uint64_t generation = 0, count = 0;
    TGraphDataType type = wvgdtSample;
    float largest = 0, smallest = 0;
  };
  mutable std::mutex FRangeMutex;
  mutable RangeCache FRange;
  uint64_t FSamplesBytes = 0;
  double FPosition = 0;
  bool FUpdateVertexBuffer = true;
};

class TWavoriaGraphItems {
 public:
  explicit TWavoriaGraphItems(TWavoriaItem* owner) : Owner(owner) {}
  ~TWavoriaGraphItems() { Clear(); }
  TWavoriaGraphItems(const TWavoriaGraphItems&) = delete;
  TWavoriaGraphItems& operator=(const TWavoriaGraphItems&) = delete;

  TWavoriaGraphItem* Add();
  void Clear() { FItems.clear(); }
  void Delete(int index);
  int Count() const { return int(FItems.size()); }
  // Throws std::out_of_range for any index outside the list, negative ones included.
  TWavoriaGraphItem* GetItem(int index) const;
  void SetItem(int index, std::unique_ptr<TWavoriaGraphItem> item);

  TWavoriaItem* Owner;

 private:
  std::vector<std::unique_ptr<TWavoriaGraphItem>> FItems;
};

struct TWavoriaItemAxisY {
  TWavoriaFont Font;
  int32_t MarginWidthChars = 6;
  TFloatFormat FloatFormat = ffGeneral;
  int32_t Precision = 3;
  int32_t Digits = 4;
  TWavoriaItemAxisRangeType RangeType = wviartAutomaticMaximum;
  double CustomRangeMaximum = 1.0;
  double CustomRangeMinimum = 0;
  TWavoriaItemAxisYPosition Position = wviapyBoth;
  bool Visible = true;
  int32_t GridCount = 10;
  uint32_t GridColor = 0x282828;  // TColor order
  bool GridVisible = true;
};

struct TWavoriaItemAxisX {
  TWavoriaFont Font;
  int32_t MarginWidthChars = 6;
  TFloatFormat FloatFormat = ffGeneral;
  int32_t Precision = 3;
  int32_t Digits = 4;
  TWavoriaItemAxisXPosition Position = wviapxBoth;
  bool Visible = true;
  int32_t GridCount = 10;
  uint32_t GridColor = 0x282828;
  bool GridVisible = true;
};

struct TWavoriaItemAxis {
  TWavoriaItemAxisY AxisY;
  TWavoriaItemAxisX AxisX;
  bool CenterLine = true;
  double CenterLinePosition = 0;
  uint32_t CenterLineColor = 0x707070;  // ARGB order
};

struct TWavoriaItemLegend {
  TWavoriaFont Font{"Tahoma", 12, 0xFFFFFF};
  TWavoriaItemLegendPosition Position = wvilpTopLeft;
  bool Visible = true;
};

struct TWavoriaItemCaption {
  TWavoriaFont Font{"Tahoma", 14, 0xFFFFFF};
  std::string Text;
  bool Visible = true;
};

class TWavoriaItem {
 public:
  explicit TWavoriaItem(TWavoriaItems* owner);
  ~TWavoriaItem();
  TWavoriaItem(const TWavoriaItem&) = delete;
  TWavoriaItem& operator=(const TWavoriaItem&) = delete;

  void Delete();
  double Position() const { return FPosition; }
  double Length() const { return FLength; }
  double Zoom() const { return FZoom; }
  void SetPosition(double value);
  void SetZoom(double value);
  void SetLength(double value);
  void SetUpdateVertexBuffer();
  // The largest series measure in line-strip vertices, at least 1.
  uint32_t MaximumVertexCount() const;
  double MaximumAmplitude() const;
  double MinimumAmplitude() const;
  double MinimumAmplitudeValue() const;
  int MaximumAmplitudeGraph() const;
  int MinimumAmplitudeGraph() const;
  TWavoriaCore* Display() const;

  std::string Name;
  TWavoriaGraphItems GraphItems{this};
  uint32_t BackColor = 0;
  uint32_t SelectionColor = 0xCCCCCC;
  int32_t SelectionBlendMode = 0;
  uint32_t SelectionLineColor = 0xCCCCCC;
  TWavoriaType DisplayType = wvtMono;
  TWavoriaItemSelectionMode SelectionMode = wvismGlobal;
  bool SelectionMultiLinked = false;
  int32_t MultiCount = 0;
  TWavoriaItemAxis Axis;
  TWavoriaItemLegend Legend;
  TWavoriaItemCaption Caption;
  int32_t Index = 0;
  double ZoomInMultiplier = 1.25;
  double ZoomOutMultiplier = 0.75;
  double SelectionStart = 0;
  double SelectionEnd = 1.0;
  TWavoriaMarkers Markers{this};
  VertexBufferRef VertexBufferGridHorizontal, VertexBufferGridVertical, VertexBufferCursor,
      VertexBufferSelection, VertexBufferMarkers, VertexBufferUser;
  uint32_t VertexCountCoords = 0;
  int32_t VertexCountGridVertical = 0;
  uint32_t VertexCountMarkers = 0;
  uint32_t VertexCountUser = 0;
  render::TMatrix WorldMatrix;
  double SampleAmplitude = 1.0;
  bool StartupAnim = false;
  double StartupAnimAngle = 0;
  double StartupAnimStartTime = 0;
  bool Rendering = false;
  void* User = nullptr;
  TWavoriaItems* Owner;
  double SelectionSnapValue = 0, SelectionSnapDisplayValue = 0;

 private:
  double FPosition = 0;
  double FLength = 1.0;
  double FZoom = 1.0;
};

class TWavoriaItems {
 public:
  explicit TWavoriaItems(TWavoriaCore* owner) : Owner(owner) {}
  ~TWavoriaItems() { Clear(); }
  TWavoriaItems(const TWavoriaItems&) = delete;
  TWavoriaItems& operator=(const TWavoriaItems&) = delete;

  TWavoriaItem* Add();
  // Under the display lock: no active item, every item freed.
  void Clear();
  // Frees item `index` and keeps the drawn item drawn: an active index above it moves down.
  void Delete(int index);
  int Count() const { return int(FItems.size()); }
  // nullptr for a negative index; std::out_of_range at or beyond Count.
  TWavoriaItem* GetItem(int index) const;
  void SetItem(int index, std::unique_ptr<TWavoriaItem> item);

  TWavoriaCore* Owner;

 private:
  std::vector<std::unique_ptr<TWavoriaItem>> FItems;
};

}  // namespace vocamo::wavoria
