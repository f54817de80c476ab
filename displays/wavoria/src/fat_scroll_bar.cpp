/*
 * Draws a scroll bar with its own styles and turns mouse input into position changes. Range, page
 * size, position and widget size are reduced by UpdateAreas and UpdateScroller to one rectangle
 * per area, and painting and hit testing both read those rectangles. Presses, moves and releases
 * go through AreaPass, which sets hover and pressed states and lets StartScrolling begin a thumb
 * drag or a repeat timer. Both routes end in SetPosition, which moves the thumb, repaints and then
 * reports the change. Whatever alters size or range must recompute the rectangles before the next
 * paint or mouse event.
 */
#include "vocamo/fat_scroll_bar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <cmath>

#include "vocamo/numbers.h"

namespace vocamo::wavoria {

namespace {

// The product is formed in double, so it cannot overflow an int, and the result is cut toward
// zero: Pct(15, 50) is 7.
int Pct(int value, int percent) { return int(std::trunc(double(value) * percent / 100)); }

Qt::BrushStyle QtStyle(TBrushStyle style) {
  switch (style) {
    case bsSolid: return Qt::SolidPattern;
    case bsClear: return Qt::NoBrush;
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::FDiagPattern;
    case bsBDiagonal: return Qt::BDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
  }
  // A value that matches no case above paints solid.
  return Qt::SolidPattern;
}

// Entry s of each array goes to TAreaState(s), so the colours must be listed in the order of that
// enumeration.
void SetStates(TStyleProperty& style, const QColor (&border)[3], const QColor (&fill)[3]) {
  for (int s = 0; s < 3; ++s) {
    style.Border.SetColor(TAreaState(s), border[s]);
    style.Fill.SetColor(TAreaState(s), fill[s]);
  }
}

}  // namespace

void TStateStyleProperty::SetColor(TAreaState state, const QColor& color) {
  // An equal colour returns early, so assigning the same value again costs no repaint.
  if (colors_[state] == color) return;
  colors_[state] = color;
  Changed();
}

void TStateStyleProperty::SetStyle(TAreaState state, TBrushStyle style) {
  if (styles_[state] == style) return;
  styles_[state] = style;
  Changed();
}

// Pixmaps are not compared, so every call reports a change. A null pixmap hands the state back to
// its colour and brush style.
void TStateStyleProperty::SetPattern(TAreaState state, const QPixmap& pattern) {
  patterns_[state] = pattern;
  Changed();
}

QBrush TStateStyleProperty::Brush(TAreaState state) const {
  // A pattern takes precedence: while one is set, the colour and style of that state have no
  // effect.
  if (!patterns_[state].isNull()) return QBrush(patterns_[state]);
  return QBrush(colors_[state], QtStyle(styles_[state]));
}

TStyleProperty::TStyleProperty() {
  // OnChange is looked up when a change happens, not here, so the owner may assign it later, as
  // the scroll bar's constructor does. The lambda keeps this object's address.
  Border.OnChange = [this] {
    if (OnChange) OnChange();
  };
  Fill.OnChange = Border.OnChange;
}

TFatScrollBar::TFatScrollBar(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  // Without tracking, Qt delivers moves only while a button is held, and the hover states would
  // not follow the mouse.
  setMouseTracking(true);
  const QPalette palette = QApplication::palette();
  const QColor text = palette.color(QPalette::Text), window = palette.color(QPalette::Base),
               face = palette.color(QPalette::Button), shadow = palette.color(QPalette::Dark);
  // The colours are set before OnChange is connected below, so filling in the defaults asks for no
  // repaints.
  SetStates(StyleArrow, {text, window, window}, {text, window, window});
  SetStates(StyleArrowButton, {shadow, shadow, window}, {face, shadow, text});
  SetStates(StyleTrack, {shadow, shadow, window}, {window, shadow, text});
  SetStates(StyleScroller, {shadow, shadow, window}, {face, shadow, text});
  for (TStyleProperty* style : {&StyleArrow, &StyleArrowButton, &StyleScroller, &StyleTrack})
    style->OnChange = [this] { update(); };
  FScrollTimer.setInterval(50);
  connect(&FScrollTimer, &QTimer::timeout, this, [this] { ScrollTimerTimer(); });
  resize(150, FArrowWidth);
  // A hidden widget gets its resize event only when it is shown, so the areas are computed here
  // for use before that.
  UpdateAreas();
}

void TFatScrollBar::SetMax(double value) {
  // A negative value or one below Min is ignored and the old range stays; nothing is clamped.
  if (value == FMax || value < 0 || value < FMin) return;
  FMax = value;
  UpdateScroller();
  update();
}

void TFatScrollBar::SetMin(double value) {
  // A Min above the current Max is ignored, so to move both ends up, set Max first; to move both
  // down, set Min first.
  if (value == FMin || value < 0 || value > FMax) return;
  FMin = value;
  UpdateScroller();
  update();
}

void TFatScrollBar::SetPosition(double value) {
  // The negated comparisons also turn away NaN. Values outside Min ... Max are dropped, not
  // clamped, and an unchanged value raises no event.
  if (value == FPosition || !(value >= FMin) || !(value <= FMax)) return;
  FPosition = value;
  UpdateScroller();
  // The arrows do not move with the position. The thumb and the two track parts together cover the
  // whole track, so the thumb's former place is repainted too.
  RedrawArea(saTrackDown);
  RedrawArea(saScroller);
  RedrawArea(saTrackUp);
  // Called last, so a handler already finds the new position and thumb rectangle.
  if (OnChange) OnChange();
}

void TFatScrollBar::SetLargeChange(double value) {
  // The large step may not fall below the small one, and SetSmallChange keeps the small one
  // strictly below the large. To raise both, raise the large step first.
  if (value != FLargeChange && value >= FSmallChange && value > 0) FLargeChange = value;
}

void TFatScrollBar::SetSmallChange(double value) {
  if (value != FSmallChange && value > 0 && value < FLargeChange) FSmallChange = value;
}

void TFatScrollBar::SetPageSize(double value) {
  FPageSize = value;
  UpdateScroller();
  update();
}

void TFatScrollBar::SetScrollInterval(double value) {
  if (value > 0 && value < 10000) FScrollTimer.setInterval(int(std::trunc(value)));
}

void TFatScrollBar::SetKind(TScrollBarKind value) {
  if (value == FKind) return;
  FKind = value;
  UpdateAreas();
  update();
}

void TFatScrollBar::SetArrowWidth(int value) {
  const int half = (FKind == sbHorizontal ? width() : height()) / 2;
  // At least 2 pixels and at most half the bar, so that the two arrow buttons cannot overlap: on a
  // bar 100 pixels long, 80 becomes 50.
  value = value <= 1 ? 2 : std::min(value, half);
  if (value == FArrowWidth) return;
  FArrowWidth = value;
  UpdateAreas();
  update();
}

void TFatScrollBar::SetArrowStretch(int value) {
  if (value == FArrowStretch) return;
  // A percentage used as the arrow's inset within its button, held to 1 ... 100.
  FArrowStretch = value <= 0 ? 1 : value > 100 ? 100 : value;
  UpdateAreas();
  update();
}

void TFatScrollBar::SetScrollerWidth(int value) {
  const int length = FKind == sbHorizontal ? width() : height();
  value = value <= 1 ? 2 : std::min(value, length - 2 * FArrowWidth - 1);
  if (value == FScrollerWidth) return;
  FScrollerWidth = value;
  UpdateScroller();
  update();
}

void TFatScrollBar::UpdateAreas() {
  // The arrows come first because UpdateScroller measures the track between their rectangles.
  UpdateArrowAreas();
  UpdateScroller();
}

void TFatScrollBar::UpdateArrowAreas() {
  const int w = FArrowWidth, s = FArrowStretch, W = width(), H = height();
  if (FKind == sbHorizontal) {
    FAreaRect[saArrowDown] = {0, 0, w, H};
    // Tip first, then the two base corners. With w = 20, H = 20 and s = 30 the tip is at (6, 10)
    // and the base at (14, 6) and (14, 14), an arrow pointing left; the other button mirrors it.
    FArrowPoly[0] = {QPoint(Pct(w, s), Pct(H, 50)), QPoint(Pct(w, 100 - s), Pct(H, s)),
                     QPoint(Pct(w, 100 - s), Pct(H, 100 - s))};
    FAreaRect[saArrowUp] = {W - w, 0, W, H};
    const int left = W - w;
    FArrowPoly[1] = {QPoint(left + Pct(w, 100 - s), Pct(H, 50)), QPoint(left + Pct(w, s), Pct(H, s)),
                     QPoint(left + Pct(w, s), Pct(H, 100 - s))};
  } else {
    FAreaRect[saArrowDown] = {0, 0, W, w};
    FArrowPoly[0] = {QPoint(Pct(W, 50), Pct(w, s)), QPoint(Pct(W, s), Pct(w, 100 - s)),
                     QPoint(Pct(W, 100 - s), Pct(w, 100 - s))};
    FAreaRect[saArrowUp] = {0, H - w, W, H};
    const int top = H - w;
    FArrowPoly[1] = {QPoint(Pct(W, 50), top + Pct(w, 100 - s)), QPoint(Pct(W, s), top + Pct(w, s)),
                     QPoint(Pct(W, 100 - s), top + Pct(w, s))};
  }
}

// Places the thumb and gives the track parts the gaps on either side. In a horizontal bar 200 wide
// with arrows of 20, the track is 160 long; Max 1000 and page size 250 make a thumb of 40, and
// position 500 puts it halfway along the remaining 120, from 80 to 120.
void TFatScrollBar::UpdateScroller() {
  const TRect& down = FAreaRect[saArrowDown];
  const TRect& up = FAreaRect[saArrowUp];
  const bool horizontal = FKind == sbHorizontal;
  const int trackLength = horizontal ? up.Left - down.Right : up.Top - down.Bottom;
  int length;
  int offset = 0;
  if (FMax == 0) {
    // No range: the thumb fills the track and nothing divides by the maximum.
    length = trackLength;
  } else {
    // One formula for both kinds, from the width (a vertical bar's thumb is thus 25 pixels).
    length = int(TruncToInt64(double(width() - 2 * down.Right) * FPageSize / FMax, 25));
    // Keeps the thumb large enough to grab when the page is tiny against the range.
    if (length < 25) length = 25;
    const double travel = double(trackLength - length);
    // The offset is the position's share of Max, with no page subtracted, so the thumb reaches the
    // far arrow at Max itself.
    offset = int(RoundToInt64((travel * (FPosition / FMax * 100) / 100), 0));
  }
  // DragScroller computes its travel from this length, so it must match the rectangle set below.
  FScrollerWidth = length;
  if (horizontal) {
    const int left = down.Right + offset;
    FAreaRect[saScroller] = {left, 0, left + length, height()};
    FAreaRect[saTrackDown] = {down.Right, 0, left, height()};
    FAreaRect[saTrackUp] = {left + length, 0, up.Left, height()};
  } else {
    const int top = down.Bottom + offset;
    FAreaRect[saScroller] = {0, top, width(), top + length};
    FAreaRect[saTrackDown] = {0, down.Bottom, width(), top};
    FAreaRect[saTrackUp] = {0, top + length, width(), up.Top};
  }
}

const TStyleProperty& TFatScrollBar::StyleOf(TScrollbarArea area) const {
  if (area == saArrowDown || area == saArrowUp) return StyleArrowButton;
  if (area == saScroller) return StyleScroller;
  return StyleTrack;
}

void TFatScrollBar::DrawArea(QPainter& painter, TScrollbarArea area) {
  if (area == saNone) return;
  const TAreaState state = FAreaState[area];
  const TStyleProperty& style = StyleOf(area);
  const QRect r = FAreaRect[area].ToQRect();
  // A track part is empty when the thumb touches that arrow, for example the lower part at
  // position 0.
  if (r.isEmpty()) return;
  painter.fillRect(r, style.Fill.Brush(state));
  // A one-pixel frame painted with the border brush, so patterns show in it too.
  const QBrush border = style.Border.Brush(state);
  painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), border);
  painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), border);
  painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), border);
  painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), border);
  // The arrow is drawn last, over its button, in the button's state but with its own style.
  if (area == saArrowDown || area == saArrowUp) {
    painter.setBrush(StyleArrow.Fill.Brush(state));
    painter.setPen(StyleArrow.Border.Color(state));
    const auto& poly = FArrowPoly[area == saArrowDown ? 0 : 1];
    painter.drawPolygon(poly.data(), 3);
  }
}

void TFatScrollBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (TScrollbarArea area : {saArrowDown, saArrowUp, saTrackDown, saTrackUp, saScroller}) DrawArea(painter, area);
}

void TFatScrollBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateAreas();
}

// Asks the callback for the state of an area under the point and cools the others, repainting just
// those whose state changes. A point outside the bar cools them all. The callbacks may also start
// or stop scrolling, so this is more than a drawing pass.
void TFatScrollBar::AreaPass(QPoint pos, const std::function<TAreaState(TScrollbarArea)>& under) {
  for (TScrollbarArea area : {saArrowDown, saArrowUp, saTrackDown, saTrackUp, saScroller}) {
    if (FAreaRect[area].Contains(pos)) {
      const TAreaState state = under(area);
      if (state != FAreaState[area]) {
        FAreaState[area] = state;
        RedrawArea(area);
      }
    } else if (FAreaState[area] != asCold) {
      FAreaState[area] = asCold;
      RedrawArea(area);
    }
  }
}

void TFatScrollBar::StartScrolling(TScrollbarArea area, QPoint pos) {
  if (area == saScroller) {
    FScrolling = true;
    ScrollPos = pos;
    const TRect& thumb = FAreaRect[saScroller];
    // Where inside the thumb it was grabbed; without this the thumb's edge would jump to the mouse
    // on the first move.
    ScrollOffset = pos - QPoint(thumb.Left, thumb.Top);
  } else {
    FScrollArea = area;
    // The first step comes one interval after the press, and starting a running timer begins its
    // interval anew.
    FScrollTimer.start();
  }
}

