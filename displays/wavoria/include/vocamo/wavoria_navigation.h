// How the active item's visible window (Position ... Position + Length / Zoom) is tied to the
// display's scroll bar, and how zoom to the selection, show-all and the mouse wheel change it,
// animated or not. No widgets: the display shell hands in its scroll bar and the few things of
// its own the navigation asks (properties, the zoom limit, the mouse, the events, the sleep).
#pragma once

#include <cstdint>

#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {

// The scroll bar the display shows, with the VCL meaning: Max includes the page, Position runs
// from 0 to Max - PageSize (the Windows bar) or 0 to Max (the flat bar), Tag suppresses the
// bar's change handler while it is 1.
class IWavoriaScrollBar {
 public:
  virtual ~IWavoriaScrollBar() = default;
  virtual bool Flat() const = 0;
  virtual double Max() const = 0;
  virtual void SetMax(double value) = 0;
  virtual double Position() const = 0;
  // A change calls the display's OnScrollBarChange, as the real bars do.
  virtual void SetPosition(double value) = 0;
  virtual double PageSize() const = 0;
  virtual int Tag() const = 0;
  virtual void SetTag(int value) = 0;
};

// The bar mappings, free of any bar: what GetScrollBarPosition reads from a bar's raw values,
// what SetScrollBarPosition and SetScrollBarMax store into it.
double ScrollBarPositionOf(bool flat, double max, double position, double pageSize);
double ScrollBarPositionFor(bool flat, double max, double pageSize, double value);
double ScrollBarMaxFor(bool flat, double value);
// The weight of animation step i of n: 1 - ((n - i) / n)^2, rising from 0 to 1.
double ZoomEase(int i, int n);
// Steps of a zoom or show-all animation, and of a wheel zoom.
inline int ZoomAnimationSteps(int duration) { return (duration / 15) / 2; }
inline int WheelAnimationSteps(int duration) { return (duration / 15) / 3; }

enum class TWavoriaNavigationAnimation { ZoomSelection, ShowAll, MouseWheelZoom };

// What the navigation needs of the display shell.
class TWavoriaNavigationHost {
 public:
  virtual ~TWavoriaNavigationHost() = default;
  // The bar that is shown, nullptr for none (wvsbtNone).
  virtual IWavoriaScrollBar* ScrollBar() = 0;
  // Animate is on and the animation is one of Animations.
  virtual bool Animated(TWavoriaNavigationAnimation animation) = 0;
  virtual int AnimationDuration() = 0;
  // SampleScroll is on and the item is playing: the render thread moves the view itself.
  virtual bool FollowingPlayback() = 0;
  virtual bool AllowWheelZoom() = 0;
  virtual double LimitZoom(double value) = 0;
  // The position along the active item under pixel column x (runs the marker hover test).
  virtual double MousePosition2XValue(int x) = 0;
  virtual int MouseX() = 0;
  virtual int PanelWidth() = 0;
  // The animations' pause between steps, on the window thread without serving events.
  virtual void Sleep(int milliseconds) = 0;
  // The events OnZoom, OnZoomAfter, OnScroll and OnMouseWheel.
  virtual void ZoomChanged(TWavoriaItem* item, double zoom) = 0;
  virtual void ZoomFinished(TWavoriaItem* item, double zoom) = 0;
  virtual void Scrolled() = 0;
  virtual void MouseWheel(int& delta) = 0;
};

class TWavoriaNavigation {
 public:
  TWavoriaNavigation(TWavoriaCore& core, TWavoriaNavigationHost& host) : core_(core), host_(host) {}

  double GetScrollBarMax() const;
  void SetScrollBarMax(double value);
  double GetScrollBarPosition() const;
  void SetScrollBarPosition(double value);
  int GetScrollBarTag() const;
  void SetScrollBarTag(int value);
  double GetScrollBarPageSize() const;
  void ScrollBarNoUpdate() { SetScrollBarTag(1); }
  void ScrollBarUpdate() { SetScrollBarTag(0); }

  // The change handler of both bars: the bar's place moves the view.
  void OnScrollBarChange();
  // Fits the bar's range to the active item's zoom.
  void SetScrollBar();
  // Moves the bar to the item's Position without moving the view.
  void UpdateScrollBarPosition();
  // The view's start as the bar shows it: the bar's place over its Max, times the length.
  double VisiblePosition() const;

  // Zoom to the selection, zoom out to the whole length, and the wheel (delta > 0 zooms in).
  void Zoom();
  void ShowAll();
  // Swallows what is raised inside it, event handlers included.
  void WheelZoom(int delta);

 private:
  // The active item when the active index names one, else nullptr.
  TWavoriaItem* Active() const;
  void ZoomUnanimated(TWavoriaItem* item, double target, double s);

  TWavoriaCore& core_;
  TWavoriaNavigationHost& host_;
};

}  // namespace vocamo::wavoria
