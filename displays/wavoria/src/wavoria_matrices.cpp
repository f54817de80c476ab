// Where the model spaces of the builders land on the screen: the world matrices of series,
// overlays and grids per display type, the start-up rotation, and the animated zoom to a series'
// selection.
#include <cmath>
#include <numbers>

#include "vocamo/numbers.h"
#include "vocamo/render_math.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {

using namespace render;

namespace {

constexpr double kPi = std::numbers::pi;

// Scale leaves z alone, while Shift also moves z by one unit. SetRowMatrices shifts twice, so
// without a start-up rotation a point modelled at z = 0 ends at z = 2.
TMatrix Scale(double x, double y) { return MatrixScaling(float(x), float(y), 1); }
TMatrix Shift(double x, double y) { return MatrixTranslation(float(x), float(y), 1); }

// A count of rows that can be divided by.
double Rows(const TWavoriaItem& item) { return item.MultiCount >= 1 ? item.MultiCount : 1; }

}  // namespace

// The type of the series overrides that of the item unless it is wvtAsParent or there is no
// series. The factor scales the height, the base is the y its zero line moves to. With MultiCount
// 4 the multi rows lie 145 units apart: group 0 lands at -145 + 72.5 = -72.5, group 3 at -580 +
// 72.5 = -507.5.
TWavoriaCore::RowPlacement TWavoriaCore::PlaceRow(const TWavoriaItem& item, const TWavoriaGraphItem* series,
                                                  bool markers) const {
  const TWavoriaType type = series && series->DisplayType != wvtAsParent ? series->DisplayType : item.DisplayType;
  const double rows = Rows(item);
  switch (type) {
    case wvtPositive: return {0.0027, -572.5};
    case wvtMono: return {0.00135, -289.5};
    case wvtStereo: return {0.0006615, series && series->StereoID == wvgisidRight ? -434.25 : -144.75};
    case wvtMulti:
      return {0.00135 / rows * (markers ? 0.98 : 0.95),
              ((series ? series->Group : 0) + 1) * (-580 / rows) + 580 / (2 * rows)};
    case wvtSonogramMono: return markers ? RowPlacement{1, 0} : RowPlacement{0.0027, -572.5};
    case wvtAsParent: break;
  }
  return {1, 0};
}

TMatrix TWavoriaCore::ViewMatrix() const {
  // Eye and target share x and y, so the camera looks straight along z. With no offset it stands
  // 723 units from z = 0, where the 45 degree projection shows 2 * 723 * tan(pi/8), about 599
  // units.
  const double e = FPanelWidth / 820.0 * 0.18 + 299.45;
  return MatrixLookAtLH({float(e), -290, float(CameraDistanceOffset - 723)}, {float(e), -290, 0}, {0, 1, 0});
}

void TWavoriaCore::ApplyMatrices(TWavoriaItem& item) {
  if (!Renderer || !Renderer->DeviceContext() || !Renderer->Shader()) return;
  // x and y scale cot(pi/8): a 45 degree field of view at aspect 1 (the viewport stretches it), near 1, far 50000.
  const TMatrix projection = MatrixPerspectiveFovLH(2 * 0.3926991f, 1.0f, 1.0f, 50000.0f);
  Renderer->Shader()->SetMatrices(*Renderer->DeviceContext(), item.WorldMatrix, ViewMatrix(), projection);
}

bool TWavoriaCore::StartupRotation(TWavoriaItem& item, double ty, TMatrix& rotation) {
  if (!HasAnimation(Animations, wvaStartupRotation) || !item.StartupAnim) return false;
  const double now = Clock.Milliseconds();
  // Zero stands for a rotation that has not begun, so the first call stamps the clock and the row
  // starts at its full angle.
  if (item.StartupAnimStartTime == 0) item.StartupAnimStartTime = now;
  const double elapsed = now - item.StartupAnimStartTime;
  const double duration = AnimationDuration;
  // This test must precede the division by duration below; a duration of 0 ends the rotation here
  // at once.
  if (elapsed >= duration) {
    item.StartupAnim = false;
    return false;
  }
  // Each row starts edge-on towards the camera and turns back into the screen plane.
  const double a = ty > -289.5 ? std::tan(ty / 723) + kPi / 2 : kPi / 2 - std::tan((ty + 289.5) / 723);
  // phi takes back a growing part of a. With a duration of 400 and 100 elapsed it is -0.25 a,
  // which leaves a net angle of 0.75 a.
  const double phi = -(elapsed / duration) * a;
  rotation = MatrixMultiply(MatrixRotationX(float(a)), MatrixRotationX(float(phi)));
  item.StartupAnimAngle = a + phi;
  return true;
}

