// The live waveform display under Xvfb with Mesa's OpenGL, driven as a person would: drags on
// the drawing select a byte range, the keys on the scroll bar play and pause and move the view,
// the wheel zooms about the mouse, the control bar's labels act, the captions show the host's
// texts, and hovering never takes the focus from a text field. (The application object is made
// by the drawing tests of the same program.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "vocamo/wavoria.h"

namespace vocamo::wavoria {
namespace {

constexpr int kPoints = 48000;

// Runs the event loop until the condition holds, at most for the ceiling.
template <class F>
bool Eventually(F condition, int ceilingMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ceilingMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}
constexpr double kLength = kPoints * 4.0;  // bytes of a mono float decode

class LiveWaveform : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!render::OpenGLAvailable(1)) GTEST_SKIP() << "no OpenGL 3.3 core here";
    auto* layout = new QVBoxLayout(&window_);
    edit_ = new QLineEdit(&window_);
    display_ = new TWavoria(&window_);
    layout->addWidget(edit_);
    layout->addWidget(display_, 1);
    display_->ShowMessage = [this](const QString& text) { messages_ << text; };
    display_->Antialiasing = 1;
    display_->Animate = false;
    display_->ShowCursor = true;
    display_->SetShowControls(true);
    display_->SetScrollBarHeight(16);
    display_->OnNeedPlaybackPosition = [](TWavoriaItem*) { return 0.0; };
    display_->OnNeedPlayStatus = [this](TWavoriaItem*) { return status_; };
    display_->OnPlay = [this](TWavoriaItem*, double position) { played_.push_back(position); };
    display_->OnPause = [this](TWavoriaItem*) { ++paused_; };
    display_->OnNeedAxisXText = [](TWavoriaItem*, double value) { return "t" + std::to_string(int(value)); };
    display_->OnSelectionTextNeeded = [](TWavoriaItem* item, TWavoriaGraphItem*, std::string& start, std::string& end,
                                         std::string& length, std::string& total) {
      start = "Start: " + std::to_string(int(item->SelectionStart));
      end = "End: " + std::to_string(int(item->SelectionEnd));
      length = "Selection: " + std::to_string(int(item->SelectionEnd - item->SelectionStart));
      total = "Total: " + std::to_string(int(item->Length()));
    };
    display_->OnCursorPositionTextNeeded = [](TWavoriaItem*, TWavoriaGraphItem*, double position, std::string& text) {
      text = "Position: " + std::to_string(int(position));
    };
    window_.resize(900, 360);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    TWavoriaItem* item = display_->Items.Add();
    item->DisplayType = wvtMulti;
    item->MultiCount = 1;
    item->Axis.AxisY.RangeType = wviartCustom;
    item->Axis.AxisY.GridCount = 2;
    item->Axis.AxisX.Position = wviapxBottom;
    TWavoriaGraphItem* series = item->GraphItems.Add();
    series->Color = 0x227722;
    series->SetSamplesLength(kPoints);
    for (int i = 0; i < kPoints; ++i) series->Values()[i] = float(0.8 * std::sin(i * 0.01));
    item->SetLength(kLength);
    ASSERT_TRUE(display_->Initialize(0));
    display_->StartRendering();
    ASSERT_TRUE(Eventually([this] { return display_->Drawing(); }));
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }
  void TearDown() override {
    if (display_) display_->StopRendering();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
  }
  TWavoriaItem* Item() { return display_->Items.GetItem(0); }
  QWindow* Drawing() { return display_->SampleWindow(); }
  int Width() { return display_->PanelSample->width(); }
  // The position under column x, as the display maps it.
  double At(int x) {
    TWavoriaItem* item = Item();
    return std::min(item->Position() + double(x) / (Width() - 2) * item->Length() / item->Zoom(), item->Length());
  }
  void Wheel(QPoint at, int delta) {
    QWheelEvent e(QPointF(at), QPointF(Drawing()->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Drawing(), &e);
  }
  void Shot(const QString& name) {
    const QPoint at = window_.mapToGlobal(QPoint(0, 0));
    QDir().mkpath(SCREENSHOT_FOLDER);
    window_.screen()->grabWindow(0, at.x(), at.y(), window_.width(), window_.height()).save(QString(SCREENSHOT_FOLDER) + "/" + name);
  }

  QWidget window_;
  QLineEdit* edit_ = nullptr;
  TWavoria* display_ = nullptr;
  QStringList messages_;
  TWavoriaPlayStatus status_ = wvpsStoped;
  std::vector<double> played_;
  int paused_ = 0;
};

