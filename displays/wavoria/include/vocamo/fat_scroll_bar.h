// An owner-drawn scroll bar with a floating-point range: the flat bar of the waveform display.
// Arrows are triangles; each part has a colour, brush style and pattern per mouse state; holding
// an arrow or the track repeats its step on a timer, and the thumb can be dragged.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

namespace vocamo::wavoria {

enum TScrollbarArea { saArrowDown, saArrowUp, saTrackDown, saTrackUp, saScroller, saNone };
enum TAreaState { asCold, asHot, asDown };
enum TScrollBarKind { sbHorizontal, sbVertical };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// A rectangle with exclusive right and bottom edges.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(QPoint p) const { return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom; }
  QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
  bool operator==(const TRect&) const = default;
};

// Colour, brush style and pattern for the cold, hot and down states.
class TStateStyleProperty {
 public:
  QColor Color(TAreaState state) const { return colors_[state]; }
  TBrushStyle Style(TAreaState state) const { return styles_[state]; }
  const QPixmap& Pattern(TAreaState state) const { return patterns_[state]; }
  // Colour and style setters notify only on a change; a pattern always notifies.
  void SetColor(TAreaState state, const QColor& color);
  void SetStyle(TAreaState state, TBrushStyle style);
  void SetPattern(TAreaState state, const QPixmap& pattern);
  // The brush of a state: the pattern when there is one, else the colour in the brush style.
  QBrush Brush(TAreaState state) const;

  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::array<QColor, 3> colors_{QColor(Qt::black), QColor(Qt::black), QColor(Qt::black)};
  std::array<TBrushStyle, 3> styles_{bsSolid, bsSolid, bsSolid};
  std::array<QPixmap, 3> patterns_;
};

// Border and fill of one part; a change of either raises OnChange.
class TStyleProperty {
 public:
  TStyleProperty();
  TStyleProperty(const TStyleProperty&) = delete;
  TStyleProperty& operator=(const TStyleProperty&) = delete;
  TStateStyleProperty Border, Fill;
  std::function<void()> OnChange;
};

class TFatScrollBar : public QWidget {
  Q_OBJECT
 public:
  explicit TFatScrollBar(QWidget* parent = nullptr);

  double Max() const { return FMax; }
  double Min() const { return FMin; }
  double Position() const { return FPosition; }
  double LargeChange() const { return FLargeChange; }
  double SmallChange() const { return FSmallChange; }
  double PageSize() const { return FPageSize; }
  double ScrollInterval() const { return FScrollTimer.interval(); }
  TScrollBarKind Kind() const { return FKind; }
  int ArrowWidth() const { return FArrowWidth; }
  int ArrowStretch() const { return FArrowStretch; }
  int ScrollerWidth() const { return FScrollerWidth; }
  void SetMax(double value);
  void SetMin(double value);
  // Values outside Min ... Max are ignored, not clamped.
  void SetPosition(double value);
  void SetLargeChange(double value);
  void SetSmallChange(double value);
  void SetPageSize(double value);
  void SetScrollInterval(double value);
  void SetKind(TScrollBarKind value);
  void SetArrowWidth(int value);
  void SetArrowStretch(int value);
  void SetScrollerWidth(int value);

  TStyleProperty StyleArrow, StyleArrowButton, StyleScroller, StyleTrack;

  const TRect& AreaRect(TScrollbarArea area) const { return FAreaRect[area]; }
  TAreaState AreaState(TScrollbarArea area) const { return FAreaState[area]; }
  // The left (top) and right (bottom) arrow triangles.
  const std::array<QPoint, 3>& ArrowPoly(int arrow) const { return FArrowPoly[size_t(arrow)]; }
  TScrollbarArea DownAt() const { return FDownAt; }
  bool Scrolling() const { return FScrolling; }
  bool ScrollTimerActive() const { return FScrollTimer.isActive(); }
  // One repeat step, as the timer takes it.
  void ScrollTimerTimer();

  std::function<void()> OnChange, OnMouseIn, OnMouseOut;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct MouseState {
    QPoint pos;
    Qt::MouseButtons buttons;
  };
  void UpdateAreas();
  void UpdateArrowAreas();
  void UpdateScroller();
  void DrawArea(QPainter& painter, TScrollbarArea area);
  void RedrawArea(TScrollbarArea area) { update(FAreaRect[area].ToQRect()); }
  void MouseDown(Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos);
  void MouseMove(Qt::MouseButtons buttons, QPoint pos);
  void MouseUp(Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos);
  // Sets each area's state from the point: `under` for the one it lies in, cold for the rest.
  void AreaPass(QPoint pos, const std::function<TAreaState(TScrollbarArea)>& under);
  void StartScrolling(TScrollbarArea area, QPoint pos);
  void DragScroller(QPoint pos);
  const TStyleProperty& StyleOf(TScrollbarArea area) const;

  int FArrowWidth = 18, FScrollerWidth = 25, FArrowStretch = 35;
  double FMax = 100, FMin = 0, FLargeChange = 5, FSmallChange = 1, FPosition = 0;
  TScrollBarKind FKind = sbHorizontal;
  std::array<std::array<QPoint, 3>, 2> FArrowPoly{};
  std::array<TRect, 6> FAreaRect{};
  std::array<TAreaState, 6> FAreaState{asCold, asCold, asCold, asCold, asCold, asCold};
  TScrollbarArea FDownAt = saNone;
  bool FScrolling = false;
  QPoint ScrollPos, ScrollOffset;
  QTimer FScrollTimer;
  TScrollbarArea FScrollArea = saNone;
  MouseState FMouseState;
  double FPageSize = 10;
};

}  // namespace vocamo::wavoria
