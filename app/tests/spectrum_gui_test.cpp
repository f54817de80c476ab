// The spectrum displays in the live program on a real X server with Mesa's OpenGL: while a take
// records from the audio layer's ramp device, the recorder's spectrum panel shows a line; Stop,
// Eject and quitting end its drawing cleanly. The screenshot is kept under screenshots/.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "FormMain.h"
#include "FormSettings.h"
#include "LibraryBindings.h"
#include "Program.h"
#include "RecorderController.h"
#include "SpectrumDisplays.h"
#include "app_fixture.h"
#include "ramp_device.h"
#include "ui_FormMain.h"
#include "ui_FormSettings.h"

// Qt's X11 platform talks to the session bus through libdbus, which keeps allocations to the
// end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace vocamo::app {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment(nullptr));

// Line pixels (yellow to red, brighter than the grid) above the bottom fifth of the panel,
// where the flat line of silence lies.
int LinePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height() * 4 / 5; ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 150 && c.blue() < 80) ++n;
    }
  return n;
}

class LiveSpectrum : public testing::FreshHome {
 protected:
  void SetUp() override {
    FreshHome::SetUp();
    static test::TempDir temporary;
    ::setenv("TMPDIR", temporary.Path().c_str(), 1);
    ASSERT_TRUE(LoadCapturoDLL({REAL_LIBRARY_FOLDER_CAPTURO}));
  }
  void TearDown() override { UnloadCapturoDLL(); }
};

TEST_F(LiveSpectrum, RecorderSpectrumShowsTheTakeAndStopsWithIt) {
  testing::MessageBoxWatcher boxes(QMessageBox::No);
  const int ramp = test::RampRecordDevice();
  std::unique_ptr<FormMain> main(CreateWindows());
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  ShowNewRecordingHint = false;
  auto* recorder = main->findChild<RecorderController*>();
  auto* spectrum = main->findChild<SpectrumDisplays*>();
  ASSERT_NE(spectrum, nullptr);
  lumivane::TLumivane* display = spectrum->LumivaneRecorder();
  QTRY_VERIFY_WITH_TIMEOUT(display->Drawing(), 10000);
  EXPECT_FALSE(display->ShowText());
  EXPECT_EQ(display->GFXZoom(), 4.0);

  auto& s = *main->findChild<FormSettings*>()->ui();
  ASSERT_LT(ramp, s.ComboBoxRecDevice->count());
  s.ComboBoxRecDevice->setCurrentIndex(ramp);
  QTest::mouseClick(main->ui()->ToolButtonRecord, Qt::LeftButton);
  ASSERT_TRUE(recorder->Workflow().IsRecording());
  QTRY_COMPARE_WITH_TIMEOUT(display->Channel(), recorder->Workflow().RecordChannel(), 5000);

  // The panel as a person sees it, until the line shows.
  QImage shot;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    QTest::qWait(50);
    const QPoint at = display->mapToGlobal(QPoint(0, 0));
    shot = main->screen()->grabWindow(0, at.x(), at.y(), display->width(), display->height()).toImage();
  } while (LinePixels(shot) < 20 && std::chrono::steady_clock::now() < until);
  QDir().mkpath(SCREENSHOT_FOLDER);
  shot.save(QString(SCREENSHOT_FOLDER) + "/spectrum_recording.png");
  main->screen()->grabWindow(0).save(QString(SCREENSHOT_FOLDER) + "/spectrum_window.png");
  EXPECT_GE(LinePixels(shot), 20) << "the recorder's spectrum shows no line";

  QTest::mouseClick(main->ui()->ToolButtonStop, Qt::LeftButton);
  EXPECT_FALSE(recorder->Workflow().IsRecording());
  QTRY_COMPARE_WITH_TIMEOUT(display->Channel(), recorder->Workflow().PlaybackChannel(), 5000);
  // The unsaved take is let go of with No to the eject's question.
  QTest::mouseClick(main->ui()->ToolButtonEject, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(display->Channel(), 0u, 5000);
  EXPECT_TRUE(display->Drawing());
  // The program's end stops both displays before the audio layer goes.
  QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
  EXPECT_FALSE(display->Drawing());
  EXPECT_FALSE(spectrum->LumivaneManager()->Drawing());
  main.reset();
  EXPECT_EQ(boxes.Texts(), QStringList{"The recording is not yet saved.\nSave the recording?"});
}

}  // namespace
}  // namespace vocamo::app
