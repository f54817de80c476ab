/*
 * Keeps the active item's zoom and position in step with a scroll bar, and animates zooming to the
 * selection, showing the whole length and zooming by wheel. The bar's range is the zoom times
 * 1000, and a place on the bar divided by that range is the item's position divided by its length.
 * Zoom steps set the item's zoom first, then the bar's range and place, and finally the item's
 * exact position. Animations hold the display's lock for one frame at a time and sleep without it.
 * Methods that hold the lock call others that take it, so it must be re-entrant.
 */
#include "vocamo/wavoria_navigation.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "vocamo/numbers.h"

namespace vocamo::wavoria {

namespace {

double Trunc(double value) { return double(TruncToInt64(value, 0)); }

}  // namespace

// The flat bar's own position runs over the full range, while callers expect one that stops a page
// short of the end. With max 4000 and page 1000, a flat position of 2000 reads as 0.75 * 2000 =
// 1500.
double ScrollBarPositionOf(bool flat, double max, double position, double pageSize) {
  if (!flat) return position;
  return max == 0 ? 0 : (max - pageSize) / max * position;
}

// The inverse of ScrollBarPositionOf for the flat bar: 1500 * 4000 / 3000 = 2000. A page that
// fills the range leaves no room to move, hence 0 instead of a division by zero. The other bar
// takes whole numbers and stops a page before its end.
double ScrollBarPositionFor(bool flat, double max, double pageSize, double value) {
  if (!flat) return value >= max - pageSize ? max - pageSize : Trunc(value);
  if (max - pageSize == 0) return 0;
  const double v = value * max / (max - pageSize);
  // The flat bar ignores a place outside its range: near the end it would not move at all.
  return std::isfinite(v) ? std::clamp(v, 0.0, max) : 0;
}

double ScrollBarMaxFor(bool flat, double value) {
  return flat ? value : double(RoundToInt64(value, 0));
}

// Starts fast and slows down: for n = 4 the steps give 0.4375, 0.75, 0.9375 and 1. The last step
// is exactly 1, so the zoom ends on its target.
double ZoomEase(int i, int n) {
  const double t = double(n - i) / n;
  return 1 - t * t;
}

TWavoriaItem* TWavoriaNavigation::Active() const { return core_.ItemAt(core_.FActiveIndex); }

double TWavoriaNavigation::GetScrollBarMax() const {
  const IWavoriaScrollBar* bar = host_.ScrollBar();
  return bar ? bar->Max() : 0;
}

void TWavoriaNavigation::SetScrollBarMax(double value) {
  if (IWavoriaScrollBar* bar = host_.ScrollBar()) bar->SetMax(ScrollBarMaxFor(bar->Flat(), value));
}

double TWavoriaNavigation::GetScrollBarPosition() const {
  const IWavoriaScrollBar* bar = host_.ScrollBar();
  return bar ? ScrollBarPositionOf(bar->Flat(), bar->Max(), bar->Position(), bar->PageSize()) : 0;
}

void TWavoriaNavigation::SetScrollBarPosition(double value) {
  if (IWavoriaScrollBar* bar = host_.ScrollBar())
    bar->SetPosition(ScrollBarPositionFor(bar->Flat(), bar->Max(), bar->PageSize(), value));
}

int TWavoriaNavigation::GetScrollBarTag() const {
  const IWavoriaScrollBar* bar = host_.ScrollBar();
  return bar ? bar->Tag() : 0;
}

void TWavoriaNavigation::SetScrollBarTag(int value) {
  if (IWavoriaScrollBar* bar = host_.ScrollBar()) bar->SetTag(value);
}

double TWavoriaNavigation::GetScrollBarPageSize() const {
  const IWavoriaScrollBar* bar = host_.ScrollBar();
  return bar ? bar->PageSize() : 0;
}

void TWavoriaNavigation::OnScrollBarChange() {
  // A nonzero tag means that SetScrollBar is changing the bar itself. Reacting then would write
  // half-updated bar values back into the item.
  if (!Active() || !host_.ScrollBar() || GetScrollBarTag() != 0) return;
  {
    std::lock_guard lock(core_.CriticalSection);
    // The active item is fetched again because it may have changed before the lock was taken. With
    // max 4000, bar position 1000 and length 60, the item moves to 15.
    TWavoriaItem* item = Active();
    const double max = GetScrollBarMax();
    if (!item || max == 0) return;
    item->SetPosition(GetScrollBarPosition() / max * item->Length());
    core_.FCaptionsXNeedUpdating = true;
  }
  host_.Scrolled();
}

void TWavoriaNavigation::SetScrollBar() {
  if (core_.FActiveIndex.load() == -1) return;
  {
    std::lock_guard lock(core_.CriticalSection);
    TWavoriaItem* item = Active();
    IWavoriaScrollBar* bar = host_.ScrollBar();
    if (!item) return;
    if (bar) {
      if (item->Zoom() <= 1) {
        bar->SetMax(1000);
        bar->SetPosition(0);
        return;
      }
      bar->SetTag(1);
      // The old place and range are read before the range changes, so the relative place survives:
      // 1000 of 2000 becomes 2000 of 4000.
      const double p = bar->Position(), m = bar->Max();
      const double max = Trunc(item->Zoom() * 1000);
      bar->SetMax(max);
      if (p > 0 && m != 0) bar->SetPosition(Trunc(max * (p / m)));
      if (!bar->Flat()) {
        if (bar->Max() < bar->Position() + bar->PageSize()) bar->SetPosition(bar->Max() - bar->PageSize());
      } else if (bar->Position() > bar->Max()) {
        bar->SetPosition(bar->Max());
      }
      bar->SetTag(0);
    }
  }
  core_.FCaptionsXNeedUpdating = true;
}

void TWavoriaNavigation::UpdateScrollBarPosition() {
  TWavoriaItem* item = Active();
  if (!item) return;
  ScrollBarNoUpdate();
  // The destructor ends the suppression on every way out, including an exception from the bar.
  struct Restore {
    TWavoriaNavigation* n;
    ~Restore() { n->ScrollBarUpdate(); }
  } restore{this};
  if (item->Length() != 0) SetScrollBarPosition(item->Position() / item->Length() * GetScrollBarMax());
}

double TWavoriaNavigation::VisiblePosition() const {
  // The view's own mapping from the bar, for both bars.
  const TWavoriaItem* item = Active();
  const double max = GetScrollBarMax();
  if (!item || max == 0) return 0;
  return GetScrollBarPosition() / max * item->Length();
}

void TWavoriaNavigation::ZoomUnanimated(TWavoriaItem* item, double target, double s) {
  std::lock_guard lock(core_.CriticalSection);
  item->SetZoom(host_.LimitZoom(target));
  SetScrollBar();
  SetScrollBarPosition(Trunc(GetScrollBarMax() * s));
  OnScrollBarChange();
  // Set last, because the bar's truncated place has just moved the item to an approximate
  // position.
  item->SetPosition(item->SelectionStart);
  host_.ZoomChanged(item, item->Zoom());
}

void TWavoriaNavigation::Zoom() {
  TWavoriaItem* item = Active();
  if (!item) return;
  const double length = item->Length();
  const double span = item->SelectionEnd - item->SelectionStart;
  if ((item->SelectionStart == 0 && item->SelectionEnd == length) || span == 0 || length == 0) return;
  const double s = item->SelectionStart / length, w = span / length, target = length / span;

  const int n = ZoomAnimationSteps(host_.AnimationDuration());
  bool animated = host_.Animated(TWavoriaNavigationAnimation::ZoomSelection) && n > 0;
  double a = 0, f = 0;
  const double z0 = item->Zoom();
  if (animated) {
    // p and v are the window's edges as fractions. For a window of 50 to 75 in a length of 100 and
    // a selection of 60 to 70, a = 0.6 + 0.1 * 0.1 / 0.15 = 0.667, two thirds across both.
    const double p = item->Position() / length, v = (core_.GetVisibleLength() + item->Position()) / length;
    // The point that keeps its place on the screen while the window turns into the selection;
    // a window exactly as long as the selection has none, and goes the direct way.
    a = s + w * (s - p) / (v - w - p);
    f = core_.XPercentValue2ViewPercent(a);
    animated = std::isfinite(a) && std::isfinite(f);
  }
  if (!animated) {
    ZoomUnanimated(item, target, s);
  } else {
    const bool following = host_.FollowingPlayback();
    for (int i = 1; i <= n; ++i) {
      {
        std::lock_guard lock(core_.CriticalSection);
        item->SetZoom(host_.LimitZoom(z0 - ZoomEase(i, n) * (z0 - target)));
        SetScrollBar();
        if (!following) {
          ScrollBarNoUpdate();
          SetScrollBarPosition(Trunc(GetScrollBarMax() * a - GetScrollBarPageSize() * f));
          ScrollBarUpdate();
          item->SetPosition(length * a - core_.GetVisibleLength() * f);
        }
        host_.ZoomChanged(item, item->Zoom());
      }
      host_.Sleep(10);
    }
  }
  host_.ZoomFinished(item, item->Zoom());
}

void TWavoriaNavigation::ShowAll() {
  TWavoriaItem* item = Active();
  if (!item) return;
  // Nothing to do when the whole length is already shown.
  if (item->Zoom() == 1 && item->Position() == 0) return;
  const double length = item->Length();
  const int n = ZoomAnimationSteps(host_.AnimationDuration());
  if (host_.Animated(TWavoriaNavigationAnimation::ShowAll) && n > 0 && length != 0) {
    const double s = item->SelectionStart / length, w = (item->SelectionEnd - item->SelectionStart) / length;
    // c is the middle of the selection. For a selection from 0.2 to 0.4, w is 0.2, c is 0.3 and a
    // = 0.2 + 0.2 * 0.3 = 0.26.
    const double z0 = item->Zoom(), c = s + w / 2, a = (c - w / 2) + w * c;
    const double f = core_.XPercentValue2ViewPercent(a);
    const bool following = host_.FollowingPlayback();
    for (int i = 1; i <= n; ++i) {
      // Slides evenly from f to a, which it reaches at the last step.
      const double g = f - (f - a) / n * i;
      {
        std::lock_guard lock(core_.CriticalSection);
        item->SetZoom(z0 + ZoomEase(i, n) * (1 - z0));
        SetScrollBar();
        if (!following) {
          ScrollBarNoUpdate();
          SetScrollBarPosition(Trunc(GetScrollBarMax() * a - GetScrollBarPageSize() * g));
          ScrollBarUpdate();
          item->SetPosition(length * a - core_.GetVisibleLength() * f);
        }
      }
      host_.Sleep(10);
    }
  }
  std::lock_guard lock(core_.CriticalSection);
  // Runs after the animation as well as without it, so the end state is exactly zoom 1 at position
  // 0.
  item->SetZoom(1);
  SetScrollBarPosition(0);
  SetScrollBar();
  item->SetPosition(0);
}

void TWavoriaNavigation::WheelZoom(int delta) {
  try {
    host_.MouseWheel(delta);
    TWavoriaItem* item = Active();
    if (!host_.AllowWheelZoom() || !item || item->Length() == 0) return;
    const double length = item->Length();
    const int n = WheelAnimationSteps(host_.AnimationDuration());
    const int mouseX = host_.MouseX(), width = host_.PanelWidth();
    // r is the place in the data under the mouse and q the mouse's place across the panel.
    // Subtracting q windows from r keeps that data under the mouse: with length 100, r 0.5, q 0.25
    // and a window of 20, the view starts at 45, and 45 + 5 is 50 again.
    const double r = host_.MousePosition2XValue(mouseX) / length;
    const double q = width == 0 ? 0 : double(mouseX) / width;
    const double z0 = item->Zoom();
    // A negative delta zooms out; zero counts as zooming in. Neither goes below zoom 1.
    const double target =
        delta < 0 ? std::max(1.0, z0 * item->ZoomOutMultiplier) : std::max(1.0, item->ZoomInMultiplier * z0);
    const bool following = host_.FollowingPlayback();
    if (!host_.Animated(TWavoriaNavigationAnimation::MouseWheelZoom) || n == 0) {
      std::lock_guard lock(core_.CriticalSection);
      item->SetZoom(host_.LimitZoom(target));
      if (following) {
        item->SetPosition(r * length - core_.GetVisibleLength() * q);
      } else {
        SetScrollBar();
        // Not suppressed: the bar's change handler moves the view.
        SetScrollBarPosition(Trunc(r * GetScrollBarMax() - GetScrollBarPageSize() * q));
        host_.ZoomChanged(item, item->Zoom());
      }
    } else {
      for (int k = 1; k <= n; ++k) {
        // Even steps here, without the easing of the other animations; k = n gives the target.
        const double z = z0 + (target - z0) * k / n;
        {
          std::lock_guard lock(core_.CriticalSection);
          item->SetZoom(host_.LimitZoom(z));
          SetScrollBar();
          if (following) {
            item->SetPosition(r * length - core_.GetVisibleLength() * q);
          } else {
            ScrollBarNoUpdate();
            SetScrollBarPosition(Trunc(r * GetScrollBarMax() - GetScrollBarPageSize() * q));
            ScrollBarUpdate();
            // Replaces the position derived from the truncated bar with the exact one, so the
            // point under the mouse does not jitter.
            item->SetPosition(r * length - core_.GetVisibleLength() * q);
            host_.ZoomChanged(item, item->Zoom());
          }
        }
        host_.Sleep(10);
      }
    }
    host_.ZoomFinished(item, item->Zoom());
  } catch (...) {
    // A wheel message never carries an exception into the event loop.
  }
}

}  // namespace vocamo::wavoria