// The order is scale, shift, rotation, then the move to the row's height. The rotation has to come
// before that last move, or the row would swing about the world's x axis instead of its own zero
// line.
void TWavoriaCore::SetRowMatrices(TWavoriaItem& item, const TWavoriaGraphItem& series, double xs, double tx) {
  const RowPlacement row = PlaceRow(item, &series, false);
  // A series with half the item's amplitude is drawn at twice the scale. Equal amplitudes in mono
  // give 210000 * 0.00135 = 283.5. A series amplitude of 0 yields infinity or NaN, which the next
  // line turns into a flat row.
  double ys = 210000 * item.SampleAmplitude / series.SampleAmplitude * row.factor;
  if (!std::isfinite(ys)) ys = 0;
  const double ty = row.base - 1.2;
  TMatrix world = MatrixMultiply(Scale(xs, ys), Shift(tx, 1));
  if (TMatrix rotation; StartupRotation(item, ty, rotation)) world = MatrixMultiply(world, rotation);
  item.WorldMatrix = MatrixMultiply(world, Shift(1, ty));
  ApplyMatrices(item);
}

void TWavoriaCore::SetSamplesMatrices(int index, int graphIndex) {
  TWavoriaItem* item = ItemAt(index);
  if (!item) return;
  const TWavoriaGraphItem& series = *item->GraphItems.GetItem(graphIndex);
  if (item->Zoom() < 1) item->SetZoom(1);
  const double width = FPanelWidth, zoom = item->Zoom();
  const double k = width / 820 * 0.0003 / zoom + 1;
  // A series of at most one vertex would scale by infinity.
  const double n = std::max(double(item->MaximumVertexCount()) - 1, 1.0);
  double xs;
  if (series.DisplayType == wvtAsParent && item->DisplayType == wvtSonogramMono)
    xs = (series.SonogramRowCount ? series.SonogramRowCount / n * zoom * (1198.2 - 1 / zoom) : 1) * k * 1.0015;
  else
    xs = (1 / n) * zoom * (1198.2 - 1 / zoom) * 1.00000226 * k * 1.0015;
  const double fraction = item->Length() != 0 ? item->Position() / item->Length() : 0;
  // 10000 / 16.67 makes 600 units per whole length at zoom 1. An item position a quarter into the
  // data at zoom 4 moves the series 0.25 * 4 * 600 = 600 units left, about one screen width.
  const double tx = (-(fraction * zoom * 1000 * 10 + series.Position()) - series.Position() * zoom) / 16.6666666666 - 0.8;
  SetRowMatrices(*item, series, xs, tx);
}

// Unlike SetSamplesMatrices, the shift is fixed and ignores the item's position, so the vertices
// must already describe the visible window. With a budget of 1000 vertices the usual x scale is
// 100 * 0.011972 / 2 = 0.5986, before the small correction k.
void TWavoriaCore::SetDynamicSamplesMatrices(int index, int graphIndex) {
  TWavoriaItem* item = ItemAt(index);
  if (!item) return;
  const TWavoriaGraphItem& series = *item->GraphItems.GetItem(graphIndex);
  const double width = FPanelWidth, zoom = item->Zoom();
  const double k = width * 7e-7 + 1;
  double xs;
  if (series.DisplayType == wvtAsParent && item->DisplayType == wvtSonogramMono)
    xs = (series.SonogramRowCount
              ? series.SonogramRowCount / double(std::max<uint32_t>(item->MaximumVertexCount(), 1)) * zoom * (1198.2 - 1 / zoom)
              : 1) *
         k;
  else
    // The display's budget of window vertices spans 598.6 units.
    xs = 100000.0 / std::max<uint32_t>(MaximumVertexCount, 1) * 0.011972 / 2 * k;
  SetRowMatrices(*item, series, xs, -0.74);
}

void TWavoriaCore::SetDynamicMarkersMatrices(int index, int graphIndex) {
  TWavoriaItem* item = ItemAt(index);
  if (!item) return;
  const TWavoriaGraphItem& series = *item->GraphItems.GetItem(graphIndex);
  if (item->Zoom() < 1) item->SetZoom(1);
  const double width = FPanelWidth, zoom = item->Zoom();
  const double k = width / 820 * 0.0003 / zoom + 1;
  const double n = std::max<double>(item->MaximumVertexCount(), 1);
  const double xs = (1 / n) * zoom * (1198.2 - 1 / zoom) * 1.00000226 * k * 1.0015;
  const RowPlacement row = PlaceRow(*item, &series, true);
  const double ys = 205000 * row.factor;
  const double ty = row.base - 1.2;
  const double fraction = item->Length() != 0 ? item->Position() / item->Length() : 0;
  const double tx = (-(fraction * zoom * 1000 * 10 + series.Position()) - series.Position() * zoom) / 16.6666666666 - 0.8;
  item->WorldMatrix = MatrixMultiply(MatrixMultiply(Scale(xs, ys), Shift(tx, 1)), Shift(1, ty));
  ApplyMatrices(*item);
}

