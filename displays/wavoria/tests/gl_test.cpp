// The waveform drawn for real with Mesa's OpenGL under Xvfb: a known waveform with spikes at
// known samples, its selection's blend over exactly the selected span and the cursor where it
// was set, seen in a screenshot of the window; a resize draws again from the kept arrays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <cmath>

#include "vocamo/wavoria.h"

// Qt's X11 platform talks to the session bus through libdbus, which keeps allocations to the
// end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace vocamo::wavoria {
namespace {

class Application : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[20] = "wavoria_gl_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Application);

constexpr int kPoints = 400;
constexpr int kStart = 100, kEnd = 250, kCursor = 300;

QImage Screenshot(TWavoria& display) {
  const QPoint at = display.PanelSample->mapToGlobal(QPoint(0, 0));
  return display.screen()->grabWindow(0, at.x(), at.y(), display.PanelSample->width(), display.PanelSample->height()).toImage();
}

// Runs the event loop until the condition holds, at most for the ceiling.
template <class F>
bool WaitFor(F condition, int ceilingMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ceilingMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool Green(QColor c) { return c.green() > 120 && c.red() < 100 && c.blue() < 100; }

// The column of the highest green pixel within [from, to), or -1.
int PeakColumn(const QImage& image, int from, int to) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x)
      if (Green(image.pixelColor(x, y))) return x;
  return -1;
}

class WaveformDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!render::OpenGLAvailable(1)) GTEST_SKIP() << "no OpenGL 3.3 core here";
    display_.ShowMessage = [this](const QString& text) { messages_ << text; };
    display_.Antialiasing = 1;
    display_.Animate = false;
    display_.ShowSelection = false;
    display_.ShowCursor = false;
    display_.SleepBetweenFrames = 5;
    display_.OnNeedPlaybackPosition = [](TWavoriaItem*) { return double(kCursor); };
    display_.resize(820, 300);
    display_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&display_));
    TWavoriaItem* item = display_.Items.Add();
    item->DisplayType = wvtMono;
    item->BackColor = 0x404040;
    item->Axis.AxisY.Visible = item->Axis.AxisX.Visible = false;
    item->Axis.AxisY.GridVisible = item->Axis.AxisX.GridVisible = false;
    item->Axis.CenterLine = false;
    item->Axis.AxisY.RangeType = wviartCustom;
    TWavoriaGraphItem* series = item->GraphItems.Add();
    series->SetSamplesLength(kPoints);
    float* v = series->Values();
    for (int i : {kStart, kEnd, kCursor}) v[i] = 1;
    item->SetLength(kPoints);
    ASSERT_TRUE(display_.Initialize(0));
    display_.StartRendering();
    QTRY_VERIFY_WITH_TIMEOUT(display_.Drawing(), 10000);
  }
  void TearDown() override {
    display_.StopRendering();
    EXPECT_FALSE(display_.Drawing()) << "the window hides once nothing draws";
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
  }
  // The spikes' columns once all three are on the screen, where `expected` says sample k of 400
  // lies at k / 400 of the drawn width (a screenshot may still show the previous frame).
  std::array<int, 3> Spikes() {
    std::array<int, 3> columns{-1, -1, -1};
    const bool found = WaitFor([&] {
      const QImage shot = Screenshot(display_);
      columns[0] = PeakColumn(shot, 0, shot.width());
      columns[1] = PeakColumn(shot, columns[0] + 5, shot.width());
      columns[2] = PeakColumn(shot, columns[1] + 5, shot.width());
      const double width = display_.PanelSample->width();
      const int expected[3] = {kStart, kEnd, kCursor};
      for (int i = 0; i < 3; ++i)
        if (std::abs(columns[i] - width * expected[i] / kPoints) > width / 40) return false;
      return true;
    });
    EXPECT_TRUE(found) << "three spikes where their samples lie: " << columns[0] << " " << columns[1] << " "
                       << columns[2];
    return columns;
  }
  TWavoria display_;
  QStringList messages_;
};

