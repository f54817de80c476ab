// The waveform displays in the live program on a real X server with Mesa's OpenGL: both panels
// hold a display with the window's settings; a recording filled into the recorder's display (as
// the loading does) is drawn in front of its instruction overlay, and once the recording is
// ejected the overlay shows again. The screenshots are kept under screenshots/.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <cmath>

#include "FormMain.h"
#include "Overlay.h"
#include "Program.h"
#include "RecorderController.h"
#include "WaveformDisplays.h"
#include "app_fixture.h"
#include "ui_FormMain.h"

// Qt's X11 platform talks to the session bus through libdbus, which keeps allocations to the
// end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace vocamo::app {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment(nullptr));

QImage Shot(QWidget* widget) {
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  return widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

// Pixels of the waveform's green (0x227722) and of the overlay's white text.
int Count(const QImage& image, bool green) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      n += green ? c.green() > 90 && c.red() < 80 && c.blue() < 80 : c.red() > 200 && c.green() > 200 && c.blue() > 200;
    }
  return n;
}

QImage WaitForShot(QWidget* widget, const std::function<bool(const QImage&)>& ready) {
  QImage shot;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    QTest::qWait(50);
    shot = Shot(widget);
  } while (!ready(shot) && std::chrono::steady_clock::now() < until);
  return shot;
}

using LiveWaveform = testing::FreshHome;

TEST_F(LiveWaveform, BothViewsHoldADisplayAndTheOverlayShowsWhenNothingIsDrawn) {
  testing::MessageBoxWatcher boxes(QMessageBox::No);
  if (!render::OpenGLAvailable(4)) GTEST_SKIP() << "no OpenGL 3.3 core here";
  std::unique_ptr<FormMain> main(CreateWindows());
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  QDir().mkpath(SCREENSHOT_FOLDER);
  wavoria::TWavoria* display = main->Waveforms()->WavoriaRecorder();
  ASSERT_EQ(display->parentWidget(), main->ui()->WavoriaRecorder);
  EXPECT_EQ(display->ScrollBarHeight(), 16);
  EXPECT_TRUE(display->ShowCursor);
  EXPECT_TRUE(display->ShowControls());
  EXPECT_FALSE(display->AllowAmplitudeChangeWithKey);
  EXPECT_EQ(display->Caption(), "WavoriaRecorder");
  EXPECT_TRUE(main->Waveforms()->WavoriaManager()->ShowCursor);

  // Empty: the instructions are what shows.
  QWidget* panel = main->ui()->WavoriaRecorder;
  QImage shot = WaitForShot(panel, [](const QImage& s) { return Count(s, false) > 200; });
  shot.save(QString(SCREENSHOT_FOLDER) + "/waveform_recorder_empty.png");
  EXPECT_GT(Count(shot, false), 200) << "the recorder's instructions";
  EXPECT_FALSE(display->Drawing());

  // A stereo recording of 2 s at 48 kHz as the loading puts it in: a row per channel.
  {
    wavoria::TWavoriaItem* item = display->Items.Add();
    item->DisplayType = wavoria::wvtMulti;
    item->MultiCount = 2;
    item->Axis.AxisY.RangeType = wavoria::wviartCustom;
    item->Axis.AxisY.CustomRangeMaximum = 1.0;
    item->Axis.AxisY.GridCount = 2;
    item->Axis.AxisX.Position = wavoria::wviapxBottom;
    for (int c = 0; c < 2; ++c) {
      wavoria::TWavoriaGraphItem* series = item->GraphItems.Add();
      series->Color = 0x227722;
      series->Group = c;
      series->SetSamplesLength(96000);
      float* v = series->Values();
      for (int i = 0; i < 96000; ++i) v[i] = float(0.8 * std::sin(i * 0.002 * (c + 1)) * std::sin(i * 0.0001));
    }
    item->SetLength(96000.0 * 8);
  }
  ASSERT_TRUE(display->Initialize(0));
  display->StartRendering();
  main->Image32Recorder()->hide();
  QTRY_VERIFY_WITH_TIMEOUT(display->Drawing(), 10000);
  shot = WaitForShot(panel, [](const QImage& s) { return Count(s, true) > 2000; });
  shot.save(QString(SCREENSHOT_FOLDER) + "/waveform_recorder.png");
  main->screen()->grabWindow(0).save(QString(SCREENSHOT_FOLDER) + "/waveform_window.png");
  EXPECT_GT(Count(shot, true), 2000) << "the recording's two rows";

  // Eject: the display stops and is cleared, and the instructions show again over it.
  main->findChild<RecorderController*>()->Workflow().EjectRecording();
  EXPECT_FALSE(display->RenderThreadRunning());
  EXPECT_EQ(display->Items.Count(), 0);
  EXPECT_FALSE(display->Drawing());
  EXPECT_TRUE(main->Image32Recorder()->isVisible());
  shot = WaitForShot(panel, [](const QImage& s) { return Count(s, false) > 200 && Count(s, true) < 50; });
  shot.save(QString(SCREENSHOT_FOLDER) + "/waveform_recorder_ejected.png");
  EXPECT_GT(Count(shot, false), 200);
  EXPECT_LT(Count(shot, true), 50) << "no stale waveform under the instructions";

  // The manager view shows its own overlay over its display.
  ShowFirstManagerHint = false;
  main->SwitchToManager1Click();
  QWidget* managerPanel = main->ui()->WavoriaManager;
  shot = WaitForShot(managerPanel, [](const QImage& s) { return Count(s, false) > 100; });
  shot.save(QString(SCREENSHOT_FOLDER) + "/waveform_manager_empty.png");
  main->screen()->grabWindow(0).save(QString(SCREENSHOT_FOLDER) + "/waveform_manager_window.png");
  EXPECT_GT(Count(shot, false), 100) << "\"Recordings manager\"";
  QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
  main.reset();
}

}  // namespace
}  // namespace vocamo::app
