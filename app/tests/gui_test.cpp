// The live windows on a real X server (run under xvfb-run): what the main and settings
// windows show, checked on the widgets and kept as screenshots in the build folder.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "FormMain.h"
#include "FormSettings.h"
#include "LibraryBindings.h"
#include "Overlay.h"
#include "Program.h"
#include "app_fixture.h"
#include "ui_FormMain.h"
#include "ui_FormSettings.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using testing::FreshHome;
using testing::MessageBoxWatcher;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment(nullptr));

fs::path Screenshot(QWidget* window, const std::string& name) {
  fs::create_directories(SCREENSHOT_FOLDER);
  const fs::path path = fs::path(SCREENSHOT_FOLDER) / name;
  EXPECT_TRUE(window->grab().save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

bool HasWhitePixels(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) > 200) return true;
  return false;
}

class LiveWindows : public FreshHome {};

TEST_F(LiveWindows, MainWindowShowsBothViewsToolBarsMenusAndStatusPanels) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  MessageBoxWatcher boxes;
  std::unique_ptr<FormMain> main(CreateWindows());
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  auto& u = *main->ui();

  EXPECT_EQ(main->windowTitle(), "Vocamo");
  EXPECT_EQ(u.Views->currentWidget(), u.GroupBoxRecorder);
  EXPECT_EQ(u.GroupBoxRecorder->title(), " Vocamo Recording: ");
  EXPECT_EQ(u.GroupBoxManager->title(), " Recordings Manager: ");
  for (const char* name : {"WavoriaRecorder", "LumivaneRecorder", "ScrollBarAmplitudeRecorder", "TrackBarAmplify",
                           "EditSaveFileName", "ButtonSaveRecordingToFile", "MemoNotes"}) {
    QWidget* w = main->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_TRUE(w->isVisible()) << name;
    EXPECT_GT(w->width(), 0) << name;
  }
  for (const char* name : {"WavoriaManager", "LumivaneManager", "PanelQuenmar", "dfsGrabBarManager",
                           "GroupBoxProperties", "ToolBarManager"})
    EXPECT_NE(main->findChild<QWidget*>(name), nullptr) << name;
  // The display in front fills most of the view; the overlay covers it.
  EXPECT_GT(u.WavoriaRecorder->height(), 250);
  ASSERT_NE(main->Image32Recorder(), nullptr);
  EXPECT_EQ(main->Image32Recorder()->geometry(), u.WavoriaRecorder->rect());

  const QStringList recorderButtons = {"ToolButtonRecord", "ToolButtonRecordContinue", "ToolButtonRecordInsert",
                                       "ToolButtonRecordOverwrite", "ToolButtonStop", "ToolButtonPause",
                                       "ToolButtonPlay", "ToolButtonPlaySelection", "ToolButtonForward",
                                       "ToolButtonEject"};
  for (const QString& name : recorderButtons) {
    auto* button = main->findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->icon().isNull()) << name.toStdString();
    EXPECT_FALSE(button->toolTip().isEmpty());
  }
  EXPECT_EQ(main->findChild<QToolButton*>("ToolButtonRecord")->toolTip(), "Start/continue recording.");

  QStringList menus;
  for (QAction* a : u.MainMenu->actions())
    if (a->isVisible()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Window", "&Options", "&Help"}));
  EXPECT_FALSE(u.Cut1->isVisible());
  EXPECT_EQ(main->StatusPanel(0)->text(), "Ready.");
  EXPECT_EQ(main->StatusPanel(1)->text(), "00:00:00.00");

  QTest::qWait(50);
  const fs::path shot = Screenshot(main.get(), "main_window.png");
  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  const QRect display(u.WavoriaRecorder->mapTo(main.get(), QPoint(0, 0)), u.WavoriaRecorder->size());
  EXPECT_EQ(qGray(image.pixel(display.topLeft() + QPoint(2, 2))), 0);  // black display
  EXPECT_TRUE(HasWhitePixels(image, display));                          // the instructions on it
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();
}

TEST_F(LiveWindows, SettingsWindowShowsItsGroupsAndTheDevices) {
  MessageBoxWatcher boxes;
  std::unique_ptr<FormMain> main(CreateWindows());
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  auto* settings = main->findChild<FormSettings*>();
  ASSERT_NE(settings, nullptr);
  settings->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
  auto& s = *settings->ui();
  EXPECT_EQ(settings->windowTitle(), "Settings");
  EXPECT_EQ(settings->size(), QSize(482, 471));
  EXPECT_GE(s.ComboBoxRecDevice->count(), 1);
  EXPECT_EQ(s.ComboBoxFrequency->currentText(), "44100");
  EXPECT_TRUE(s.RadioButtonMP3->isChecked());
  EXPECT_EQ(s.ComboBoxMP3BitRate->currentText(), "128");
  for (QWidget* w : std::initializer_list<QWidget*>{s.GroupBoxRecordingDevice, s.GroupBoxOutputFormat,
                                                    s.GroupBoxSampleDisplay, s.Button3, s.Button2,
                                                    s.EditEncoderCommandLine, s.TrackBar1}) {
    EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    // Every control lies inside the window.
    const QRect inWindow(w->mapTo(settings, QPoint(0, 0)), w->size());
    EXPECT_TRUE(settings->rect().contains(inWindow)) << w->objectName().toStdString();
  }
  QTest::qWait(50);
  const fs::path shot = Screenshot(settings, "settings_window.png");
  EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());
  QTest::keyClick(settings, Qt::Key_Escape);
  EXPECT_FALSE(settings->isVisible());
}

}  // namespace
}  // namespace vocamo::app