TEST_F(WaveformDrawing, TheSelectionBlendsExactlyItsSpanAndTheCursorSitsWhereSet) {
  const std::array<int, 3> spikes = Spikes();
  Screenshot(display_).save(QString(VOCAMO_BINARY_DIR) + "/waveform_plain.png");

  display_.SetSelection(0, kStart, kEnd, false);
  display_.ShowSelection = true;
  display_.ShowCursor = true;
  // A row below the centre line, where only background, fill and vertical lines lie.
  QImage shot;
  const int row = display_.PanelSample->height() * 3 / 4;
  auto background = [](QColor c) { return std::abs(c.red() - 0x40) <= 3 && std::abs(c.green() - 0x40) <= 3; };
  int first = -1, last = -1, cursor = -1;
  QTRY_VERIFY_WITH_TIMEOUT(
      (shot = Screenshot(display_), first = last = cursor = -1,
       [&] {
         for (int x = 0; x < shot.width(); ++x) {
           const QColor c = shot.pixelColor(x, row);
           if (!background(c) && x < spikes[1] + 10) {
             if (first < 0) first = x;
             last = x;
           }
           if (c.red() > 240 && c.green() > 240 && c.blue() > 240 && x > spikes[1] + 10) cursor = x;
         }
       }(),
       first >= 0 && cursor >= 0),
      10000);
  shot.save(QString(VOCAMO_BINARY_DIR) + "/waveform_selection.png");
  EXPECT_NEAR(first, spikes[0], 1);
  EXPECT_NEAR(last, spikes[1], 1);
  EXPECT_NEAR(cursor, spikes[2], 1);
  // Inside, the fill brightens the background: dest x (1 + 0xCC / 255).
  const QColor inside = shot.pixelColor((spikes[0] + spikes[1]) / 2, row);
  EXPECT_NEAR(inside.red(), 0x40 * (1 + 0xCC / 255.0), 3);
  const QColor outside = shot.pixelColor((spikes[1] + spikes[2]) / 2, row);
  EXPECT_TRUE(background(outside));
}

TEST_F(WaveformDrawing, AResizeDrawsAgainAtTheNewSize) {
  Spikes();
  const QSize before = display_.PanelSample->size();
  display_.resize(600, 260);
  QTRY_VERIFY_WITH_TIMEOUT(display_.PanelSample->size() != before, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(display_.Drawing(), 10000);
  // The buffers built before are drawn again by the new renderer.
  Spikes();
  std::future<QImage> frame = display_.RequestFrameImage();
  QTRY_VERIFY_WITH_TIMEOUT(frame.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready, 10000);
  const QImage image = frame.get();
  const qreal ratio = display_.devicePixelRatio();
  EXPECT_EQ(image.width(), qRound(display_.PanelSample->width() * ratio));
  EXPECT_EQ(image.height(), qRound(display_.PanelSample->height() * ratio));
  Screenshot(display_).save(QString(VOCAMO_BINARY_DIR) + "/waveform_resized.png");
}

TEST_F(WaveformDrawing, ADisplayDestroyedWhileDrawingEndsItsThreadFirst) {
  Spikes();
  auto other = std::make_unique<TWavoria>();
  other->Antialiasing = 1;
  other->resize(300, 200);
  other->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
  TWavoriaItem* item = other->Items.Add();
  item->GraphItems.Add()->SetSamplesLength(1000);
  ASSERT_TRUE(other->Initialize(0));
  other->StartRendering();
  QTRY_VERIFY_WITH_TIMEOUT(other->Drawing(), 10000);
  std::future<QImage> frame = other->RequestFrameImage();
  QTRY_VERIFY_WITH_TIMEOUT(frame.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready, 10000);
  EXPECT_FALSE(frame.get().isNull());
  other.reset();
  // The first display draws on.
  Spikes();
}

// A display whose scroll bar is a recorded Max of 4000.
class RecordedBar : public TWavoria {
 public:
  double GetScrollBarMax() override { return 4000; }
  void SetScrollBarPosition(double value) override {
    EXPECT_TRUE(QThread::currentThread() == qApp->thread()) << "the bar moves on the window thread";
    positions.push_back(value);
  }
  std::vector<double> positions;
};

TEST(WaveformFollowing, ThePlaybackPointMovesTheBarFromTheWindowThread) {
  if (!render::OpenGLAvailable(1)) GTEST_SKIP() << "no OpenGL 3.3 core here";
  RecordedBar display;
  display.Antialiasing = 1;
  display.SampleScroll = true;
  display.OnNeedPlayStatus = [](TWavoriaItem*) { return wvpsPlaying; };
  display.OnNeedPlaybackPosition = [](TWavoriaItem*) { return 50.0; };
  display.resize(400, 200);
  display.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
  TWavoriaItem* item = display.Items.Add();
  item->GraphItems.Add()->SetSamplesLength(100);
  item->SetLength(100);
  item->SetZoom(100.0 / 30);
  ASSERT_TRUE(display.Initialize(0));
  display.StartRendering();
  QTRY_VERIFY_WITH_TIMEOUT(!display.positions.empty(), 10000);
  display.StopRendering();
  // Trunc(4000 x 0.5) - 500, however many frames posted it.
  for (double p : display.positions) EXPECT_EQ(p, 1500);
  EXPECT_NEAR(item->Position(), 35, 1e-9);
}

}  // namespace
}  // namespace vocamo::wavoria
