/*
 * Turns mouse and key events on the active item into changes of markers, selection, playback and
 * amplitude. Pointer columns go through MousePosition2XValue, which also refreshes the hovered
 * marker in the core, so the handlers call it before they read that index and choose between
 * marker and selection. Button flags set on press steer MouseDrag until a release or the pointer
 * leaving clears them. Data changes are made under the core's CriticalSection, and the change
 * notifications run after it is released.
 */
#include "vocamo/wavoria_input.h"

#include <cmath>
#include <mutex>

#include "vocamo/numbers.h"

namespace vocamo::wavoria {

// Maps a panel column to a position and updates the hovered marker on the way. With length 10,
// position 2, zoom 4 and width 102, column 50 gives 2 + 50 / 100 x 10 / 4 = 3.25. Dynamic modes
// add one sample length to the span.
double TWavoriaInput::MousePosition2XValue(int x) {
  TWavoriaItem* item = Active();
  if (!item) return 0;
  const int index = core_.FActiveIndex;
  const bool dynamic = core_.GraphIsInDynamicMode(index, 0) || core_.GraphIsInDynamicAlwaysMode(index, 0);
  const double lengthPlus = item->Length() + (dynamic ? core_.SampleLength(index, 0) : 0);
  const int w = host_.PanelWidth();
  double value = 0, d = 0;
  if (item->Length() != 0) {
    if (w <= 2) {
      // A panel this narrow has no columns to map: the view's start, and no marker under it.
      value = item->Position();
    } else {
      value = item->Position() + double(x) / (w - 2) * lengthPlus / item->Zoom();
      if (value > item->Length()) value = item->Length();
      // Negative by design: it is the distance to a point five columns further right, used as the
      // hit tolerance on both sides. In the example above d is about -0.098, so a marker between
      // about 3.152 and 3.348 is hit.
      d = value - (item->Position() + double(x + 5) / w * lengthPlus / item->Zoom());
    }
  }
  // The search pauses during a drag, so the marker being moved stays the active one even when it
  // passes another.
  if (!movingMarker_ && !movingSelection_ && host_.ShowMarkers() && item->Markers.Count() > 0) {
    for (int i = 0; i < item->Markers.Count(); ++i) {
      TWavoriaMarker* marker = item->Markers.GetItem(i);
      if (value + d < marker->Position && marker->Position < value - d) {
        // Set before the callback runs, so a refusal there just keeps the cursor shape from
        // changing; the marker is active all the same.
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
      // Cleared after the first miss, so further misses in this pass report no second leave.
      core_.FActiveMarker = -1;
    }
  }
  return value;
}

int TWavoriaInput::MousePosition2Index(int y) const {
  const TWavoriaItem* item = Active();
  const int h = host_.PanelHeight();
  if (!item || h <= 0) return 0;
  // Scales by 100, truncates, then divides as integers: height 200 with 4 rows and y = 125 gives
  // 250 and so row 2. The result can lie outside the rows when the pointer does, which RowSeries
  // checks.
  return int(TruncToInt64(double(item->MultiCount) * (double(y) / h * 100), 0) / 100);
}

TWavoriaGraphItem* TWavoriaInput::RowSeries(TWavoriaItem* item, int y) const {
  const int row = MousePosition2Index(y);
  return row >= 0 && row < item->GraphItems.Count() ? item->GraphItems.GetItem(row) : nullptr;
}

namespace {

// With linked rows every series takes the edited one's selection.
void CopyToLinked(TWavoriaItem& item, const TWavoriaGraphItem& series) {
  // The callers already hold CriticalSection, so the linked rows change together with the edited
  // one.
  if (!item.SelectionMultiLinked) return;
  for (int i = 0; i < item.GraphItems.Count(); ++i) {
    TWavoriaGraphItem* other = item.GraphItems.GetItem(i);
    other->SelectionStart = series.SelectionStart;
    other->SelectionEnd = series.SelectionEnd;
  }
}

}  // namespace

// Moves the start in the item or in the row under y, depending on the selection mode. With a
// selection from 3 to 7, a value of 9 gives a start of 7, so a drag can collapse the selection but
// not turn it round.
void TWavoriaInput::SelectStart(TWavoriaItem* item, double value, int y) {
  if (item->SelectionMode == wvismGlobal) {
    {
      std::lock_guard lock(core_.CriticalSection);
      // The start never passes the end.
      item->SelectionStart = item->SelectionEnd >= value ? value : item->SelectionEnd;
    }
    core_.SelectionChanged(true);
    return;
  }
  TWavoriaGraphItem* series = RowSeries(item, y);
  if (!series) return;
  {
    std::lock_guard lock(core_.CriticalSection);
    series->SelectionStart = series->SelectionEnd >= value ? value : series->SelectionEnd;
    CopyToLinked(*item, *series);
  }
  core_.SeriesSelectionChanged(true, series);
}

void TWavoriaInput::SelectEnd(TWavoriaItem* item, double value, int y) {
  if (item->SelectionMode == wvismGlobal) {
    {
      std::lock_guard lock(core_.CriticalSection);
      // Mirror of the rule in SelectStart: with a selection from 3 to 7, a value of 1 leaves the
      // end at 3.
      item->SelectionEnd = value < item->SelectionStart ? item->SelectionStart : value;
    }
    core_.SelectionChanged(true);
    return;
  }
  TWavoriaGraphItem* series = RowSeries(item, y);
  if (!series) return;
  {
    std::lock_guard lock(core_.CriticalSection);
    series->SelectionEnd = value < series->SelectionStart ? series->SelectionStart : value;
    CopyToLinked(*item, *series);
  }
  core_.SeriesSelectionChanged(true, series);
}

void TWavoriaInput::MouseButtonDown(Button button, int x, int y) {
  const double v = MousePosition2XValue(x);
  // Read after the position call, because its marker callback may have changed which item is
  // active.
  TWavoriaItem* item = Active();
  if (!item) return;
  const double snapped = core_.SelectionPositionSnap(core_.FActiveIndex.load(), v);
  const int activeMarker = core_.FActiveMarker.load();
  switch (button) {
    case mbLeft:
      buttonLeft_ = true;
      // A press on a marker leaves the selection alone, since the drag that may follow is meant
      // for the marker.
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
        // The press has been used up by the marker, deletable or not; leaving the flag set would
        // let the next drag move the selection's end.
        buttonRight_ = false;
        host_.SetPanelCursor(false);
        return;
      }
      if (core_.AllowSelect) SelectEnd(item, snapped, y);
      break;
    case mbMiddle:
      if (host_.AllowQuickPlay()) {
        const bool onMarker = activeMarker >= 0 && activeMarker < item->Markers.Count();
        // Playback starts exactly at a hovered marker, otherwise at the unsnapped pointer
        // position.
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
    // A marker that may not be moved still blocks the selection branch, so dragging on it changes
    // nothing.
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
        // The callback sees the marker at its new position and can refuse it, in which case the
        // old one is put back.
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
  // A release outside the panel may not be reported here, so the buttons are treated as let go.
  buttonLeft_ = buttonRight_ = buttonMiddle_ = false;
  core_.FActiveMarker = -1;
}

int TWavoriaInput::KeyDown(int code) {
  if (!Active()) return code;
  try {
    host_.KeyDown(code);
    // The host has handled the key first and may have changed the active item, so it is looked up
    // again.
    TWavoriaItem* item = Active();
    if (!item) return code;
    if (host_.AllowAmplitudeChangeWithKey() && (code == kKeyNumpadMinus || code == kKeyNumpadPlus)) {
      std::lock_guard lock(core_.CriticalSection);
      // A minus at 0.25 would give 0.05 and is ignored, while a plus is accepted from any value.
      const double amplitude = item->SampleAmplitude + (code == kKeyNumpadPlus ? 0.2 : -0.2);
      // Below 0.1 the rows would flatten, invert or make the axis values infinite.
      if (code == kKeyNumpadPlus || amplitude >= 0.1) {
        item->SampleAmplitude = amplitude;
        core_.FCaptionsYNeedUpdating = true;
      }
    }
    if (code == kKeySpace && host_.AllowQuickPlay()) {
      // Space starts a stopped item at the item's own selection start, even when selections are
      // kept per row. Playing and paused items both go to Pause, and a recording is left alone.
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

}  // namespace vocamo::wavoria