void TFatScrollBar::MouseDown(Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos) {
  FMouseState = {pos, buttons};
  AreaPass(pos, [&](TScrollbarArea area) {
    // Other buttons only show the hover state; they neither claim an area nor scroll.
    if (button != Qt::LeftButton) return asHot;
    FDownAt = area;
    StartScrolling(area, pos);
    return asDown;
  });
}

void TFatScrollBar::MouseMove(Qt::MouseButtons buttons, QPoint pos) {
  FMouseState = {pos, buttons};
  const bool left = buttons & Qt::LeftButton;
  // A held thumb follows the mouse even when the mouse is off it. Skipping AreaPass keeps it drawn
  // as pressed.
  if (left && FDownAt == saScroller) {
    DragScroller(pos);
    return;
  }
  AreaPass(pos, [&](TScrollbarArea area) {
    if (!left || area != FDownAt) return asHot;
    // Coming back onto the held arrow or track part resumes the repeat that ScrollTimerTimer
    // stopped when the mouse left it.
    StartScrolling(area, pos);
    return asDown;
  });
}

void TFatScrollBar::MouseUp(Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos) {
  FMouseState = {pos, buttons};
  // Repeating ends wherever the left button is released, also outside the area it was pressed on.
  if (button == Qt::LeftButton) FScrollTimer.stop();
  AreaPass(pos, [&](TScrollbarArea area) {
    if (area == FDownAt) {
      FScrolling = false;
      FScrollTimer.stop();
      FDownAt = saNone;
    }
    return asHot;
  });
}

