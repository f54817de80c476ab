// TWavoria's scroll bars, zoom, show-all and wheel: the navigation of wavoria_navigation.h on
// the component's own bars, properties and events.
#include <QMetaObject>
#include <algorithm>
#include <cmath>

#include "wavoria_shell.h"

namespace vocamo::wavoria {

// Qt's maximum is the furthest start of the page, not the end of the content, so the page step is
// taken off: 1000 with a page of 250 gives 750. The page step must be set beforehand, as a later
// change of it is not worked in here. The upper limit keeps maximum plus page within an int.
void WindowsBarAccess::SetMax(double value) {
  const double qtMax = std::clamp(value - bar_.pageStep(), 0.0, 2147483647.0 - bar_.pageStep());
  bar_.setMaximum(int(qtMax));
}

// Clamped while still a double, so that a value beyond the bar cannot overflow the conversion to
// int. The fraction is cut: 12.9 becomes 12.
void WindowsBarAccess::SetPosition(double value) {
  bar_.setValue(int(std::clamp(value, double(bar_.minimum()), double(bar_.maximum()))));
}

TWavoria::Shell::Shell(TWavoria& display)
    : windowsBar(*display.ScrollBarSample),
      flatBar(*display.FlatScrollBarSample),
      navigation(display, *this),
      input(display, *this),
      d_(display) {}

// Reads the type at each call, so a switch of bars takes effect at once. The result is null for
// wvsbtNone and has to be tested.
IWavoriaScrollBar* TWavoria::Shell::ScrollBar() {
  switch (d_.ScrollBarType()) {
    case wvsbtWindows:
      return &windowsBar;
    case wvsbtFlat:
      return &flatBar;
    case wvsbtNone:
      break;
  }
  return nullptr;
}

// Animate is the master switch over the set in Animations. A value other than ZoomSelection and
// ShowAll counts as the wheel zoom.
bool TWavoria::Shell::Animated(TWavoriaNavigationAnimation animation) {
  const TWavoriaAnimation a = animation == TWavoriaNavigationAnimation::ZoomSelection ? wvaZoomSelection
                              : animation == TWavoriaNavigationAnimation::ShowAll     ? wvaShowAll
                                                                                      : wvaMouseWheelZoom;
  return d_.Animate && HasAnimation(d_.Animations, a);
}

void TWavoria::Shell::Sleep(int milliseconds) {
  if (d_.Clock.Sleep) d_.Clock.Sleep(uint32_t(milliseconds));
}

void TWavoria::Shell::ZoomChanged(TWavoriaItem* item, double zoom) {
  if (d_.OnZoom) d_.OnZoom(item, zoom);
}

void TWavoria::Shell::ZoomFinished(TWavoriaItem* item, double zoom) {
  if (d_.OnZoomAfter) d_.OnZoomAfter(item, zoom);
}

void TWavoria::Shell::Scrolled() {
  if (d_.OnScroll) d_.OnScroll();
}

// The handler works on 16 bits, so delta is clamped first: 40000 goes in as 32767 and comes back
// as that unless the handler changes it. Without a handler delta stays as it was.
void TWavoria::Shell::MouseWheel(int& delta) {
  if (!d_.OnMouseWheel) return;
  int16_t wheel = int16_t(std::clamp(delta, -32768, 32767));
  d_.OnMouseWheel(wheel);
  delta = wheel;
}

// Built on first use: the Shell binds references to both bars, which must exist by then.
TWavoria::Shell& TWavoria::shell() {
  if (!shell_) shell_.reset(new Shell(*this));
  return *shell_;
}

void TWavoria::SetScrollBar() { shell().navigation.SetScrollBar(); }
double TWavoria::GetScrollBarMax() { return shell().navigation.GetScrollBarMax(); }
double TWavoria::GetScrollBarPageSize() { return shell().navigation.GetScrollBarPageSize(); }
void TWavoria::SetScrollBarPosition(double value) { shell().navigation.SetScrollBarPosition(value); }
void TWavoria::ScrollBarNoUpdate() { shell().navigation.ScrollBarNoUpdate(); }
void TWavoria::ScrollBarUpdate() { shell().navigation.ScrollBarUpdate(); }
void TWavoria::OnScrollBarChange() { shell().navigation.OnScrollBarChange(); }
void TWavoria::SetScrollBarMax(double value) { shell().navigation.SetScrollBarMax(value); }
double TWavoria::GetScrollBarPosition() { return shell().navigation.GetScrollBarPosition(); }
int TWavoria::GetScrollBarTag() { return shell().navigation.GetScrollBarTag(); }
void TWavoria::SetScrollBarTag(int value) { shell().navigation.SetScrollBarTag(value); }
void TWavoria::UpdateScrollBarPosition() { shell().navigation.UpdateScrollBarPosition(); }
double TWavoria::VisibleLength() { return GetVisibleLength(); }
double TWavoria::VisiblePosition() { return shell().navigation.VisiblePosition(); }
void TWavoria::Zoom() { shell().navigation.Zoom(); }
void TWavoria::ShowAll() { shell().navigation.ShowAll(); }
void TWavoria::WheelZoom(int delta) { shell().navigation.WheelZoom(delta); }

}  // namespace vocamo::wavoria