// The row counts from 1 here, where PlaceRow adds 1 to a group counted from 0: row 1 of 4 gives
// -145 + 72.5 = -72.5, the same height as group 0. The channel matters in stereo alone, the row in
// multi alone.
void TWavoriaCore::SetGridMatrices(int index, int channel, int row) {
  TWavoriaItem* item = ItemAt(index);
  if (!item) return;
  const double xs = (1 + FPanelWidth / 820.0 * 0.0003) * 0.9995;
  const double rows = Rows(*item);
  double ys = 283, base = 0;
  switch (item->DisplayType) {
    case wvtPositive:
    case wvtSonogramMono: ys = 566, base = -572.5; break;
    case wvtMono: ys = 283, base = -289.5; break;
    case wvtStereo: ys = 139, base = channel == 0 ? -144.75 : -434.25; break;
    case wvtMulti: ys = 269 / rows, base = row * (-580 / rows) + 580 / (2 * rows); break;
    case wvtAsParent: break;
  }
  item->WorldMatrix = MatrixMultiply(Scale(xs, ys), Shift(0, base));
  ApplyMatrices(*item);
}

// NaN passes through both bar branches unchanged; SetZoom then turns it into 1.
double TWavoriaCore::LimitZoom(double zoomValue) const {
  switch (FScrollBarType.load()) {
    case wvsbtWindows:
      // The Windows bar's range is an integer of zoom x 1000.
      return !(zoomValue * 1000 < 2147483647.0) && !std::isnan(zoomValue) ? 2147483.0 : zoomValue;
    case wvsbtFlat:
    case wvsbtNone:
      // Far beyond any useful zoom, yet Trunc(zoom x 1000) stays within 64 bits.
      return zoomValue > 1e12 ? 1e12 : zoomValue;
  }
  return 1.0;
}

double TWavoriaCore::EaseCurve(double step, double exponent, double scale, double steps) {
  return 1 - scale * std::pow((steps - step) / steps, exponent);
}

void TWavoriaCore::ZoomToSeriesSelection(TWavoriaGraphItem& series) {
  TWavoriaItem* item = series.Item();
  if (!item) return;
  const double length = item->Length();
  const double selection = series.SelectionEnd - series.SelectionStart;
  if ((series.SelectionStart == 0 && series.SelectionEnd == length) || selection == 0) return;
  const double target = length / selection, fraction = series.SelectionStart / length;
  // A length of 0 is caught here, because the start divided by it is infinite or NaN.
  if (!std::isfinite(target) || !std::isfinite(fraction)) return;
  // The zoom goes first because SetPosition clamps against it, and the bar's range must be set
  // before a place in it. The item's position comes last, since the bar's truncated value would
  // otherwise leave it slightly off the selection's start.
  auto unanimated = [&] {
    std::lock_guard lock(CriticalSection);
    item->SetZoom(LimitZoom(target));
    SetScrollBar();
    SetScrollBarPosition(double(TruncToInt64(GetScrollBarMax() * fraction, 0)));
    OnScrollBarChange();
    item->SetPosition(series.SelectionStart);
  };
  // Integer divisions: 600 gives 40, then 20 steps. A duration below 30 gives 0 and so no
  // animation.
  const int32_t steps = (AnimationDuration / 15) / 2;
  if (!Animate || !HasAnimation(Animations, wvaZoomSelection)) return unanimated();
  const double old = item->Zoom();
  const double selectionFraction = selection / length;
  // v0 and v1 are the window's edges as fractions of the length. With length 100, window 0 to 50
  // and selection 20 to 40, the denominator is 0.5 - 0.2 = 0.3 and the anchor 0.2 + 0.2 * 0.2 /
  // 0.3 = 0.333. That point lies two thirds across both the window and the selection, so it can
  // stay still.
  const double v0 = item->Position() / length;
  const double v1 = (length / item->Zoom() + item->Position()) / length;
  const double denominator = v1 - selectionFraction - v0;
  // The point of the data that keeps its place on the screen.
  const double anchor = fraction + selectionFraction * (fraction - v0) / denominator;
  // Without a fixed point, or without steps, the zoom goes straight to its end state.
  if (denominator == 0 || !std::isfinite(anchor) || steps <= 0) return unanimated();
  const double viewPercent = (length * anchor - item->Position()) / (length / item->Zoom());
  for (int32_t i = 1; i <= steps; ++i) {
    {
      std::lock_guard lock(CriticalSection);
      const double z = old - EaseCurve(i, 2, 1, steps) * (old - target);
      item->SetZoom(LimitZoom(z));
      SetScrollBar();
      if (!(SampleScroll && IsPlaying())) {
        ScrollBarNoUpdate();
        SetScrollBarPosition(double(TruncToInt64(GetScrollBarMax() * anchor - GetScrollBarPageSize() * viewPercent, 0)));
        ScrollBarUpdate();
        item->SetPosition(length * anchor - length / item->Zoom() * viewPercent);
      }
    }
    // The sleep lies outside the lock's scope, so other threads can take the display's lock
    // between two frames.
    Clock.Sleep(10);
  }
}

void TWavoriaGraphItem::Zoom() {
  if (TWavoriaItem* item = Item())
    if (TWavoriaCore* display = item->Display()) display->ZoomToSeriesSelection(*this);
}

}  // namespace vocamo::wavoria