// The inverse of UpdateScroller's placement. With arrows of 20, a travel of 120 and Max 1000, a
// thumb grabbed 10 pixels in and dragged to x = 90 has moved 60, which is 50 percent and gives
// 500.
void TFatScrollBar::DragScroller(QPoint pos) {
  const bool horizontal = FKind == sbHorizontal;
  const double travel = double((horizontal ? width() : height()) - 2 * FArrowWidth - FScrollerWidth);
  // The thumb fills the track, so there is nowhere to drag it and the division below has no
  // divisor.
  if (travel == 0) return;
  const double moved = horizontal ? pos.x() - FArrowWidth - ScrollOffset.x() : pos.y() - FArrowWidth - ScrollOffset.y();
  const double p = moved / travel * 100;
  double value = p * FMax / 100;
  if (!std::isfinite(value)) return;
  if (value < 0) value = 0;
  SetPosition(value);
}

void TFatScrollBar::ScrollTimerTimer() {
  // All three must hold: an area is scrolling, it is the one pressed, and the mouse is still over
  // it. Paging along the track therefore ends when the thumb arrives under the mouse.
  if (FScrollArea != saNone && FScrollArea == FDownAt && FAreaRect[FScrollArea].Contains(FMouseState.pos)) {
    const bool up = FScrollArea == saArrowUp || FScrollArea == saTrackUp;
    const bool arrow = FScrollArea == saArrowUp || FScrollArea == saArrowDown;
    const double change = arrow ? FSmallChange : FLargeChange;
    // Steps land on whole numbers: from 10.6 a small change of 1 leads up to 11 or down to 9.
    double value = double(TruncToInt64(up ? FPosition + change : FPosition - change, 0));
    if (!up && value < FMin) value = double(TruncToInt64(FMin, 0));
    // The arrow compares with Max itself, the track with its whole part.
    if (up && value > (arrow ? FMax : double(TruncToInt64(FMax, 0)))) value = double(TruncToInt64(FMax, 0));
    SetPosition(value);
  } else {
    FScrollTimer.stop();
    // The areas may have moved under a resting mouse, so the last move is replayed to refresh the
    // hover states.
    MouseMove(FMouseState.buttons, FMouseState.pos);
  }
}

void TFatScrollBar::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  MouseDown(event->button(), event->buttons(), event->position().toPoint());
}

void TFatScrollBar::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  MouseMove(event->buttons(), event->position().toPoint());
}

void TFatScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // On a release, buttons() no longer contains the released button, so it is passed separately.
  MouseUp(event->button(), event->buttons(), event->position().toPoint());
}

void TFatScrollBar::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (OnMouseIn) OnMouseIn();
}

void TFatScrollBar::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // A point outside every area with no buttons cools the whole bar, and a timer still running
  // stops itself at its next tick.
  MouseMove(Qt::NoButton, QPoint(-1, -1));
  if (OnMouseOut) OnMouseOut();
}

}  // namespace vocamo::wavoria