TEST_F(LiveWaveform, DragsSelectTheRangeUnderTheMouse) {
  const int y = Drawing()->height() / 2, w = Width();
  // The left button sets and drags the start, the right one the end.
  QTest::mousePress(Drawing(), Qt::LeftButton, {}, QPoint(w / 8, y));
  QTest::mouseMove(Drawing(), QPoint(w / 5, y));
  QTest::mouseMove(Drawing(), QPoint(w / 4, y));
  QTest::mouseRelease(Drawing(), Qt::LeftButton, {}, QPoint(w / 4, y));
  EXPECT_DOUBLE_EQ(Item()->SelectionStart, At(w / 4));
  EXPECT_DOUBLE_EQ(Item()->SelectionEnd, kLength);
  QTest::mousePress(Drawing(), Qt::RightButton, {}, QPoint(w * 3 / 4, y));
  QTest::mouseMove(Drawing(), QPoint(w / 2, y));
  QTest::mouseRelease(Drawing(), Qt::RightButton, {}, QPoint(w / 2, y));
  EXPECT_DOUBLE_EQ(Item()->SelectionEnd, At(w / 2));
  EXPECT_NEAR(Item()->SelectionStart, kLength / 4, kLength / w * 2);
  EXPECT_NEAR(Item()->SelectionEnd, kLength / 2, kLength / w * 2);
  // The control bar shows the host's texts for the selection and the mouse.
  EXPECT_EQ(display_->Controls->LabelStart->text().toStdString(), "Start: " + std::to_string(int(Item()->SelectionStart)));
  EXPECT_EQ(display_->Controls->LabelPosition->text().toStdString(), "Position: " + std::to_string(int(At(w / 2))));
  // A moving mouse without a button changes nothing.
  const double start = Item()->SelectionStart;
  QTest::mouseMove(Drawing(), QPoint(w / 3, y));
  EXPECT_EQ(Item()->SelectionStart, start);
  Shot("waveform_selection.png");
}

TEST_F(LiveWaveform, KeysPlayPauseAndMoveTheView) {
  edit_->clearFocus();  // no text is being typed: the hover hands the keys to the bar
  QTest::mouseMove(Drawing(), QPoint(Width() / 2, 20));
  ASSERT_TRUE(Eventually([this] { return QApplication::focusWidget() == display_->ScrollBarSample; }));
  Item()->SelectionStart = 4000;
  QTest::keyClick(display_->ScrollBarSample, Qt::Key_Space);
  EXPECT_EQ(played_, std::vector<double>{4000});
  status_ = wvpsPlaying;
  QTest::keyClick(display_->ScrollBarSample, Qt::Key_Space);
  EXPECT_EQ(paused_, 1);
  EXPECT_EQ(display_->Controls->LabelPlayPause->text(), QString::fromUtf8("\u23F8"));
  status_ = wvpsPaused;
  QTest::keyClick(display_->ScrollBarSample, Qt::Key_Space);
  EXPECT_EQ(paused_, 2);
  EXPECT_EQ(display_->Controls->LabelPlayPause->text(), QString::fromUtf8("\u25B6"));

  // Zoomed in, the arrow keys move the bar by its small step and the view with it.
  Item()->SelectionStart = kLength / 4;
  Item()->SelectionEnd = kLength / 2;
  display_->Zoom();
  EXPECT_DOUBLE_EQ(Item()->Zoom(), 4);
  EXPECT_DOUBLE_EQ(Item()->Position(), kLength / 4);
  EXPECT_EQ(display_->ScrollBarSample->value(), 1000);
  EXPECT_EQ(display_->ScrollBarSample->maximum(), 3000);
  QTest::keyClick(display_->ScrollBarSample, Qt::Key_Right);
  EXPECT_EQ(display_->ScrollBarSample->value(), 1500);
  EXPECT_DOUBLE_EQ(Item()->Position(), (display_->GetScrollBarPosition()) / 4000 * kLength);
  EXPECT_GT(Item()->Position(), kLength / 4);
}

