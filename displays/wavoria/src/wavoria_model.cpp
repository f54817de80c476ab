/*
 * Holds the data that the display draws: a list of items, each owning its series and markers, with
 * the sample buffers inside the series. Children are owned through unique pointers and reach the
 * display by walking their Owner links, which yield null when detached. Adding and deleting keep a
 * child's Index equal to its slot, because a child deletes itself by passing that Index to its
 * owner. Setters that alter the view flag the series' vertex buffers for rebuilding instead of
 * building them. Items are removed under the display's lock, which also covers the active index.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {

namespace {

constexpr double kSingleMax = 3.402823e38;
// Point buffers above this are refused before asking the allocator (no machine here has that
// much memory, and the sanitizers abort on such requests instead of failing them).
constexpr uint64_t kLargestPointBuffer = uint64_t(1) << 40;

template <class T>
void CheckIndex(const std::vector<std::unique_ptr<T>>& list, int index) {
  // The sign is tested first, since a negative index cast to size_t would become a huge number.
  if (index < 0 || size_t(index) >= list.size()) throw std::out_of_range(ListIndexError(index));
}

template <class T>
void EraseAndRenumber(std::vector<std::unique_ptr<T>>& list, int index) {
  list.erase(list.begin() + index);
  // Children behind the gap would otherwise delete the wrong neighbour through their stale Index.
  // Slots can be null, because SetItem accepts an empty pointer.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]) list[i]->Index = int32_t(i);
}

std::runtime_error AllocationError(int64_t shown) {
  return std::runtime_error("Could not allocate " + text::ToUtf8(toolkit::FormatByteSize(shown)) +
                            " continous memory block.");
}

// The largest and the smallest finite magnitude of the first floats of n points of kWords
// floats each (NaN and infinity are skipped). A whole recording is scanned once, so
// this runs on the bit patterns: the magnitudes of floats order as their bits do, and integer
// maxima vectorise where float ones (with their NaN rules) do not.
template <uint64_t kWords>
void ScanMagnitudes(const float* v, uint64_t n, float& largest, float& smallest) {
  constexpr int32_t kInfinityBits = 0x7F800000;
  int32_t mx = 0, mn = kInfinityBits;
  for (uint64_t i = 0; i < n; ++i) {
    int32_t bits;
    std::memcpy(&bits, v + i * kWords, 4);
    // Clearing the sign bit gives the magnitude: -2.0 is 0xC0000000 and becomes 0x40000000, above
    // 1.0 at 0x3F800000. Infinity and NaN start at kInfinityBits and are swapped for values that
    // cannot win either comparison. Without a finite value the results stay 0 and infinity.
    const int32_t a = bits & 0x7FFFFFFF;
    const bool finite = a < kInfinityBits;
    const int32_t big = finite ? a : 0, small = finite ? a : kInfinityBits;
    mx = big > mx ? big : mx;
    mn = small < mn ? small : mn;
  }
  std::memcpy(&largest, &mx, 4);
  std::memcpy(&smallest, &mn, 4);
}

}  // namespace

std::string ListIndexError(int64_t index) {
  return "List index out of bounds (" + std::to_string(index) + ")";
}

// --- markers

bool TWavoriaMarker::Delete() { return Owner ? Owner->Delete(Index) : false; }

TWavoriaMarker* TWavoriaMarkers::Add() {
  FItems.push_back(std::make_unique<TWavoriaMarker>(this));
  // The marker lives on the heap, so this pointer survives a growth of the vector inside the
  // handler. The marker is already listed and numbered when the handler sees it.
  TWavoriaMarker* marker = FItems.back().get();
  marker->Index = int32_t(FItems.size() - 1);
  TWavoriaCore* display = Owner ? Owner->Display() : nullptr;
  if (display && display->OnMarkerChange) {
    bool allow = true;
    display->OnMarkerChange(Owner, marker, wvmctAdd, allow);
    if (!allow) {
      // The handler may have added or removed markers itself; undo only this one.
      auto it = std::find_if(FItems.begin(), FItems.end(), [&](auto& m) { return m.get() == marker; });
      if (it != FItems.end()) EraseAndRenumber(FItems, int(it - FItems.begin()));
      return nullptr;
    }
  }
  return marker;
}

bool TWavoriaMarkers::Delete(int index) {
  CheckIndex(FItems, index);
  TWavoriaCore* display = Owner ? Owner->Display() : nullptr;
  if (display && display->OnMarkerChange) {
    bool allow = true;
    display->OnMarkerChange(Owner, FItems[size_t(index)].get(), wvmctDelete, allow);
    if (!allow) return false;
    // The handler may have shortened the list, so the index is checked again before it is used to
    // erase.
    CheckIndex(FItems, index);
  }
  EraseAndRenumber(FItems, index);
  return true;
}

TWavoriaMarker* TWavoriaMarkers::GetItem(int index) const {
  CheckIndex(FItems, index);
  return FItems[size_t(index)].get();
}

// The former marker is destroyed here. The new one keeps whatever Owner and Index it arrived with.
void TWavoriaMarkers::SetItem(int index, std::unique_ptr<TWavoriaMarker> marker) {
  CheckIndex(FItems, index);
  FItems[size_t(index)] = std::move(marker);
}

// --- series

TWavoriaGraphItem::TWavoriaGraphItem(TWavoriaGraphItems* owner) : Owner(owner) {
  if (TWavoriaItem* item = Item())
    if (TWavoriaCore* display = item->Display()) AllowSelection = display->AllowSelect;
}

TWavoriaGraphItem::~TWavoriaGraphItem() = default;

TWavoriaItem* TWavoriaGraphItem::Item() const { return Owner ? Owner->Owner : nullptr; }

// The owner destroys this series during the call, so the caller must not touch it afterwards.
void TWavoriaGraphItem::Delete() {
  if (Owner) Owner->Delete(Index);
}

void TWavoriaGraphItem::SetPosition(double value) {
  FPosition = value;
  FUpdateVertexBuffer = true;
}

// A point is one 4-byte value, followed by 4 bytes for each colour. A sonogram point is a whole
// column of values: 256 rows make 1024 bytes, and 0 rows make a size of 0, which callers have to
// expect.
uint64_t TWavoriaGraphItem::PointSize() const {
  switch (GraphDataType) {
    case wvgdtSample: return 4;
    case wvgdtSample1Color: return 8;
    case wvgdtSample2Colors: return 12;
    case wvgdtSampleSonogram: return 4 * uint64_t(SonogramRowCount);
  }
  return 4;
}

// Resizes by copying into a new zero-filled buffer, keeping the old points that fit. The count is
// in points, but SampleCount holds single cells for a sonogram: 100 points of 256 rows take 102400
// bytes and set SampleCount to 25600. Failures throw before any member changes, so the old samples
// stay usable.
bool TWavoriaGraphItem::SetSamplesLength(int64_t count) {
  const uint64_t pointSize = PointSize();
  if (count < 0) {
    int64_t shown;
    if (__builtin_mul_overflow(count, int64_t(pointSize), &shown)) shown = count;
    throw AllocationError(shown);
  }
  const uint64_t points = uint64_t(count);
  // Dividing the limit avoids the overflow that multiplying first would hide: a wrapped product
  // could look like a small, valid size.
  if (pointSize != 0 && points > std::numeric_limits<uint64_t>::max() / pointSize)
    throw AllocationError(std::numeric_limits<int64_t>::max());
  const uint64_t bytes = points * pointSize;
  const uint64_t cells = GraphDataType == wvgdtSampleSonogram ? points * SonogramRowCount : points;
  if (bytes == 0) {
    Samples.reset();
    FSamplesBytes = 0;
    SampleCount = cells;
    return true;
  }
  if (bytes > kLargestPointBuffer) throw AllocationError(int64_t(bytes));
  // The nothrow form returns null on failure, so the caller gets the error that names the size
  // instead of std::bad_alloc.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bytes]);
  if (!buffer) throw AllocationError(int64_t(bytes));
  const uint64_t kept = Samples ? std::min(FSamplesBytes, bytes) : 0;
  if (kept) std::memcpy(buffer.get(), Samples.get(), kept);
  std::memset(buffer.get() + kept, 0, bytes - kept);
  Samples.Replace(std::move(buffer));
  FSamplesBytes = bytes;
  SampleCount = cells;
  return true;
}

// Tells whether the buffer really holds as many points as SampleCount claims. It turns sonogram
// cells back into points and compares by division, which cannot overflow.
bool TWavoriaGraphItem::SamplesCover() const {
  if (!Samples) return false;
  const uint64_t points = GraphDataType == wvgdtSampleSonogram
                              ? (SonogramRowCount ? SampleCount / SonogramRowCount : 0)
                              : SampleCount;
  const uint64_t size = PointSize();
  return size != 0 && points <= FSamplesBytes / size;
}

void TWavoriaGraphItem::ValueMagnitudes(float& largest, float& smallest) const {
  std::lock_guard lock(FRangeMutex);
  const uint64_t generation = Samples.Generation();
  // The cached range is reused while generation, count and type all match. The mutex covers the
  // whole scan, so a second thread waits for the result instead of scanning too. Sonograms are not
  // scanned and report 0 and infinity.
  if (!FRange.valid || FRange.generation != generation || FRange.count != SampleCount || FRange.type != GraphDataType) {
    float mx = 0, mn = std::numeric_limits<float>::infinity();
    const float* v = Values();
    if (v && SamplesCover()) {
      switch (GraphDataType) {
        case wvgdtSample1Color: ScanMagnitudes<2>(v, SampleCount, mx, mn); break;
        case wvgdtSample2Colors: ScanMagnitudes<3>(v, SampleCount, mx, mn); break;
        case wvgdtSampleSonogram: break;
        default: ScanMagnitudes<1>(v, SampleCount, mx, mn); break;
      }
    }
    FRange = {true, generation, SampleCount, GraphDataType, mx, mn};
  }
  largest = FRange.largest;
  smallest = FRange.smallest;
}

// The chosen ends move to 0 and to the item's length, which counts as 0 without an item. When the
// item links its selections, its other series follow. The event passes the display's active item,
// which need not be the one that owns this series.
void TWavoriaGraphItem::SelectWith(bool start, bool end) {
  TWavoriaItem* item = Item();
  const double length = item ? item->Length() : 0;
  auto apply = [&](TWavoriaGraphItem& series) {
    if (start) series.SelectionStart = 0;
    if (end) series.SelectionEnd = length;
  };
  apply(*this);
  if (item && item->SelectionMultiLinked)
    for (int i = 0; i < item->GraphItems.Count(); ++i)
      if (TWavoriaGraphItem* series = item->GraphItems.GetItem(i)) apply(*series);
  TWavoriaCore* display = item ? item->Display() : nullptr;
  if (display && display->OnSelection) {
    const int active = display->FActiveIndex.load();
    display->OnSelection(active >= 0 && active < display->Items.Count() ? display->Items.GetItem(active) : nullptr,
                         this);
  }
}

void TWavoriaGraphItem::SelectAll() { SelectWith(true, true); }
void TWavoriaGraphItem::SelectFromBeginning() { SelectWith(true, false); }
void TWavoriaGraphItem::SelectToEnd() { SelectWith(false, true); }

TWavoriaGraphItem* TWavoriaGraphItems::Add() {
  FItems.push_back(std::make_unique<TWavoriaGraphItem>(this));
  FItems.back()->Index = int32_t(FItems.size() - 1);
  return FItems.back().get();
}

void TWavoriaGraphItems::Delete(int index) {
  CheckIndex(FItems, index);
  EraseAndRenumber(FItems, index);
}

TWavoriaGraphItem* TWavoriaGraphItems::GetItem(int index) const {
  CheckIndex(FItems, index);
  return FItems[size_t(index)].get();
}

void TWavoriaGraphItems::SetItem(int index, std::unique_ptr<TWavoriaGraphItem> item) {
  CheckIndex(FItems, index);
  FItems[size_t(index)] = std::move(item);
}

// --- items

TWavoriaItem::TWavoriaItem(TWavoriaItems* owner) : Owner(owner) {}

// Buffers and children are released in the body because the lock ends with it. Left to the
// automatic destruction of members, they would go after the lock was given up.
TWavoriaItem::~TWavoriaItem() {
  TWavoriaCore* display = Display();
  std::unique_lock<TDisplayLock> lock;
  if (display) lock = std::unique_lock(display->CriticalSection);
  VertexBufferGridHorizontal.reset();
  VertexBufferGridVertical.reset();
  VertexBufferCursor.reset();
  VertexBufferSelection.reset();
  VertexBufferMarkers.reset();
  VertexBufferUser.reset();
  Markers.Clear();
  GraphItems.Clear();
}

TWavoriaCore* TWavoriaItem::Display() const { return Owner ? Owner->Owner : nullptr; }

void TWavoriaItem::Delete() {
  if (Owner) Owner->Delete(Index);
}

void TWavoriaItem::SetPosition(double value) {
  if (value < 0) value = 0;
  // The last position that still fills the window: length 100 at zoom 4 shows 25, so 75 is the
  // limit. SetZoom keeps the zoom at 1 or above, so the limit is not negative for a length of 0 or
  // more.
  const double last = FLength - FLength / FZoom;
  if (value > last) value = last;
  FPosition = value;
  SetUpdateVertexBuffer();
  if (TWavoriaCore* display = Display()) display->FCaptionsXNeedUpdating = true;
}

// The position is not clamped again here. Going from zoom 4 at 75 to zoom 2 lowers the limit to
// 50, so callers set the position after the zoom.
void TWavoriaItem::SetZoom(double value) {
  // A NaN zoom would poison every later position; it is refused like any zoom below 1.
  FZoom = value >= 1 ? value : 1;
  SetUpdateVertexBuffer();
}

// Moves the selection ends of the item and its series to the new length; the selection starts,
// zoom and position stay as they are.
void TWavoriaItem::SetLength(double value) {
  FLength = value;
  SelectionEnd = value;
  for (int i = 0; i < GraphItems.Count(); ++i)
    if (TWavoriaGraphItem* series = GraphItems.GetItem(i)) series->SelectionEnd = value;
}

void TWavoriaItem::SetUpdateVertexBuffer() {
  for (int i = 0; i < GraphItems.Count(); ++i)
    if (TWavoriaGraphItem* series = GraphItems.GetItem(i)) series->SetUpdateVertexBuffer();
}

uint32_t TWavoriaItem::MaximumVertexCount() const {
  // Starting at 1 lets callers divide by the result even for an item without series.
  uint32_t result = 1;
  for (int i = 0; i < GraphItems.Count(); ++i) {
    const TWavoriaGraphItem* series = GraphItems.GetItem(i);
    if (!series) continue;
    uint32_t measure = series->VertexCountSamples;
    // These series count three vertices per measured step, so 300 vertices weigh as much as 100 of
    // another series.
    if (series->GraphDataType == wvgdtSampleSonogram || series->D3DVertexType == 4) measure /= 3;
    result = std::max(result, measure);
  }
  return result;
}

double TWavoriaItem::MaximumAmplitude() const {
  double result = 0;
  for (int i = 0; i < GraphItems.Count(); ++i)
    if (const TWavoriaGraphItem* s = GraphItems.GetItem(i)) result = std::max(result, s->SampleAmplitude);
  return result;
}

// Returns kSingleMax when the item has no series.
double TWavoriaItem::MinimumAmplitude() const {
  double result = kSingleMax;
  for (int i = 0; i < GraphItems.Count(); ++i)
    if (const TWavoriaGraphItem* s = GraphItems.GetItem(i)) result = std::min(result, s->SampleAmplitude);
  return result;
}

double TWavoriaItem::MinimumAmplitudeValue() const {
  double result = kSingleMax;
  for (int i = 0; i < GraphItems.Count(); ++i)
    if (const TWavoriaGraphItem* s = GraphItems.GetItem(i)) result = std::min(result, s->MinimumAmplitudeValue);
  return result;
}

int TWavoriaItem::MaximumAmplitudeGraph() const {
  int result = -1;
  for (int i = 0; i < GraphItems.Count(); ++i)
    if (const TWavoriaGraphItem* s = GraphItems.GetItem(i); s && s->SampleAmplitude > 0) result = i;
  return result;
}

int TWavoriaItem::MinimumAmplitudeGraph() const {
  int result = -1;
  for (int i = 0; i < GraphItems.Count(); ++i)
    if (const TWavoriaGraphItem* s = GraphItems.GetItem(i); s && s->SampleAmplitude < kSingleMax) result = i;
  return result;
}

TWavoriaItem* TWavoriaItems::Add() {
  FItems.push_back(std::make_unique<TWavoriaItem>(this));
  FItems.back()->Index = int32_t(FItems.size() - 1);
  // The first item added to an empty display becomes the active one; -1 stands for none.
  if (Owner && Owner->FActiveIndex.load() == -1) Owner->FActiveIndex = 0;
  return FItems.back().get();
}

void TWavoriaItems::Clear() {
  std::unique_lock<TDisplayLock> lock;
  if (Owner) {
    // Each item's destructor takes this same lock again while the list is cleared, so TDisplayLock
    // has to be re-entrant.
    lock = std::unique_lock(Owner->CriticalSection);
    Owner->FActiveIndex = -1;
  }
  FItems.clear();
}

void TWavoriaItems::Delete(int index) {
  CheckIndex(FItems, index);
  {
    std::unique_lock<TDisplayLock> lock;
    if (Owner) lock = std::unique_lock(Owner->CriticalSection);
    EraseAndRenumber(FItems, index);
    if (Owner) {
      // The drawn item stays the drawn one; a deleted active item gives way to its successor.
      int active = Owner->FActiveIndex.load();
      // With three items and item 2 active, deleting item 0 makes 1 active. Deleting active item 2
      // leaves two items and also gives 1. Deleting the sole item gives -1, the mark for none.
      if (index < active) --active;
      if (active >= Count()) active = Count() - 1;
      Owner->FActiveIndex = active;
    }
  }
  // The repaint is requested after the block above has released the lock.
  if (Owner && Owner->RequestRepaint) Owner->RequestRepaint();
}

TWavoriaItem* TWavoriaItems::GetItem(int index) const {
  // Unlike the other lists, a negative index gives null instead of throwing, so an active index of
  // -1 can be passed straight in.
  if (index < 0) return nullptr;
  CheckIndex(FItems, index);
  return FItems[size_t(index)].get();
}

void TWavoriaItems::SetItem(int index, std::unique_ptr<TWavoriaItem> item) {
  CheckIndex(FItems, index);
  FItems[size_t(index)] = std::move(item);
}

}  // namespace vocamo::wavoria
