// The control bar on the offscreen platform with a pinned font: its labels, their places and
// what their clicks do (the application object is made by the fat scroll bar's tests in the same
// program), and the hover focus rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "vocamo/wavoria.h"
#include "vocamo/wavoria_control_bar.h"
#include "vocamo/wavoria_focus.h"

namespace vocamo::wavoria {
namespace {


// Drives the control bar against a fake display that records what it is asked to do. A click on a
// label goes through the bar to the host interface, the fake adds a word to its log, and the test
// compares the log; the fake's scroll, active, status and throwStatus fields steer what the bar is
// told. The labels are made by DisplayControls, so tests set fonts and options first and touch
// labels afterwards. The last two tests leave the fake behind and use real widgets for the hover
// focus rule and a whole component for the picture's events.
class FakeDisplay : public TWavoriaControlsHost {
 public:
  FakeDisplay() { item = core.Items.Add(); }
  bool SampleScroll() override { return scroll; }
  void SetSampleScroll(bool value) override { scroll = value; }
  void SelectAll() override { log.push_back("select all"); }
  void SelectFromBeginning() override { log.push_back("from beginning"); }
  void SelectToEnd() override { log.push_back("to end"); }
  void Zoom() override { log.push_back("zoom"); }
  void ShowAll() override { log.push_back("show all"); }
  // Returning null stands for a display with no active item, which the bar has to accept.
  TWavoriaItem* ActiveItem() override { return active ? item : nullptr; }
  // The item is ignored and the status comes from the field. The exception lets a test check that
  // the bar copes with a host that fails.
  TWavoriaPlayStatus PlayStatus(TWavoriaItem*) override {
    if (throwStatus) throw std::runtime_error("status");
    return status;
  }
  // The position is cut to a whole number so that the log text stays simple.
  void Play(TWavoriaItem*, double position) override { log.push_back("play " + std::to_string(int(position))); }
  void Pause(TWavoriaItem*) override { log.push_back("pause"); }
  void CustomControlClick(int index) override { log.push_back("custom " + std::to_string(index)); }

