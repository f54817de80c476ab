// The fat scroll bar on the offscreen platform: setters, geometry, repeat steps driven by
// explicit timer ticks, the thumb drag and the mouse states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "vocamo/fat_scroll_bar.h"

namespace vocamo::wavoria {
namespace {

// Creates the one QApplication that the widget tests of the program need, then checks the fat
// scroll bar by sending it mouse events and calling its timer method by hand, so no test waits for
// real time. A press sets the held area and may start the timer, ticks or moves change the
// position, and a release ends the action, so each press needs its release before the next step.
// The expected places come from the default bar of 150 by 18: arrows of 18, a thumb of 25 and 89
// pixels of travel between them.
class Application : public ::testing::Environment {
 public:
  void SetUp() override {
    // The platform is chosen while the application object is built, so the variable has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps a reference to the count and uses the argument array for its whole life, so
  // both are members and not locals. They are declared before app_ and so outlive it.
  int argc_ = 1;
  char name_[20] = "wavoria_shell_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// Registered while static objects are set up, which is before the tests run. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Application);

// The button is the one that caused the event, while buttons are those held afterwards: a press
// has the left button in both, a release has none held, and a move has no causing button. The
// event is delivered at once, so the bar's state can be read on the next line.
void Send(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &event);
}
void Press(QWidget& w, QPoint pos) { Send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
void Release(QWidget& w, QPoint pos) { Send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton); }
void Move(QWidget& w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
  Send(w, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

TEST(FatScrollBar, SetterValidation) {
  TFatScrollBar bar;
  int changes = 0;
  bar.OnChange = [&] { ++changes; };
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.LargeChange(), 5);
  EXPECT_EQ(bar.SmallChange(), 1);
  EXPECT_EQ(bar.PageSize(), 10);
  EXPECT_EQ(bar.ScrollInterval(), 50);
  EXPECT_EQ(bar.width(), 150);
  EXPECT_EQ(bar.height(), 18);
  EXPECT_EQ(bar.focusPolicy(), Qt::NoFocus);

  // NaN compares false with everything, so a test for being outside the range would not by itself
  // keep it out.
  for (double refused : {-1.0, 101.0, 0.0, std::nan("")}) bar.SetPosition(refused);
  EXPECT_EQ(changes, 0) << "outside the range, or unchanged";
  bar.SetPosition(40.5);
  EXPECT_EQ(bar.Position(), 40.5);
  EXPECT_EQ(changes, 1);
  bar.SetPosition(40.5);
  EXPECT_EQ(changes, 1);

  // Min may be raised above the current position of 40.5, and this does not raise OnChange.
  bar.SetMin(60);
  EXPECT_EQ(bar.Min(), 60);
  bar.SetMax(50);
  EXPECT_EQ(bar.Max(), 100) << "below Min";
  bar.SetMin(0);
  bar.SetMin(-1);
  EXPECT_EQ(bar.Min(), 0);
  bar.SetMax(-5);
  EXPECT_EQ(bar.Max(), 100);

  // The two setters differ at equality: a small change must stay below the large one, but a large
  // change may come down to the small one. Below that it is refused.
  bar.SetSmallChange(5);
  EXPECT_EQ(bar.SmallChange(), 1) << "equal to LargeChange";
  bar.SetLargeChange(1);
  EXPECT_EQ(bar.LargeChange(), 1) << "equal to SmallChange is accepted";
  bar.SetLargeChange(0);
  EXPECT_EQ(bar.LargeChange(), 1);

  // Arrow sizes are limited to the nearest allowed value, where the setters above leave the old
  // value in place.
  bar.SetArrowStretch(0);
  EXPECT_EQ(bar.ArrowStretch(), 1);
  bar.SetArrowStretch(150);
  EXPECT_EQ(bar.ArrowStretch(), 100);
  bar.SetArrowWidth(1);
  EXPECT_EQ(bar.ArrowWidth(), 2);
  bar.SetArrowWidth(200);
  EXPECT_EQ(bar.ArrowWidth(), 75);

  // Intervals of 0 and 10000 are refused, and a fraction is cut off, not rounded: 37.9 gives 37.
  bar.SetScrollInterval(0);
  bar.SetScrollInterval(10000);
  EXPECT_EQ(bar.ScrollInterval(), 50);
  bar.SetScrollInterval(37.9);
  EXPECT_EQ(bar.ScrollInterval(), 37);
  EXPECT_EQ(changes, 1) << "only Position changes raise OnChange";
}

TEST(FatScrollBar, Geometry) {
  TFatScrollBar bar;
  // (150 - 36) x 10 / 100 = 11.4 is shown as 25.
  EXPECT_EQ(bar.ScrollerWidth(), 25);
  // Right and bottom edges are exclusive, so 18 to 43 is the thumb's 25 pixels. At position 0 the
  // track before the thumb is empty.
  EXPECT_EQ(bar.AreaRect(saArrowDown), (TRect{0, 0, 18, 18}));
  EXPECT_EQ(bar.AreaRect(saArrowUp), (TRect{132, 0, 150, 18}));
  EXPECT_EQ(bar.AreaRect(saScroller), (TRect{18, 0, 43, 18}));
  EXPECT_EQ(bar.AreaRect(saTrackDown), (TRect{18, 0, 18, 18}));
  EXPECT_EQ(bar.AreaRect(saTrackUp), (TRect{43, 0, 132, 18}));
  using P = std::array<QPoint, 3>;
  EXPECT_EQ(bar.ArrowPoly(0), (P{QPoint(6, 9), QPoint(11, 6), QPoint(11, 11)}));
  EXPECT_EQ(bar.ArrowPoly(1), (P{QPoint(143, 9), QPoint(138, 6), QPoint(138, 11)}));

  // Travel 89: position 50 gives 44.5, rounded to even 44; position 10 gives 8.9 -> 9.
  bar.SetPosition(50);
  EXPECT_EQ(bar.AreaRect(saScroller).Left, 18 + 44);
  EXPECT_EQ(bar.AreaRect(saTrackDown), (TRect{18, 0, 62, 18}));
  EXPECT_EQ(bar.AreaRect(saTrackUp), (TRect{87, 0, 132, 18}));
  bar.SetPosition(10);
  EXPECT_EQ(bar.AreaRect(saScroller).Left, 18 + 9);

  bar.SetMax(1000);
  bar.SetPageSize(1000);
  EXPECT_EQ(bar.AreaRect(saScroller), (TRect{18, 0, 132, 18})) << "a full page fills the track";

  TFatScrollBar vertical;
  vertical.resize(18, 150);
  vertical.SetKind(sbVertical);
  vertical.SetPageSize(100);
  // With the width, (18 - 36) x 100 / 100 is negative and the thumb gets its smallest length of
  // 25. With the height, a page of 100 out of 100 would fill the track.
  EXPECT_EQ(vertical.ScrollerWidth(), 25) << "the length formula uses the width";
  EXPECT_EQ(vertical.AreaRect(saArrowUp), (TRect{0, 132, 18, 150}));
  EXPECT_EQ(vertical.AreaRect(saScroller), (TRect{0, 18, 18, 43}));
  EXPECT_EQ(vertical.AreaRect(saTrackUp), (TRect{0, 43, 18, 132}));
  EXPECT_EQ(vertical.ArrowPoly(0), (P{QPoint(9, 6), QPoint(6, 11), QPoint(11, 11)}));
  EXPECT_EQ(vertical.ArrowPoly(1), (P{QPoint(9, 143), QPoint(6, 138), QPoint(11, 138)}));

  TFatScrollBar empty;
  // Max may equal Min. The range is then 0, and neither painting nor dragging may divide by it.
  empty.SetMax(0);
  EXPECT_EQ(empty.Max(), 0);
  EXPECT_EQ(empty.AreaRect(saScroller), (TRect{18, 0, 132, 18})) << "no range: the thumb fills the track";
  const QImage picture = empty.grab().toImage();
  EXPECT_EQ(picture.size(), QSize(150, 18));
  Press(empty, QPoint(50, 9));
  Move(empty, QPoint(90, 9), Qt::LeftButton);
  EXPECT_EQ(empty.Position(), 0);
}

TEST(FatScrollBar, PaintsEachPartInItsStateColours) {
  TFatScrollBar bar;
  // The frames are black in the three states, so the fill colours below cannot be confused with
  // them.
  for (TStyleProperty* style : {&bar.StyleArrowButton, &bar.StyleTrack, &bar.StyleScroller, &bar.StyleArrow})
    for (int s = 0; s < 3; ++s) style->Border.SetColor(TAreaState(s), Qt::black);
  bar.StyleTrack.Fill.SetColor(asCold, QColor(0, 0, 200));
  bar.StyleScroller.Fill.SetColor(asCold, QColor(0, 200, 0));
  bar.StyleScroller.Fill.SetColor(asHot, QColor(200, 0, 0));
  bar.StyleArrowButton.Fill.SetColor(asCold, QColor(50, 50, 50));
  bar.StyleArrow.Fill.SetColor(asCold, QColor(250, 250, 0));
  QImage image = bar.grab().toImage();
  // The points follow from the geometry: 100 lies in the track from 43 to 132, 30 in the thumb
  // from 18 to 43, and 2 in the arrow button left of its triangle, which starts at 6.
  EXPECT_EQ(image.pixelColor(100, 9), QColor(0, 0, 200));
  EXPECT_EQ(image.pixelColor(30, 9), QColor(0, 200, 0));
  EXPECT_EQ(image.pixelColor(30, 0), QColor(Qt::black)) << "the frame";
  EXPECT_EQ(image.pixelColor(2, 9), QColor(50, 50, 50));
  EXPECT_EQ(image.pixelColor(9, 9), QColor(250, 250, 0)) << "inside the triangle";
  Move(bar, QPoint(30, 9));
  EXPECT_EQ(bar.AreaState(saScroller), asHot);
  image = bar.grab().toImage();
  EXPECT_EQ(image.pixelColor(30, 9), QColor(200, 0, 0));
  bar.StyleTrack.Fill.SetStyle(asCold, bsClear);
  bar.StyleTrack.Fill.SetPattern(asCold, QPixmap());
  image = bar.grab().toImage();
  EXPECT_NE(image.pixelColor(100, 9), QColor(0, 0, 200)) << "a clear brush fills nothing";
}

TEST(FatScrollBar, RepeatSteps) {
  TFatScrollBar bar;
  int changes = 0;
  bar.OnChange = [&] { ++changes; };
  const QPoint up(140, 9), down(5, 9);
  Press(bar, up);
  EXPECT_EQ(bar.DownAt(), saArrowUp);
  EXPECT_EQ(bar.AreaState(saArrowUp), asDown);
  // The press starts the timer but does not move the thumb; the first step comes with the first
  // tick.
  EXPECT_TRUE(bar.ScrollTimerActive());
  Release(bar, up);
  EXPECT_FALSE(bar.ScrollTimerActive());
  EXPECT_EQ(bar.DownAt(), saNone);
  EXPECT_EQ(bar.Position(), 0) << "a click shorter than the interval moves nothing";

  Press(bar, up);
  bar.ScrollTimerTimer();
  bar.ScrollTimerTimer();
  EXPECT_EQ(bar.Position(), 2);
  Release(bar, up);

  // From 2.7 one step down gives 1, not 1.7.
  bar.SetPosition(2.7);
  Press(bar, down);
  bar.ScrollTimerTimer();
  EXPECT_EQ(bar.Position(), 1) << "steps land on whole numbers";
  bar.ScrollTimerTimer();
  bar.ScrollTimerTimer();
  EXPECT_EQ(bar.Position(), 0) << "and stop at Min";
  Release(bar, down);

  // Leaving a held arrow stops the repeat; coming back resumes it.
  Press(bar, up);
  Move(bar, QPoint(100, 9), Qt::LeftButton);
  EXPECT_EQ(bar.AreaState(saArrowUp), asCold);
  // The timer is still running after the pointer has left; this tick notices it, stops the timer
  // and makes no step.
  bar.ScrollTimerTimer();
  EXPECT_FALSE(bar.ScrollTimerActive());
  EXPECT_EQ(bar.Position(), 0);
  Move(bar, up, Qt::LeftButton);
  EXPECT_TRUE(bar.ScrollTimerActive());
  EXPECT_EQ(bar.AreaState(saArrowUp), asDown);
  bar.ScrollTimerTimer();
  EXPECT_EQ(bar.Position(), 1);
  Release(bar, up);

  // Holding on the track stops once the thumb reaches the pointer.
  bar.SetPosition(0);
  const QPoint track(100, 9);
  Press(bar, track);
  EXPECT_EQ(bar.DownAt(), saTrackUp);
  // The limit of 100 ticks ends the loop even if the timer should fail to stop.
  for (int i = 0; i < 100 && bar.ScrollTimerActive(); ++i) bar.ScrollTimerTimer();
  EXPECT_FALSE(bar.ScrollTimerActive());
  EXPECT_TRUE(bar.AreaRect(saScroller).Contains(track)) << bar.Position();
  EXPECT_EQ(bar.AreaState(saScroller), asHot);
  const double reached = bar.Position();
  bar.ScrollTimerTimer();
  EXPECT_EQ(bar.Position(), reached);
  Release(bar, track);
  EXPECT_GT(changes, 5);
}

TEST(FatScrollBar, ThumbDrag) {
  TFatScrollBar bar;
  Press(bar, QPoint(30, 9));  // 12 pixels into the thumb
  EXPECT_EQ(bar.DownAt(), saScroller);
  EXPECT_TRUE(bar.Scrolling());
  EXPECT_FALSE(bar.ScrollTimerActive());
  Move(bar, QPoint(74, 9), Qt::LeftButton);
  // The offset of 12 inside the thumb is kept during the drag: 74 - 18 - 12 = 44 pixels of the 89,
  // which is position 49.44.
  EXPECT_DOUBLE_EQ(bar.Position(), (74.0 - 18 - 12) / 89 * 100 * 100 / 100);
  const double inRange = bar.Position();
  // The two ends behave differently: a position past Max is refused and the last one stays, while
  // one before the start becomes 0.
  Move(bar, QPoint(200, 9), Qt::LeftButton);
  EXPECT_EQ(bar.Position(), inRange) << "past the end is ignored";
  Move(bar, QPoint(-50, 9), Qt::LeftButton);
  EXPECT_EQ(bar.Position(), 0) << "before the start is 0";
  Release(bar, QPoint(-50, 9));

  bar.SetPageSize(100);  // the thumb fills the track: no travel
  bar.SetPosition(0);
  Press(bar, QPoint(60, 9));
  EXPECT_EQ(bar.DownAt(), saScroller);
  Move(bar, QPoint(100, 9), Qt::LeftButton);
  EXPECT_EQ(bar.Position(), 0);
  Release(bar, QPoint(100, 9));
}

TEST(FatScrollBar, MouseStates) {
  TFatScrollBar bar;
  int in = 0, out = 0, changes = 0;
  bar.OnMouseIn = [&] { ++in; };
  bar.OnMouseOut = [&] { ++out; };
  bar.OnChange = [&] { ++changes; };
  QEnterEvent enter(QPointF(30, 9), QPointF(30, 9), QPointF(30, 9));
  QApplication::sendEvent(&bar, &enter);
  EXPECT_EQ(in, 1);
  // Entering the bar does not mark an area; that takes a move, which tells where the pointer is.
  EXPECT_EQ(bar.AreaState(saScroller), asCold);
  Move(bar, QPoint(30, 9));
  EXPECT_EQ(bar.AreaState(saScroller), asHot);
  Press(bar, QPoint(30, 9));
  EXPECT_EQ(bar.AreaState(saScroller), asDown);
  Release(bar, QPoint(30, 9));
  EXPECT_EQ(bar.AreaState(saScroller), asHot);
  EXPECT_EQ(bar.DownAt(), saNone);
  EXPECT_FALSE(bar.Scrolling());
  Move(bar, QPoint(140, 9));
  EXPECT_EQ(bar.AreaState(saScroller), asCold);
  EXPECT_EQ(bar.AreaState(saArrowUp), asHot);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&bar, &leave);
  for (TScrollbarArea area : {saArrowDown, saArrowUp, saTrackDown, saTrackUp, saScroller})
    EXPECT_EQ(bar.AreaState(area), asCold);
  EXPECT_EQ(out, 1);
  // Hovering and a click on the thumb without a drag leave the position alone.
  EXPECT_EQ(changes, 0);

  // A right press makes the area hot, not down, and starts nothing.
  Send(bar, QEvent::MouseButtonPress, QPoint(140, 9), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(bar.AreaState(saArrowUp), asHot);
  EXPECT_EQ(bar.DownAt(), saNone);
  EXPECT_FALSE(bar.ScrollTimerActive());
}

}  // namespace
}  // namespace vocamo::wavoria