TEST_F(LiveWaveform, TheWheelZoomsAboutTheMouse) {
  const QPoint at(Width() / 4, Drawing()->height() / 2);
  QTest::mouseMove(Drawing(), at);
  const double under = At(at.x());
  Wheel(at, 120);
  EXPECT_DOUBLE_EQ(Item()->Zoom(), 1.25);
  EXPECT_NEAR(At(at.x()), under, kLength / Width() * 2);
  display_->Animate = true;
  Wheel(at, 120);
  EXPECT_DOUBLE_EQ(Item()->Zoom(), 1.5625);
  EXPECT_NEAR(At(at.x()), under, kLength / Width() * 2);
  Wheel(at, -120);
  EXPECT_DOUBLE_EQ(Item()->Zoom(), 1.5625 * 0.75);
  // Over the bar as well; the bar itself does not scroll on top of the zoom.
  QWheelEvent e(QPointF(5, 5), QPointF(display_->ScrollBarSample->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(display_->ScrollBarSample, &e);
  EXPECT_DOUBLE_EQ(Item()->Zoom(), 1);
}

TEST_F(LiveWaveform, TheControlBarsLabelsAct) {
  TWavoriaPanelControls* bar = display_->Controls;
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isHidden());
  auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); };
  Item()->SelectionStart = kLength / 8;
  Item()->SelectionEnd = kLength / 4;
  click(bar->LabelZoom);
  EXPECT_DOUBLE_EQ(Item()->Zoom(), 8);
  EXPECT_DOUBLE_EQ(Item()->Position(), kLength / 8);
  click(bar->LabelShowAll);
  EXPECT_DOUBLE_EQ(Item()->Zoom(), 1);
  EXPECT_DOUBLE_EQ(Item()->Position(), 0);
  click(bar->LabelSelectToEnd);
  EXPECT_DOUBLE_EQ(Item()->SelectionEnd, kLength);
  click(bar->LabelSelectFromStart);
  EXPECT_DOUBLE_EQ(Item()->SelectionStart, 0);
  Item()->SelectionStart = 100;
  click(bar->LabelSelectAll);
  EXPECT_DOUBLE_EQ(Item()->SelectionStart, 0);
  click(bar->LabelPlayPause);
  EXPECT_EQ(played_, std::vector<double>{0});
  click(bar->LabelScroll);
  EXPECT_TRUE(display_->SampleScroll);
  EXPECT_EQ(bar->LabelScrollCheck->text(), QString::fromUtf8("\u2714"));
}

TEST_F(LiveWaveform, CaptionsShowTheHostsTextsAndFollowTheView) {
  ASSERT_TRUE(Eventually([this] { return !display_->CaptionLabelsX().empty(); }));
  const size_t count = display_->CaptionLabelsX().size();
  EXPECT_EQ(count, 9u);  // grid count 10 at the bottom
  EXPECT_EQ(display_->CaptionLabelsX()[0]->text().toStdString(), "t" + std::to_string(int(kLength / 10)));
  ASSERT_EQ(display_->CaptionLabelsY().size(), 8u);  // one row, two ticks each way, both sides
  EXPECT_EQ(display_->CaptionLabelsY()[0]->text(), "+0.5");
  EXPECT_EQ(display_->CaptionLabelsY()[4]->text(), "-0.5");
  Item()->SelectionStart = kLength / 2;
  Item()->SelectionEnd = kLength;
  display_->Zoom();
  // Re-texted by the caption timer, with the same labels.
  const std::string first = "t" + std::to_string(int(kLength / 2 + kLength / 2 / 10));
  EXPECT_TRUE(Eventually([&] { return display_->CaptionLabelsX()[0]->text().toStdString() == first; }))
      << display_->CaptionLabelsX()[0]->text().toStdString();
  EXPECT_EQ(display_->CaptionLabelsX().size(), count);
  Shot("waveform_zoomed.png");
}

TEST_F(LiveWaveform, HoveringNeverTakesTheFocusFromATextField) {
  edit_->setFocus();
  QTest::keyClicks(edit_, "Notes ");
  for (int x = 10; x < Width(); x += 40) QTest::mouseMove(Drawing(), QPoint(x, 30));
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), edit_);
  // A click that places the selection start leaves the focus where the typing goes too.
  QTest::mouseClick(Drawing(), Qt::LeftButton, {}, QPoint(Width() / 3, 30));
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), edit_);
  EXPECT_DOUBLE_EQ(Item()->SelectionStart, At(Width() / 3));
  QTest::keyClicks(QApplication::focusWidget(), "typed on");
  EXPECT_EQ(edit_->text(), "Notes typed on");
  EXPECT_TRUE(played_.empty());
}

}  // namespace
}  // namespace vocamo::wavoria