  TWavoriaCore core;
  TWavoriaItem* item;
  bool scroll = false, active = true, throwStatus = false;
  TWavoriaPlayStatus status = wvpsStoped;
  std::vector<std::string> log;
};

void Click(QWidget* w) {
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

class ControlBarTest : public ::testing::Test {
 protected:
  ControlBarTest() {
    parent_.resize(1200, 100);
    parent_.show();
    // The parent widget owns the bar and deletes it, so the fixture does not.
    bar_ = new TWavoriaPanelControls(display_, &parent_);
    bar_->ControlsFont = QFont("DejaVu Sans");
    bar_->ControlsFont.setPointSize(8);
    // The height starts at 0 because DisplayControls works it out from the font.
    bar_->resize(1200, 0);
  }
  QWidget parent_;
  FakeDisplay display_;
  TWavoriaPanelControls* bar_;
};

TEST_F(ControlBarTest, TheFirstDisplayBuildsTheLabelsInOrder) {
  display_.scroll = true;
  bar_->DisplayControls();
  EXPECT_FALSE(bar_->isHidden());
  EXPECT_EQ(bar_->height(), QFontMetrics(bar_->ControlsFont).height() + 8);
  EXPECT_EQ(bar_->LabelScrollCheck->text(), QString::fromUtf8("\u2714"));
  EXPECT_EQ(bar_->LabelScrollCheck->pos(), QPoint(16, 4));
  // The check mark and its label form a pair with a gap of 4, while the gap between the other
  // labels is 18.
  EXPECT_EQ(bar_->LabelScroll->x(), 16 + bar_->LabelScrollCheck->width() + 4);
  const TWavoriaControlLabel* order[] = {bar_->LabelScroll, bar_->LabelSelectAll, bar_->LabelSelectFromStart,
                                         bar_->LabelSelectToEnd, bar_->LabelZoom, bar_->LabelShowAll,
                                         bar_->LabelPlayPause};
  for (size_t i = 1; i < std::size(order); ++i) {
    EXPECT_EQ(order[i]->x(), order[i - 1]->x() + order[i - 1]->width() + 18) << i;
  }
  EXPECT_EQ(bar_->LabelSelectAll->text(), "Select all");
  EXPECT_EQ(bar_->LabelZoom->toolTip(), "Zoom to selection.");
  EXPECT_EQ(bar_->LabelShowAll->toolTip(), "Zoom out and show all samples.");
  EXPECT_EQ(bar_->LabelPlayPause->text(), QString::fromUtf8("\u25B6"));
  EXPECT_EQ(bar_->LabelPlayPause->y(), 3);
  EXPECT_EQ(bar_->LabelPlayPause->font().family(), "Symbola");
  // The arrow labels are centred by the pixel size of the font really found, using whole-number
  // division. With a size of 21 and a bar 22 high, (22 - 2) / 2 = 10 and int(27.825) / 2 = 13, so
  // y is -3: the label box may start above the bar.
  const int h = QFontInfo(bar_->LabelSelectFromStart->font()).pixelSize();
  EXPECT_EQ(bar_->LabelSelectFromStart->y(), (bar_->height() - 2) / 2 - int(h * 1.325) / 2);
  EXPECT_EQ(bar_->LabelSelectFromStart->font().pointSize(), 16);
  // The times from the right edge leftwards.
  EXPECT_EQ(bar_->LabelTotal->x() + bar_->LabelTotal->width() + 18, 1200);
  EXPECT_EQ(bar_->LabelEnd->x() + bar_->LabelEnd->width() + 18, bar_->LabelTotal->x());
  EXPECT_EQ(bar_->LabelPosition->text(), "Position: 00:00:00.00");
  // At this width the times, placed from the right, must not reach back to the row placed from the
  // left.
  EXPECT_GT(bar_->LabelPosition->x(), bar_->LabelPlayPause->x());

  TWavoriaControlLabel* zoom = bar_->LabelZoom;
  bar_->DisplayControls();
  EXPECT_EQ(bar_->LabelZoom, zoom);  // built once
  // A resize alone moves the times to the new right edge; DisplayControls is not called again.
  bar_->resize(1300, bar_->height());
  EXPECT_EQ(bar_->LabelTotal->x() + bar_->LabelTotal->width() + 18, 1300);
}

TEST_F(ControlBarTest, ClicksActOnTheDisplay) {
  bar_->DisplayControls();
  for (QWidget* w : {static_cast<QWidget*>(bar_->LabelSelectAll), static_cast<QWidget*>(bar_->LabelSelectFromStart),
                     static_cast<QWidget*>(bar_->LabelSelectToEnd), static_cast<QWidget*>(bar_->LabelZoom),
                     static_cast<QWidget*>(bar_->LabelShowAll)})
    Click(w);
  EXPECT_EQ(display_.log, (std::vector<std::string>{"select all", "from beginning", "to end", "zoom", "show all"}));
  // The text and its check mark both switch the scrolling, so one click on each brings it back to
  // off.
  Click(bar_->LabelScroll);
  EXPECT_TRUE(display_.scroll);
  EXPECT_EQ(bar_->LabelScrollCheck->text(), QString::fromUtf8("\u2714"));
  Click(bar_->LabelScrollCheck);
  EXPECT_FALSE(display_.scroll);
  // The unchecked mark is three spaces, not an empty text.
  EXPECT_EQ(bar_->LabelScrollCheck->text(), "   ");
}

TEST_F(ControlBarTest, ThePlaySymbolFollowsThePlayStatus) {
  bar_->DisplayControls();
  // The play symbol follows the last text label, so its place is worked out from that label's
  // measured width.
  const int left = bar_->LabelShowAll->x() + bar_->LabelShowAll->width() + 18;
  display_.item->SelectionStart = 1234;
  struct Case {
    TWavoriaPlayStatus status;
    const char* action;
    const char* symbol;
    QPoint pos;
  };
  const QString play = QString::fromUtf8("\u25B6"), pause = QString::fromUtf8("\u23F8");
  // The click first acts on the current status, then the symbol is chosen from the status again.
  // The fake does not change its status by itself, so after a stopped click the play symbol is
  // still shown. A paused display gets a pause call, not a play call. The pause symbol sits one
  // pixel further left and higher.
  for (const Case& c : {Case{wvpsStoped, "play 1234", "\u25B6", {left, 3}}, Case{wvpsPlaying, "pause", "\u23F8", {left - 1, 2}},
                        Case{wvpsPaused, "pause", "\u25B6", {left, 3}}}) {
    // The whole log is compared, so entries of the case before have to go.
    display_.log.clear();
    display_.status = c.status;
    Click(bar_->LabelPlayPause);
    EXPECT_EQ(display_.log, std::vector<std::string>{c.action});
    EXPECT_EQ(bar_->LabelPlayPause->text(), QString::fromUtf8(c.symbol));
    EXPECT_EQ(bar_->LabelPlayPause->pos(), c.pos);
  }
  // The pause symbol is put up first, so that the recording case can show that it is kept and not
  // replaced.
  display_.status = wvpsPlaying;
  bar_->SetPlayPauseLabel();
  display_.status = wvpsRecording;
  display_.log.clear();
  Click(bar_->LabelPlayPause);
  EXPECT_TRUE(display_.log.empty());
  EXPECT_EQ(bar_->LabelPlayPause->text(), pause);  // recording keeps what was shown
  // An exception from the host's status must stop inside SetPlayPauseLabel.
  display_.throwStatus = true;
  EXPECT_NO_THROW(bar_->SetPlayPauseLabel());
  display_.throwStatus = false;
  display_.active = false;
  // A stopped status would bring back the play symbol if the missing item were not noticed first.
  display_.status = wvpsStoped;
  bar_->SetPlayPauseLabel();
  EXPECT_EQ(bar_->LabelPlayPause->text(), pause);  // no active item: nothing
}

TEST_F(ControlBarTest, CustomLabelsAndNoTimes) {
  bar_->ControlsCustom = {"One", "Two", "Three"};
  // There is one hint fewer than labels, so the third label must get an empty tooltip and not read
  // past the list.
  bar_->ControlsCustomHints = {"first", "second"};
  bar_->ShowControlsPositions = false;
  bar_->DisplayControls();
  ASSERT_EQ(bar_->LabelsCustom.size(), 3u);
  EXPECT_EQ(bar_->LabelsCustom[0]->x(), bar_->LabelPlayPause->x() + bar_->LabelPlayPause->width() + 18);
  EXPECT_EQ(bar_->LabelsCustom[1]->toolTip(), "second");
  EXPECT_TRUE(bar_->LabelsCustom[2]->toolTip().isEmpty());
  Click(bar_->LabelsCustom[1]);
  EXPECT_EQ(display_.log, std::vector<std::string>{"custom 1"});
  // With the times switched off their labels stay null, and the text setters have to accept that.
  EXPECT_EQ(bar_->LabelPosition, nullptr);
  EXPECT_NO_THROW(bar_->SetPositionText("Position: 00:00:01.00"));
  EXPECT_NO_THROW(bar_->SetSelectionTexts("a", "b", "c", "d"));
}

TEST_F(ControlBarTest, HoverTurnsALabelHot) {
  bar_->DisplayControls();
  // Enter and leave events are sent straight to the label, so the test does not depend on where
  // the real pointer is.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(bar_->LabelZoom, &enter);
  EXPECT_EQ(bar_->LabelZoom->palette().color(QPalette::WindowText), QColor(255, 255, 0));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(bar_->LabelZoom, &leave);
  EXPECT_EQ(bar_->LabelZoom->palette().color(QPalette::WindowText), QColor(0, 255, 0));
  // Hovering the scroll text also lights its check mark, as the two act as one control.
  QApplication::sendEvent(bar_->LabelScroll, &enter);
  EXPECT_EQ(bar_->LabelScrollCheck->palette().color(QPalette::WindowText), QColor(255, 255, 0));
}

TEST(HoverFocusTest, TheBarTakesTheFocusUnlessTextIsBeingTyped) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* line = new QLineEdit(&window);
  auto* notes = new QPlainTextEdit(&window);
  auto* combo = new QComboBox(&window);
  auto* button = new QPushButton("b", &window);
  auto* bar = new QScrollBar(Qt::Horizontal, &window);
  for (QWidget* w : {static_cast<QWidget*>(line), static_cast<QWidget*>(notes), static_cast<QWidget*>(combo),
                     static_cast<QWidget*>(button), static_cast<QWidget*>(bar)})
    layout->addWidget(w);
  bar->setFocusPolicy(Qt::StrongFocus);
  window.show();
  window.activateWindow();
  // A widget gets the keyboard focus when its window is active, so without this wait focusWidget
  // could be null and the cases would prove nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  struct Case {
    QWidget* focused;
    bool editable;
    bool barTakes;
  };
  // The combo box comes twice because the rule depends on its state: editable it counts as a text
  // field and keeps the focus, otherwise the bar takes it.
  for (const Case& c : {Case{line, false, false}, Case{notes, false, false}, Case{combo, true, false},
                        Case{combo, false, true}, Case{button, false, true}}) {
    combo->setEditable(c.editable);
    c.focused->setFocus();
    // Qt may pass the focus on to a proxy widget, so the real holder is read back for the
    // comparison.
    QWidget* focused = QApplication::focusWidget();
    CaptureFocusOnHover(bar);
    EXPECT_EQ(QApplication::focusWidget() == bar, c.barTakes) << c.focused->metaObject()->className();
    if (!c.barTakes) {
      EXPECT_EQ(QApplication::focusWidget(), focused);
    }
  }
}

// The picture shown without a drawing only hands its events on: no selection, no play, no zoom.
TEST(SamplePictureTest, ForwardsEventsOnly) {
  TWavoria d;
  d.resize(400, 200);
  TWavoriaItem* item = d.Items.Add();
  item->SetLength(1000);
  // The field is set directly because the setter would also restart the rotation.
  d.FActiveIndex = 0;
  d.SetPanel3DPictureVisible(true);
  std::vector<std::string> log;
  d.OnMouseDown = [&](TMouseButton b, int x, int) { log.push_back("down " + std::to_string(b) + " " + std::to_string(x)); };
  d.OnMouseUp = [&](TMouseButton b, int, int) { log.push_back("up " + std::to_string(b)); };
  d.OnClick = [&] { log.push_back("click"); };
  // The log tells a call with an item or marker from one without, since the picture must pass
  // neither.
  d.OnDblClick = [&](int, int, TWavoriaItem* i, TWavoriaMarker* m) { log.push_back(i || m ? "dbl with item" : "dbl"); };
  d.OnMouseWheel = [&](int16_t& delta) { log.push_back("wheel " + std::to_string(delta)); };
  d.OnKeyDown = [&](uint16_t& code) { log.push_back("key " + std::to_string(code)); };
  d.OnPlay = [&](TWavoriaItem*, double) { log.push_back("play"); };
  QTest::mousePress(d.Picture, Qt::LeftButton, {}, QPoint(40, 10));
  QTest::mouseRelease(d.Picture, Qt::LeftButton, {}, QPoint(40, 10));
  QTest::mouseDClick(d.Picture, Qt::LeftButton, {}, QPoint(40, 10));
  QTest::mousePress(d.Picture, Qt::MiddleButton, {}, QPoint(50, 10));
  // An angle of 120 is one notch of a common wheel, and it has to reach the handler unchanged.
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(d.Picture, &wheel);
  QTest::keyClick(d.Picture, Qt::Key_Space);
  // The next check takes three entries from the front, so the log must have at least that many.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3), (std::vector<std::string>{"down 0 40", "click", "up 0"}));
  // These are looked up anywhere in the log, because a simulated double click also sends its own
  // presses and releases. The first three entries are compared in order, with the click reported
  // before the release.
  for (const char* e : {"dbl", "down 2 50", "wheel 120", "key 32"})
    EXPECT_NE(std::find(log.begin(), log.end(), e), log.end()) << e;
  EXPECT_EQ(std::find(log.begin(), log.end(), "play"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "dbl with item"), log.end());
  // The press at 40 must not have moved the selection, nor the wheel have changed the zoom.
  EXPECT_DOUBLE_EQ(item->SelectionStart, 0);
  EXPECT_DOUBLE_EQ(item->Zoom(), 1);
}

}  // namespace
}  // namespace vocamo::wavoria
