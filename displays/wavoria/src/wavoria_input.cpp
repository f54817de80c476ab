#include "vocamo/wavoria_input.h"

#include <cmath>
#include <mutex>

#include "vocamo/numbers.h"

namespace vocamo::wavoria {

TWavoriaItem* TWavoriaInput::Active() const {
  const int index = core_.FActiveIndex.load();
  return index >= 0 && index < core_.Items.Count() ? core_.Items.GetItem(index) : nullptr;
}

double TWavoriaInput::SampleLength(int graphIndex) const {
  const TWavoriaItem* item = Active();
  if (!item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return 0;
  const TWavoriaGraphItem* series = item->GraphItems.GetItem(graphIndex);
  return series->SampleCount >= 2 ? item->Length() / double(series->SampleCount - 1) : 0;
}

bool TWavoriaInput::GraphIsInDynamicMode(int graphIndex) const {
  const TWavoriaItem* item = Active();
  if (!item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return false;
  const TWavoriaGraphItem* series = item->GraphItems.GetItem(graphIndex);
  return core_.SamplesVertexBufferUsageType.load() == wvsvbutDynamic && series->D3DVertexType == 3 &&
         series->SamplesVertexBufferUsageType == wvsvbutDynamic;
}

bool TWavoriaInput::GraphIsInDynamicAlwaysMode(int graphIndex) const {
  const TWavoriaItem* item = Active();
  if (!item || graphIndex < 0 || graphIndex >= item->GraphItems.Count()) return false;
  return core_.SamplesVertexBufferUsageType.load() == wvsvbutDynamicAlways &&
         item->GraphItems.GetItem(graphIndex)->D3DVertexType == 3;
}

double TWavoriaInput::MousePosition2XValue(int x) {
  TWavoriaItem* item = Active();
  if (!item) return 0;
  const double lengthPlus = item->Length() + (SeriesDynamic(0) ? SampleLength(0) : 0);
  const int w = host_.PanelWidth();
  double value = 0, d = 0;
  if (item->Length() != 0) {
    if (w <= 2) {
      // A panel this narrow has no columns to map: the view's start, and no marker under it.
      value = item->Position();
    } else {
      value = item->Position() + double(x) / (w - 2) * lengthPlus / item->Zoom();
      if (value > item->Length()) value = item->Length();
      d = value - (item->Position() + double(x + 5) / w * lengthPlus / item->Zoom());
    }
  }
  if (!movingMarker_ && !movingSelection_ && host_.ShowMarkers() && item->Markers.Count() > 0) {
    for (int i = 0; i < item->Markers.Count(); ++i) {
      TWavoriaMarker* marker = item->Markers.GetItem(i);
      if (value + d < marker->Position && marker->Position < value - d) {
        core_.FActiveMarker = i;
        bool allow = true;
        if (core_.OnMarkerChange) core_.OnMarkerChange(item, marker, wvmctHover, allow);
        if (allow) host_.SetPanelCursor(true);
        break;
      }
      host_.SetPanelCursor(false);
      const int active = core_.FActiveMarker.load();
      if (active >= 0) {
        bool allow = true;
        if (core_.OnMarkerChange && active < item->Markers.Count())
          core_.OnMarkerChange(item, item->Markers.GetItem(active), wvmctLeave, allow);
      }
      core_.FActiveMarker = -1;
    }
  }
  return value;
}

int TWavoriaInput::MousePosition2Index(int y) const {
  const TWavoriaItem* item = Active();
  const int h = host_.PanelHeight();
  if (!item || h <= 0) return 0;
  return int(TruncToInt64(double(item->MultiCount) * (double(y) / h * 100), 0) / 100);
}

TWavoriaGraphItem* TWavoriaInput::RowSeries(TWavoriaItem* item, int y) const {
  const int row = MousePosition2Index(y);
  return row >= 0 && row < item->GraphItems.Count() ? item->GraphItems.GetItem(row) : nullptr;
}

void TWavoriaInput::SelectStart(TWavoriaItem* item, double value, int y) {
  if (item->SelectionMode == wvismGlobal) {
    {
      std::lock_guard lock(core_.CriticalSection);
      // The start never passes the end.
      item->SelectionStart = item->SelectionEnd >= value ? value : item->SelectionEnd;
    }
    SelectionChanged(true);
    return;
  }
  TWavoriaGraphItem* series = RowSeries(item, y);
  if (!series) return;
  {
    std::lock_guard lock(core_.CriticalSection);
    series->SelectionStart = series->SelectionEnd >= value ? value : series->SelectionEnd;
    if (item->SelectionMultiLinked) {
      for (int i = 0; i < item->GraphItems.Count(); ++i) {
        TWavoriaGraphItem* other = item->GraphItems.GetItem(i);
        other->SelectionStart = series->SelectionStart;
        other->SelectionEnd = series->SelectionEnd;
      }
    }
  }
  SeriesSelectionChanged(true, series);
}

void TWavoriaInput::SelectEnd(TWavoriaItem* item, double value, int y) {
  if (item->SelectionMode == wvismGlobal) {
    {
      std::lock_guard lock(core_.CriticalSection);
      item->SelectionEnd = value < item->SelectionStart ? item->SelectionStart : value;
    }
    SelectionChanged(true);
    return;
  }
  TWavoriaGraphItem* series = RowSeries(item, y);
  if (!series) return;
  {
    std::lock_guard lock(core_.CriticalSection);
    series->SelectionEnd = value < series->SelectionStart ? series->SelectionStart : value;
    if (item->SelectionMultiLinked) {
      for (int i = 0; i < item->GraphItems.Count(); ++i) {
        TWavoriaGraphItem* other = item->GraphItems.GetItem(i);
        other->SelectionStart = series->SelectionStart;
        other->SelectionEnd = series->SelectionEnd;
      }
    }
  }
  SeriesSelectionChanged(true, series);
}

void TWavoriaInput::MouseButtonDown(Button button, int x, int y) {
  const double v = MousePosition2XValue(x);
  TWavoriaItem* item = Active();
  if (!item) return;
  const double snapped = core_.SelectionPositionSnap(core_.FActiveIndex.load(), v);
  const int activeMarker = core_.FActiveMarker.load();
  switch (button) {
    case mbLeft:
      buttonLeft_ = true;
      if (core_.AllowSelect && activeMarker == -1) SelectStart(item, snapped, y);
      break;
    case mbRight:
      buttonRight_ = true;
      if (activeMarker >= 0) {
        if (activeMarker < item->Markers.Count() && item->Markers.GetItem(activeMarker)->Deletable) {
          bool deleted;
          {
            std::lock_guard lock(core_.CriticalSection);
            deleted = item->Markers.Delete(activeMarker);
          }
          if (deleted) core_.FActiveMarker = -1;
        }
        buttonRight_ = false;
        host_.SetPanelCursor(false);
        return;
      }
      if (core_.AllowSelect) SelectEnd(item, snapped, y);
      break;
    case mbMiddle:
      if (host_.AllowQuickPlay()) {
        const bool onMarker = activeMarker >= 0 && activeMarker < item->Markers.Count();
        host_.Play(item, onMarker ? item->Markers.GetItem(activeMarker)->Position : v);
        host_.SetPlayPauseLabel();
      }
      break;
  }
}

void TWavoriaInput::MouseDrag(int x, int y) {
  if (!Active()) return;
  mouseX_ = x;
  mouseY_ = y;
  const double v = MousePosition2XValue(x);
  TWavoriaItem* item = Active();
  if (!item) return;
  const double snapped = core_.SelectionPositionSnap(core_.FActiveIndex.load(), v);
  if (buttonLeft_) {
    const int activeMarker = core_.FActiveMarker.load();
    if (activeMarker != -1) {
      if (activeMarker >= 0 && activeMarker < item->Markers.Count() && item->Markers.GetItem(activeMarker)->Movable) {
        TWavoriaMarker* marker = item->Markers.GetItem(activeMarker);
        movingMarker_ = true;
        const double old = marker->Position;
        {
          std::lock_guard lock(core_.CriticalSection);
          marker->Position = v;
        }
        bool allow = true;
        if (core_.OnMarkerChange) core_.OnMarkerChange(item, marker, wvmctMove, allow);
        if (!allow) {
          std::lock_guard lock(core_.CriticalSection);
          marker->Position = old;
        }
      }
    } else if (core_.AllowSelect) {
      movingSelection_ = true;
      SelectStart(item, snapped, y);
    }
  }
  if (buttonRight_ && core_.AllowSelect) {
    movingSelection_ = true;
    SelectEnd(item, snapped, y);
  }
}

void TWavoriaInput::MouseButtonUp(Button button) {
  movingMarker_ = false;
  movingSelection_ = false;
  if (button == mbLeft) buttonLeft_ = false;
  if (button == mbRight) buttonRight_ = false;
}

void TWavoriaInput::MouseLeave() {
  movingMarker_ = movingSelection_ = false;
  buttonLeft_ = buttonRight_ = buttonMiddle_ = false;
  core_.FActiveMarker = -1;
}

int TWavoriaInput::KeyDown(int code) {
  if (!Active()) return code;
  try {
    host_.KeyDown(code);
    TWavoriaItem* item = Active();
    if (!item) return code;
    if (host_.AllowAmplitudeChangeWithKey() && (code == kKeyNumpadMinus || code == kKeyNumpadPlus)) {
      std::lock_guard lock(core_.CriticalSection);
      const double amplitude = item->SampleAmplitude + (code == kKeyNumpadPlus ? 0.2 : -0.2);
      // Below 0.1 the rows would flatten, invert or make the axis values infinite.
      if (code == kKeyNumpadPlus || amplitude >= 0.1) {
        item->SampleAmplitude = amplitude;
        core_.FCaptionsYNeedUpdating = true;
      }
    }
    if (code == kKeySpace && host_.AllowQuickPlay()) {
      switch (host_.PlayStatus(item)) {
        case wvpsStoped:
          host_.Play(item, item->SelectionStart);
          break;
        case wvpsPlaying:
        case wvpsPaused:
          host_.Pause(item);
          break;
        case wvpsRecording:
          break;
      }
      host_.SetPlayPauseLabel();
    }
  } catch (...) {
    // A key never carries an exception into the event loop; the default handling still runs.
  }
  return code;
}

void TWavoriaInput::SelectionChanged(bool fireEvent) {
  TWavoriaItem* item = Active();
  if (!item) return;
  if (fireEvent && core_.OnSelection) core_.OnSelection(item, nullptr);
  const int index = core_.FActiveIndex.load();
  const double length = item->Length();
  double d = 0;
  if (length != 0) {
    if (item->DisplayType == wvtSonogramMono) {
      const uint32_t rows = item->GraphItems.Count() > 0 ? item->GraphItems.GetItem(0)->SonogramRowCount : 0;
      d = rows == 0 ? 0 : double(item->MaximumVertexCount()) / rows / 2;
    } else {
      d = double(item->MaximumVertexCount()) / 2;
    }
  }
  const double start = length == 0 ? 0 : d * item->SelectionStart / length;
  const double end = length == 0 ? 0 : d * item->SelectionEnd / length;
  if (SeriesDynamic(0)) {
    core_.InitSelectionGeometry(index, item->SelectionStart, item->SelectionEnd);
  } else {
    core_.InitSelectionGeometry(index, float(start), float(end));
  }
  if (fireEvent) host_.RefreshSelectionLabels();
}

void TWavoriaInput::SeriesSelectionChanged(bool fireEvent, TWavoriaGraphItem* series) {
  TWavoriaItem* item = Active();
  if (!item || !series || !series->AllowSelection) return;
  if (fireEvent && core_.OnSelection) core_.OnSelection(item, series);
  const int index = core_.FActiveIndex.load();
  const double length = item->Length();
  const double d = length == 0 ? 0 : double(item->MaximumVertexCount()) / 2;
  const double start = length == 0 ? 0 : d * series->SelectionStart / length;
  const double end = length == 0 ? 0 : d * series->SelectionEnd / length;
  if (SeriesDynamic(series->Index)) {
    core_.InitSelectionGeometryForItem(index, series, series->SelectionStart, series->SelectionEnd);
  } else {
    core_.InitSelectionGeometryForItem(index, series, float(start), float(end));
  }
}

void TWavoriaInput::UpdateCursor(int index) {
  if (index < 0 || index >= core_.Items.Count()) return;
  TWavoriaItem* item = core_.Items.GetItem(index);
  double p = 0;
  if (!host_.PlaybackPosition(item, p)) return;
  const double length = item->Length();
  double x = 0;
  if (length != 0) {
    if (item->DisplayType == wvtSonogramMono) {
      const uint32_t rows = item->GraphItems.Count() > 0 ? item->GraphItems.GetItem(0)->SonogramRowCount : 0;
      x = rows == 0 ? 0 : p / length / rows * item->MaximumVertexCount() / 2;
    } else {
      x = p / length * item->MaximumVertexCount() / 2;
    }
  }
  core_.InitCursorGeometry(index, std::isfinite(x) ? x : 0);
}

}  // namespace vocamo::wavoria
